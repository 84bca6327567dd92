/*
 * Pins each language's profile, meaning its grammar and its six lists of node kinds, against a
 * table of expected values. It also checks that every listed kind exists as a named kind in its
 * grammar, and that kind lookup matches only exact, case-sensitive names. The Tsx row expects the
 * same values as TypeScript, and the first test also requires both languages to resolve to one
 * shared profile object.
 */
#include "extract/language_profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace veltra {
namespace {

using Kinds = std::vector<std::string_view>;

// Copies the list so that EXPECT_EQ compares order and duplicates as well as content.
Kinds as_vector(KindList kinds) { return Kinds(kinds.begin(), kinds.end()); }

struct ProfileCase {
  Language language;
  const TSLanguage* (*grammar)();
  // These fields are in the same order as the profile's accessors checked below, and an empty list
  // means the profile must return no kinds of that group.
  Kinds functions, classes, calls, imports, imports_from, decorators;
};

const Kinds kScriptFunctions = {"function_declaration", "generator_function_declaration",
                                "function_expression", "arrow_function", "method_definition"};
// Matches the JavaScript list plus function_signature.
const Kinds kTypeScriptFunctions = {"function_declaration", "generator_function_declaration",
                                    "function_expression",  "arrow_function",
                                    "method_definition",    "function_signature"};
// Beyond classes, TypeScript counts enums, interfaces, type aliases and internal_module as
// class-like kinds.
const Kinds kTypeScriptClasses = {"class_declaration",
                                  "class",
                                  "abstract_class_declaration",
                                  "enum_declaration",
                                  "interface_declaration",
                                  "type_alias_declaration",
                                  "internal_module"};
// JavaScript, TypeScript and Tsx all expect this list.
const Kinds kScriptImports = {"import_statement", "lexical_declaration", "export_statement"};

// Only the Python row expects a separate list of from-imports; the others expect it to be empty.
const ProfileCase kProfiles[] = {
    {Language::Python,
     tree_sitter_python,
     {"function_definition"},
     {"class_definition"},
     {"call"},
     {"import_statement"},
     {"import_from_statement"},
     {"decorator"}},
    {Language::JavaScript,
     tree_sitter_javascript,
     kScriptFunctions,
     {"class_declaration", "class"},
     {"call_expression"},
     kScriptImports,
     {},
     {}},
    {Language::TypeScript,
     tree_sitter_typescript,
     kTypeScriptFunctions,
     kTypeScriptClasses,
     {"call_expression"},
     kScriptImports,
     {},
     {"decorator"}},
    // .tsx parses with the TypeScript dialect, not the TSX one.
    {Language::Tsx,
     tree_sitter_typescript,
     kTypeScriptFunctions,
     kTypeScriptClasses,
     {"call_expression"},
     kScriptImports,
     {},
     {"decorator"}},
};

TEST(LanguageProfileTest, EachLanguageHasItsGrammarAndKindLists) {
  for (const auto& expected : kProfiles) {
    // The trace shows the enum's numeric value.
    SCOPED_TRACE(static_cast<int>(expected.language));
    const LanguageProfile& profile = profile_for(expected.language);
    // Compares the language pointers that both grammar functions return.
    EXPECT_EQ(profile.grammar(), expected.grammar());
    EXPECT_EQ(as_vector(profile.function_kinds()), expected.functions);
    EXPECT_EQ(as_vector(profile.class_kinds()), expected.classes);
    EXPECT_EQ(as_vector(profile.call_kinds()), expected.calls);
    EXPECT_EQ(as_vector(profile.import_kinds()), expected.imports);
    EXPECT_EQ(as_vector(profile.import_from_kinds()), expected.imports_from);
    EXPECT_EQ(as_vector(profile.decorator_kinds()), expected.decorators);
  }
  // Compares addresses, so Tsx must share TypeScript's profile object, not hold an equal copy.
  EXPECT_EQ(&profile_for(Language::Tsx), &profile_for(Language::TypeScript));
}

// A kind that the linked grammar does not produce would silently never match: every listed kind
// must be a named node kind of its grammar.
TEST(LanguageProfileTest, EveryListedKindIsANamedKindOfTheGrammar) {
  for (const auto& expected : kProfiles) {
    const LanguageProfile& profile = profile_for(expected.language);
    for (const KindList list :
         {profile.function_kinds(), profile.class_kinds(), profile.call_kinds(), profile.import_kinds(),
          profile.import_from_kinds(), profile.decorator_kinds()}) {
      for (const std::string_view kind : list) {
        SCOPED_TRACE(std::string(kind));
        // A zero symbol means the grammar has no named kind of that name. Passing the size means
        // the string_view need not end in a NUL.
        EXPECT_NE(
            ts_language_symbol_for_name(profile.grammar(), kind.data(), static_cast<uint32_t>(kind.size()),
                                        /*is_named=*/true),
            0);
      }
    }
  }
}

// Spot checks: import and from-import kinds stay in separate lists, and a capitalised name or a
// prefix does not match. JavaScript lacks the TypeScript-only class kinds.
TEST(LanguageProfileTest, MembershipIsExactAndCaseSensitive) {
  const LanguageProfile& python = profile_for(Language::Python);
  EXPECT_TRUE(contains_kind(python.import_from_kinds(), "import_from_statement"));
  EXPECT_FALSE(contains_kind(python.import_kinds(), "import_from_statement"));
  EXPECT_TRUE(contains_kind(python.import_kinds(), "import_statement"));
  EXPECT_FALSE(contains_kind(python.import_from_kinds(), "import_statement"));
  EXPECT_FALSE(contains_kind(python.call_kinds(), "Call"));
  EXPECT_FALSE(contains_kind(python.call_kinds(), "cal"));
  EXPECT_FALSE(contains_kind(profile_for(Language::JavaScript).class_kinds(), "interface_declaration"));
  EXPECT_TRUE(contains_kind(profile_for(Language::TypeScript).class_kinds(), "internal_module"));
}

}  // namespace
}  // namespace veltra
