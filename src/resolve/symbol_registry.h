// SymbolRegistry: every definition of one index run under its simple name, and call resolution.
#pragma once

#include <optional>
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

class SymbolRegistry {
 public:
  void register_name(std::string qualified_name);
  std::optional<Resolution> resolve(std::string_view callee, std::string_view rel_path,
                                    std::string_view caller_key, std::string_view project,
                                    const std::vector<ImportRecord>& imports) const;

 private:
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, std::vector<std::string>, TextHash, std::equal_to<>> by_name_;
};

}  // namespace veltra
