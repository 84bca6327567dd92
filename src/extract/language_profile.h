// LanguageProfile: how the syntax walk reads one language — the grammar to parse with and which
// syntax-node kinds are function definitions, class-like definitions, calls, imports, from-imports
// and pending decorators. Membership is exact, case-sensitive equality with a node's kind.
//
// Profiles are constant, stateless and shared by every thread; each operation returns a borrowed,
// static value.
#pragma once

#include <span>
#include <string_view>

#include "extract/discovered_file.h"
#include "extract/grammars.h"

namespace veltra {

using KindList = std::span<const std::string_view>;

class LanguageProfile {
 public:
  virtual ~LanguageProfile() = default;

  virtual const TSLanguage* grammar() const = 0;
  virtual KindList function_kinds() const = 0;
  virtual KindList class_kinds() const = 0;
  virtual KindList call_kinds() const = 0;
  virtual KindList import_kinds() const = 0;
  virtual KindList import_from_kinds() const = 0;
  virtual KindList decorator_kinds() const = 0;
};

class PythonProfile final : public LanguageProfile {
 public:
  const TSLanguage* grammar() const override;
  KindList function_kinds() const override;
  KindList class_kinds() const override;
  KindList call_kinds() const override;
  KindList import_kinds() const override;
  KindList import_from_kinds() const override;
  KindList decorator_kinds() const override;
};

class JavaScriptProfile final : public LanguageProfile {
 public:
  const TSLanguage* grammar() const override;
  KindList function_kinds() const override;
  KindList class_kinds() const override;
  KindList call_kinds() const override;
  KindList import_kinds() const override;
  KindList import_from_kinds() const override;
  KindList decorator_kinds() const override;
};

// Serves .ts and .tsx alike: both parse with the TypeScript dialect, so JSX in a .tsx file comes
// out as error nodes and the walk extracts what the parser recovers around them.
class TypeScriptProfile final : public LanguageProfile {
 public:
  const TSLanguage* grammar() const override;
  KindList function_kinds() const override;
  KindList class_kinds() const override;
  KindList call_kinds() const override;
  KindList import_kinds() const override;
  KindList import_from_kinds() const override;
  KindList decorator_kinds() const override;
};

// Total over the four languages: Python, JavaScript, and TypeScript for both TypeScript and Tsx.
const LanguageProfile& profile_for(Language language);

bool contains_kind(KindList kinds, std::string_view kind);

}  // namespace veltra
