// SyntaxKinds: a grammar's node symbols classified once against a LanguageProfile, so the walk
// tests a node's kind with one table lookup instead of string comparisons. A symbol's class is
// decided by its name, exactly as the profile's lists define it.
#pragma once

#include <cstdint>
#include <vector>

#include "extract/discovered_file.h"
#include "extract/grammars.h"
#include "extract/language_profile.h"

namespace veltra {

enum KindClass : uint16_t {
  kFunctionKind = 1 << 0,
  kClassKind = 1 << 1,
  kCallKind = 1 << 2,
  kImportKind = 1 << 3,
  kImportFromKind = 1 << 4,
  kPendingDecoratorKind = 1 << 5,  // one of the profile's decorator kinds
  kDecoratorNode = 1 << 6,         // exactly "decorator", whatever the profile says
  kEnumDeclaration = 1 << 7,
  kInterfaceDeclaration = 1 << 8,
  kImportedNameKind = 1 << 9,  // identifier, aliased_import, dotted_name
  kRoutePathKind = 1 << 10,    // string, template_string, string_fragment
  kIdentifier = 1 << 11,
  kMemberExpression = 1 << 12,
  kArgumentPunctuation = 1 << 13,  // "(", ")", ","
};

class SyntaxKinds {
 public:
  explicit SyntaxKinds(const LanguageProfile& profile);

  uint16_t of(TSNode node) const {
    const TSSymbol symbol = ts_node_symbol(node);
    return symbol < classes_.size() ? classes_[symbol] : 0;
  }

  TSFieldId name_field = 0;
  TSFieldId property_field = 0;
  TSFieldId function_field = 0;
  TSFieldId arguments_field = 0;
  TSFieldId module_name_field = 0;

 private:
  std::vector<uint16_t> classes_;  // by symbol (aliases included); error symbols fall outside
};

// The table of profile_for(language), built once and shared read-only by every thread.
const SyntaxKinds& syntax_kinds_for(Language language);

}  // namespace veltra
