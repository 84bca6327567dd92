#include "resolve/symbol_registry.h"

#include <algorithm>
#include <numeric>

#include "common/require.h"
#include "model/qualified_name.h"

namespace veltra {
namespace {

constexpr double kImportMapConfidence = 0.95;
constexpr double kSameModuleConfidence = 0.9;
constexpr double kUniqueNameConfidence = 0.75;
constexpr double kSuffixMatchConfidence = 0.55;

bool is_utf8_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// How many leading bytes the two texts share.
size_t common_bytes(std::string_view left, std::string_view right) {
  return static_cast<size_t>(std::mismatch(left.begin(), left.end(), right.begin(), right.end()).first -
                             left.begin());
}

// How many leading Unicode scalar values the two texts share. Both are valid UTF-8, so a scalar is
// shared exactly when all of its bytes are; a mismatch inside a scalar excludes that scalar.
size_t common_scalar_prefix(std::string_view left, std::string_view right) {
  size_t shared = common_bytes(left, right);
  if (shared < left.size() && shared < right.size()) {
    while (shared > 0 && is_utf8_continuation(static_cast<unsigned char>(left[shared]))) --shared;
  }
  return static_cast<size_t>(std::count_if(left.begin(), left.begin() + shared, [](char byte) {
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
  if (found == by_name_.end()) found = by_name_.emplace(std::string(name), Definitions{}).first;
  found->second.in_order.push_back(std::move(qualified_name));
}

void SymbolRegistry::finish_registration() {
  for (auto& [name, definitions] : by_name_) {
    const std::vector<std::string>& texts = definitions.in_order;
    std::vector<uint32_t>& order = definitions.by_text;
    if (order.size() == texts.size()) continue;
    VELTRA_REQUIRE(texts.size() < (uint64_t{1} << 32));
    order.resize(texts.size());
    std::iota(order.begin(), order.end(), uint32_t{0});
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return texts[a] < texts[b]; });
  }
}

std::vector<uint32_t>::const_iterator SymbolRegistry::Definitions::first_not_below(
    std::string_view text) const {
  return std::lower_bound(by_text.begin(), by_text.end(), text,
                          [&](uint32_t position, std::string_view wanted) {
                            return std::string_view(in_order[position]) < wanted;
                          });
}

std::span<const uint32_t> SymbolRegistry::Definitions::beginning_with(std::string_view prefix) const {
  const auto first = first_not_below(prefix);
  const auto last = std::partition_point(
      first, by_text.end(), [&](uint32_t position) { return in_order[position].starts_with(prefix); });
  return {first, last};
}

std::optional<Resolution> SymbolRegistry::resolve(std::string_view callee, std::string_view rel_path,
                                                  std::string_view caller_key, std::string_view project,
                                                  const std::vector<ImportRecord>& imports) const {
  const auto found = by_name_.find(callee);
  if (found == by_name_.end() || found->second.in_order.empty()) return std::nullopt;
  const Definitions& definitions = found->second;
  const std::vector<std::string>& candidates = definitions.in_order;
  VELTRA_REQUIRE(definitions.by_text.size() == candidates.size());

  // An import applies when it names the callee exactly; its module text then picks the candidate.
  for (const ImportRecord& import : imports) {
    if (std::find(import.names.begin(), import.names.end(), callee) == import.names.end()) continue;
    for (const std::string& candidate : candidates) {
      if (candidate.find(import.text) != std::string::npos) {
        return Resolution{candidate, kImportMapConfidence};
      }
    }
  }

  // The first registered of those beginning with the module's name. A plain byte prefix: no
  // separator is required after the path.
  const std::span<const uint32_t> in_module =
      definitions.beginning_with(module_qualified_name(project, rel_path));
  if (!in_module.empty()) {
    return Resolution{candidates[*std::min_element(in_module.begin(), in_module.end())],
                      kSameModuleConfidence};
  }

  if (candidates.size() == 1) return Resolution{candidates.front(), kUniqueNameConfidence};

  // The candidate sharing the longest prefix with the caller, the later registered on a tie: in
  // effect the definition in the directory nearest to the caller.
  //
  // A candidate sharing L bytes with the caller scores the scalars that begin in the caller's first
  // L bytes, or one fewer when it parts from the caller inside a scalar. The most bytes any
  // candidate shares, `longest`, are shared with a neighbour of the caller in text order; with n
  // scalars beginning in them the best score is n or n - 1, and every candidate scoring n - 1 or
  // more shares the caller's bytes through the first byte of its scalar n - 1: only those, a range
  // in text order, are scored (all of them when n < 2).
  const auto& order = definitions.by_text;
  const auto next = definitions.first_not_below(caller_key);
  size_t longest = 0;
  if (next != order.end()) longest = common_bytes(candidates[*next], caller_key);
  if (next != order.begin()) longest = std::max(longest, common_bytes(candidates[*(next - 1)], caller_key));
  size_t last_lead_end = 0, shared = 0;  // the ends of the last two scalar starts among them
  for (size_t byte = 0; byte < longest; ++byte) {
    if (is_utf8_continuation(static_cast<unsigned char>(caller_key[byte]))) continue;
    shared = last_lead_end;
    last_lead_end = byte + 1;
  }
  uint32_t best = 0;
  size_t best_score = 0;
  bool any = false;
  for (const uint32_t position : definitions.beginning_with(caller_key.substr(0, shared))) {
    const size_t score = common_scalar_prefix(candidates[position], caller_key);
    if (!any || score > best_score || (score == best_score && position > best)) {
      best = position;
      best_score = score;
      any = true;
    }
  }
  return Resolution{candidates[best], kSuffixMatchConfidence};
}

}  // namespace veltra
