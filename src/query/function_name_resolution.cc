/*
 * Turns a name into one node's qualified name. A name containing "::" is returned unchanged.
 * Otherwise all nodes are read and searched first for an exactly equal name, then for one in which
 * the needle occurs. Within each search the best label rank wins, and among equal ranks the first
 * node wins.
 */
#include <array>

#include "query/text_match.h"
#include "query/traversal.h"

namespace veltra {
namespace {

// Function before Method before Class before every other label.
size_t preference_rank(NodeLabel label) {
  switch (label) {
    case NodeLabel::Function:
      return 0;
    case NodeLabel::Method:
      return 1;
    case NodeLabel::Class:
      return 2;
    default:
      return 3;
  }
}

// The candidate of best rank, the first in store order among equal ranks; none without candidates.
template <class IsCandidate>
std::optional<std::string> preferred_candidate(const std::vector<Node>& nodes, IsCandidate is_candidate) {
  std::array<const Node*, 4> first_of_rank{};
  for (const Node& node : nodes) {
    if (!is_candidate(node)) continue;
    const Node*& slot = first_of_rank[preference_rank(node.label)];
    if (slot == nullptr) slot = &node;
    // Once a Function is found nothing can outrank it, so the scan stops there.
    if (first_of_rank[0] != nullptr) break;
  }
  for (const Node* node : first_of_rank) {
    if (node != nullptr) return node->qualified_name;
  }
  return std::nullopt;
}

}  // namespace

Result<std::optional<std::string>> resolve_function_name(GraphStore& store,
                                                         const std::string& function_name) {
  // No lookup is made: a qualified name is returned even if no node has it.
  if (function_name.find("::") != std::string::npos) return std::optional<std::string>(function_name);
  Result<std::vector<Node>> nodes = store.all_nodes();
  if (!nodes.ok()) return std::move(nodes).error();

  std::optional<std::string> exact =
      preferred_candidate(nodes.value(), [&](const Node& node) { return node.name == function_name; });
  if (exact) return exact;
  const LowerCaseNeedle needle(function_name);
  return preferred_candidate(nodes.value(), [&](const Node& node) { return needle.occurs_in(node.name); });
}

}  // namespace veltra
