#include "resolve/symbol_registry.h"

#include <algorithm>

#include "model/qualified_name.h"

namespace veltra {
namespace {

constexpr double kImportMapConfidence = 0.95;
constexpr double kSameModuleConfidence = 0.9;
constexpr double kUniqueNameConfidence = 0.75;
constexpr double kSuffixMatchConfidence = 0.55;

bool is_utf8_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// How many leading Unicode scalar values the two texts share. Both are valid UTF-8, so a scalar is
// shared exactly when all of its bytes are; a mismatch inside a scalar excludes that scalar.
size_t common_scalar_prefix(std::string_view left, std::string_view right) {
  const auto mismatch = std::mismatch(left.begin(), left.end(), right.begin(), right.end());
  size_t common_bytes = static_cast<size_t>(mismatch.first - left.begin());
  if (common_bytes < left.size() && common_bytes < right.size()) {
    while (common_bytes > 0 && is_utf8_continuation(static_cast<unsigned char>(left[common_bytes]))) {
      --common_bytes;
    }
  }
  return static_cast<size_t>(std::count_if(left.begin(), left.begin() + common_bytes, [](char byte) {
    return !is_utf8_continuation(static_cast<unsigned char>(byte));
  }));
}

}  // namespace

std::string_view simple_name(std::string_view qualified_name) {
  std::string_view name = qualified_name;
  if (const size_t dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
  if (const size_t separator = name.rfind("::"); separator != std::string_view::npos) {
    name.remove_prefix(separator + 2);
  }
  return name;
}

void SymbolRegistry::register_name(std::string qualified_name) {
  const std::string_view name = simple_name(qualified_name);
  auto found = by_name_.find(name);
  if (found == by_name_.end()) found = by_name_.emplace(std::string(name), std::vector<std::string>{}).first;
  found->second.push_back(std::move(qualified_name));
}

std::optional<Resolution> SymbolRegistry::resolve(std::string_view callee, std::string_view rel_path,
                                                  std::string_view caller_key, std::string_view project,
                                                  const std::vector<ImportRecord>& imports) const {
  const auto found = by_name_.find(callee);
  if (found == by_name_.end() || found->second.empty()) return std::nullopt;
  const std::vector<std::string>& candidates = found->second;

  // An import applies when it names the callee exactly; its module text then picks the candidate.
  for (const ImportRecord& import : imports) {
    if (std::find(import.names.begin(), import.names.end(), callee) == import.names.end()) continue;
    for (const std::string& candidate : candidates) {
      if (candidate.find(import.text) != std::string::npos) {
        return Resolution{candidate, kImportMapConfidence};
      }
    }
  }

  // A plain byte prefix: no separator is required after the path.
  const std::string module_prefix = module_qualified_name(project, rel_path);
  for (const std::string& candidate : candidates) {
    if (candidate.starts_with(module_prefix)) return Resolution{candidate, kSameModuleConfidence};
  }

  if (candidates.size() == 1) return Resolution{candidates.front(), kUniqueNameConfidence};

  // The candidate sharing the longest prefix with the caller, the later registered on a tie: in
  // effect the definition in the directory nearest to the caller.
  const std::string* best = nullptr;
  size_t best_score = 0;
  for (const std::string& candidate : candidates) {
    const size_t score = common_scalar_prefix(candidate, caller_key);
    if (best == nullptr || score >= best_score) {
      best = &candidate;
      best_score = score;
    }
  }
  return Resolution{*best, kSuffixMatchConfidence};
}

}  // namespace veltra
