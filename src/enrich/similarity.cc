#include "enrich/similarity.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/unicode_text.h"

namespace veltra {
namespace {

struct Member {
  uint64_t id;
  uint32_t path_number;  // equal exactly when the file paths are (two absent paths are equal)
};

// The number of member pairs of `group` whose paths differ: all pairs, less the pairs within each
// set of members sharing one path. `members_by_path` is scratch room, reused between groups.
uint64_t count_cross_file_pairs(const std::vector<Member>& group,
                                std::unordered_map<uint32_t, uint64_t>& members_by_path) {
  if (group.size() < 2) return 0;
  members_by_path.clear();
  uint64_t same_path_pairs = 0;
  // Each member pairs with the earlier members of its path.
  for (const Member& member : group) same_path_pairs += members_by_path[member.path_number]++;
  const uint64_t size = group.size();
  return size * (size - 1) / 2 - same_path_pairs;
}

}  // namespace

uint64_t similarity_pair_budget(uint64_t candidates) {
  return std::max(kSimilarityPairFloor, kSimilarityPairsPerCandidate * candidates);
}

std::vector<bool> similarity_groups_within_budget(std::span<const SimilarityGroupSize> groups,
                                                  uint64_t budget) {
  std::vector<bool> kept(groups.size(), true);
  uint64_t total = 0;
  for (const SimilarityGroupSize& group : groups) total += group.pairs;
  if (total <= budget) return kept;

  std::vector<size_t> largest_first(groups.size());
  std::iota(largest_first.begin(), largest_first.end(), size_t{0});
  std::sort(largest_first.begin(), largest_first.end(), [&](size_t a, size_t b) {
    if (groups[a].pairs != groups[b].pairs) return groups[a].pairs > groups[b].pairs;
    return groups[a].key < groups[b].key;  // string_view compares bytes as unsigned char
  });
  for (size_t index : largest_first) {
    if (total <= budget) break;
    kept[index] = false;
    total -= groups[index].pairs;
  }
  return kept;
}

std::string similarity_key(std::string_view name) {
  if (name.starts_with("test_")) name.remove_prefix(5);
  if (name.ends_with("_test")) name.remove_suffix(5);
  return to_lower_unicode(name);
}

void link_similar_functions(CodeGraph& graph, const RunControl* control) {
  std::unordered_map<std::string, size_t> group_by_key;
  std::vector<std::vector<Member>> groups;  // in the order their key first appears
  std::vector<const std::string*> keys;     // each group's key, held by group_by_key
  // Paths are numbered once, so that the pair loop below compares numbers rather than texts.
  std::unordered_map<std::string_view, uint32_t> number_by_path;
  uint64_t candidates = 0;
  for (const Node& node : graph.nodes()) {
    if (node.label != NodeLabel::Function && node.label != NodeLabel::Method) continue;
    ++candidates;
    auto [slot, inserted] = group_by_key.try_emplace(similarity_key(node.name), groups.size());
    if (inserted) {
      groups.emplace_back();
      keys.push_back(&slot->first);
    }
    const uint32_t path_number =
        node.file_path
            ? number_by_path.try_emplace(*node.file_path, static_cast<uint32_t>(number_by_path.size() + 1))
                  .first->second
            : 0;
    groups[slot->second].push_back({node.id, path_number});
  }
  number_by_path.clear();

  std::vector<SimilarityGroupSize> sizes;
  sizes.reserve(groups.size());
  {
    std::unordered_map<uint32_t, uint64_t> members_by_path;
    for (size_t index = 0; index < groups.size(); ++index) {
      sizes.push_back({*keys[index], count_cross_file_pairs(groups[index], members_by_path)});
    }
  }
  const std::vector<bool> kept = similarity_groups_within_budget(sizes, similarity_pair_budget(candidates));
  uint64_t pairs = 0;
  for (size_t index = 0; index < groups.size(); ++index) pairs += kept[index] ? sizes[index].pairs : 0;
  sizes.clear();
  group_by_key.clear();
  graph.reserve_edges(pairs);

  // Every pair below is a distinct triple and nothing else makes SIMILAR_TO edges, so on a graph
  // that has none yet each edge is known to be new.
  const bool known_new = graph.edge_count(EdgeType::SimilarTo) == 0;
  for (size_t index = 0; index < groups.size(); ++index) {
    if (!kept[index]) continue;
    const std::vector<Member>& group = groups[index];
    for (size_t i = 0; i < group.size(); ++i) {
      // A stopped run discards the graph: the pass may end anywhere.
      if (control != nullptr && !control->keep_going()) return;
      for (size_t j = i + 1; j < group.size(); ++j) {
        if (group[i].path_number == group[j].path_number) continue;
        Edge edge{group[i].id, group[j].id, EdgeType::SimilarTo, std::nullopt, {}};
        if (known_new) {
          graph.add_new_edge(std::move(edge));
        } else {
          graph.add_edge(std::move(edge));
        }
      }
    }
  }
}

}  // namespace veltra
