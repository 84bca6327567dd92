/*
 * Maps each supported language to a statically linked tree-sitter grammar and to lists of
 * node-type names. Each list marks one syntactic category: functions, classes, calls, imports,
 * from-imports and decorators. The profiles hold no state; each accessor returns a view of a
 * constant array defined here. profile_for hands out one shared instance per language, and
 * contains_kind tests a node's type name against one of these lists.
 */
#include "extract/language_profile.h"

#include <algorithm>
#include <array>

namespace veltra {
namespace {

using namespace std::string_view_literals;

constexpr std::array kPythonFunctions = {"function_definition"sv};
constexpr std::array kPythonClasses = {"class_definition"sv};
constexpr std::array kPythonCalls = {"call"sv};
constexpr std::array kPythonImports = {"import_statement"sv};
constexpr std::array kPythonImportsFrom = {"import_from_statement"sv};
constexpr std::array kPythonDecorators = {"decorator"sv};

constexpr std::array kJavaScriptFunctions = {"function_declaration"sv, "generator_function_declaration"sv,
                                             "function_expression"sv, "arrow_function"sv,
                                             "method_definition"sv};
constexpr std::array kJavaScriptClasses = {"class_declaration"sv, "class"sv};
// kScriptCalls and kScriptImports are shared by the JavaScript and TypeScript profiles.
constexpr std::array kScriptCalls = {"call_expression"sv};
// Besides import_statement, every lexical_declaration and export_statement node counts as an
// import kind. A test on the kind alone therefore also selects declarations and exports that
// import nothing.
constexpr std::array kScriptImports = {"import_statement"sv, "lexical_declaration"sv, "export_statement"sv};

constexpr std::array kTypeScriptFunctions = {"function_declaration"sv, "generator_function_declaration"sv,
                                             "function_expression"sv,  "arrow_function"sv,
                                             "method_definition"sv,    "function_signature"sv};
// TypeScript's class kinds also cover enums, interfaces, type aliases and internal_module nodes,
// so all of them are reported through class_kinds.
constexpr std::array kTypeScriptClasses = {"class_declaration"sv,
                                           "class"sv,
                                           "abstract_class_declaration"sv,
                                           "enum_declaration"sv,
                                           "interface_declaration"sv,
                                           "type_alias_declaration"sv,
                                           "internal_module"sv};
constexpr std::array kTypeScriptDecorators = {"decorator"sv};

// The empty list is returned for categories a language does not fill: import_from_kinds for
// JavaScript and TypeScript, and decorator_kinds for JavaScript.
constexpr KindList kNoKinds{};

}  // namespace

const TSLanguage* PythonProfile::grammar() const { return tree_sitter_python(); }
KindList PythonProfile::function_kinds() const { return kPythonFunctions; }
KindList PythonProfile::class_kinds() const { return kPythonClasses; }
KindList PythonProfile::call_kinds() const { return kPythonCalls; }
KindList PythonProfile::import_kinds() const { return kPythonImports; }
KindList PythonProfile::import_from_kinds() const { return kPythonImportsFrom; }
KindList PythonProfile::decorator_kinds() const { return kPythonDecorators; }

const TSLanguage* JavaScriptProfile::grammar() const { return tree_sitter_javascript(); }
KindList JavaScriptProfile::function_kinds() const { return kJavaScriptFunctions; }
KindList JavaScriptProfile::class_kinds() const { return kJavaScriptClasses; }
KindList JavaScriptProfile::call_kinds() const { return kScriptCalls; }
KindList JavaScriptProfile::import_kinds() const { return kScriptImports; }
KindList JavaScriptProfile::import_from_kinds() const { return kNoKinds; }
KindList JavaScriptProfile::decorator_kinds() const { return kNoKinds; }

const TSLanguage* TypeScriptProfile::grammar() const { return tree_sitter_typescript(); }
KindList TypeScriptProfile::function_kinds() const { return kTypeScriptFunctions; }
KindList TypeScriptProfile::class_kinds() const { return kTypeScriptClasses; }
KindList TypeScriptProfile::call_kinds() const { return kScriptCalls; }
KindList TypeScriptProfile::import_kinds() const { return kScriptImports; }
KindList TypeScriptProfile::import_from_kinds() const { return kNoKinds; }
KindList TypeScriptProfile::decorator_kinds() const { return kTypeScriptDecorators; }

// The profiles are function-local statics, built once on first use and returned by reference, so
// the reference stays valid for the program's lifetime.
const LanguageProfile& profile_for(Language language) {
  static const PythonProfile python;
  static const JavaScriptProfile javascript;
  static const TypeScriptProfile typescript;
  switch (language) {
    case Language::Python:
      return python;
    case Language::JavaScript:
      return javascript;
    case Language::TypeScript:
    // Tsx shares the TypeScript profile, so its files get the grammar from tree_sitter_typescript.
    case Language::Tsx:
      return typescript;
  }
  // This line is reached only for a value outside the listed enumerators, which falls back to the
  // Python profile.
  return python;
}

// This is a linear search with exact, case-sensitive comparison; an empty list never matches.
bool contains_kind(KindList kinds, std::string_view kind) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

}  // namespace veltra
