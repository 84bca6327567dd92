/*
 * Builds, per grammar, a table from each node symbol to a bitmask of KindClass flags by testing
 * the symbol's name against the profile's kind lists and a few fixed names. It also resolves the
 * field ids the walk uses. syntax_kinds_for keeps one table per profile as function-local statics,
 * built on first request, and TypeScript and Tsx share one.
 */
#include "extract/syntax_kinds.h"

#include <cstring>
#include <string_view>

namespace veltra {
namespace {

TSFieldId field_id(const TSLanguage* language, const char* name) {
  return ts_language_field_id_for_name(language, name, static_cast<uint32_t>(std::strlen(name)));
}

// Flags are independent: "identifier" sets both kImportedNameKind and kIdentifier, and a name in
// several profile lists carries the flag of each.
uint16_t classify(const LanguageProfile& profile, std::string_view kind) {
  uint16_t classes = 0;
  if (contains_kind(profile.function_kinds(), kind)) classes |= kFunctionKind;
  if (contains_kind(profile.class_kinds(), kind)) classes |= kClassKind;
  if (contains_kind(profile.call_kinds(), kind)) classes |= kCallKind;
  if (contains_kind(profile.import_kinds(), kind)) classes |= kImportKind;
  if (contains_kind(profile.import_from_kinds(), kind)) classes |= kImportFromKind;
  if (contains_kind(profile.decorator_kinds(), kind)) classes |= kPendingDecoratorKind;
  if (kind == "decorator") classes |= kDecoratorNode;
  if (kind == "enum_declaration") classes |= kEnumDeclaration;
  if (kind == "interface_declaration") classes |= kInterfaceDeclaration;
  if (kind == "identifier" || kind == "aliased_import" || kind == "dotted_name") classes |= kImportedNameKind;
  if (kind == "string" || kind == "template_string" || kind == "string_fragment") classes |= kRoutePathKind;
  if (kind == "identifier") classes |= kIdentifier;
  if (kind == "member_expression") classes |= kMemberExpression;
  if (kind == "(" || kind == ")" || kind == ",") classes |= kArgumentPunctuation;
  return classes;
}

}  // namespace

SyntaxKinds::SyntaxKinds(const LanguageProfile& profile) {
  const TSLanguage* language = profile.grammar();
  const uint32_t symbol_count = ts_language_symbol_count(language);
  classes_.resize(symbol_count);
  for (uint32_t symbol = 0; symbol < symbol_count; ++symbol) {
    const char* name = ts_language_symbol_name(language, static_cast<TSSymbol>(symbol));
    // A symbol without a name keeps class 0, as does a name that matches nothing.
    if (name != nullptr) classes_[symbol] = classify(profile, name);
  }
  // A field name the grammar lacks resolves to 0, the same value as the members' defaults.
  name_field = field_id(language, "name");
  property_field = field_id(language, "property");
  function_field = field_id(language, "function");
  arguments_field = field_id(language, "arguments");
  module_name_field = field_id(language, "module_name");
}

const SyntaxKinds& syntax_kinds_for(Language language) {
  static const SyntaxKinds python(profile_for(Language::Python));
  static const SyntaxKinds javascript(profile_for(Language::JavaScript));
  static const SyntaxKinds typescript(profile_for(Language::TypeScript));
  switch (language) {
    case Language::Python:
      return python;
    case Language::JavaScript:
      return javascript;
    case Language::TypeScript:
    case Language::Tsx:
      return typescript;
  }
  // Reached only for a value outside the enumerators, which falls back to the Python table.
  return python;
}

}  // namespace veltra
