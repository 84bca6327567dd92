// SymbolRegistry: every definition of one index run under its simple name, and call resolution.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/file_extraction.h"

namespace veltra {

struct Resolution {
  std::string target;
  double confidence = 0.0;  // 0.95, 0.9, 0.75 or 0.55
};

// The definition's own name: "total" of "P::a.py::Order.total", "main" of "P::a.py::main".
std::string_view simple_name(std::string_view qualified_name);

// Resolution picks among the definitions of the called name: one an import names, else the first
// registered in the caller's module, else the only one, else the one sharing the longest prefix
// with the caller (the later registered on a tie). The last two look only at the definitions
// beginning with a given text, which each name keeps in text order: a call costs what its
// neighbourhood holds, not every definition of a common name.
class SymbolRegistry {
 public:
  void register_name(std::string qualified_name);
  // Orders the definitions registered so far for resolve, which requires it after the last
  // register_name.
  void finish_registration();
  std::optional<Resolution> resolve(std::string_view callee, std::string_view rel_path,
                                    std::string_view caller_key, std::string_view project,
                                    const std::vector<ImportRecord>& imports) const;

 private:
  struct Definitions {
    std::vector<std::string> in_order;  // as registered
    std::vector<uint32_t> by_text;      // positions in in_order, ascending by text
    // The first position in text order whose definition is not below `text`.
    std::vector<uint32_t>::const_iterator first_not_below(std::string_view text) const;
    // The positions, in text order, of the definitions that begin with `prefix`.
    std::span<const uint32_t> beginning_with(std::string_view prefix) const;
  };

  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, Definitions, TextHash, std::equal_to<>> by_name_;
};

}  // namespace veltra
