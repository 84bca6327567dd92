#include "enrich/similarity.h"

#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/unicode_text.h"

namespace veltra {
namespace {

struct Member {
  uint64_t id;
  const std::optional<std::string>* file_path;
};

// The number of member pairs of `groups` whose paths differ: all pairs of a group, less the pairs
// within each set of members sharing one path.
size_t count_cross_file_pairs(const std::vector<std::vector<Member>>& groups) {
  size_t pairs = 0;
  std::unordered_map<std::string_view, size_t> members_by_path;
  for (const std::vector<Member>& group : groups) {
    if (group.size() < 2) continue;
    members_by_path.clear();
    size_t without_path = 0;
    size_t same_path_pairs = 0;
    for (const Member& member : group) {
      // Each member pairs with the earlier members of its path, or of the absent path.
      same_path_pairs += *member.file_path ? members_by_path[**member.file_path]++ : without_path++;
    }
    pairs += group.size() * (group.size() - 1) / 2 - same_path_pairs;
  }
  return pairs;
}

}  // namespace

std::string similarity_key(std::string_view name) {
  if (name.starts_with("test_")) name.remove_prefix(5);
  if (name.ends_with("_test")) name.remove_suffix(5);
  return to_lower_unicode(name);
}

void link_similar_functions(CodeGraph& graph) {
  std::unordered_map<std::string, size_t> group_by_key;
  std::vector<std::vector<Member>> groups;  // in the order their key first appears
  for (const Node& node : graph.nodes()) {
    if (node.label != NodeLabel::Function && node.label != NodeLabel::Method) continue;
    auto [slot, inserted] = group_by_key.try_emplace(similarity_key(node.name), groups.size());
    if (inserted) groups.emplace_back();
    groups[slot->second].push_back({node.id, &node.file_path});
  }
  group_by_key.clear();
  graph.reserve_edges(count_cross_file_pairs(groups));

  // Adding edges leaves the nodes, and so the path pointers above, untouched.
  for (const std::vector<Member>& group : groups) {
    for (size_t i = 0; i < group.size(); ++i) {
      for (size_t j = i + 1; j < group.size(); ++j) {
        if (*group[i].file_path == *group[j].file_path) continue;
        graph.add_edge(Edge{group[i].id, group[j].id, EdgeType::SimilarTo, std::nullopt, {}});
      }
    }
  }
}

}  // namespace veltra
