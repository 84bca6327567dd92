/*
 * Finds shortest outgoing paths and breadth-first fans over any GraphReads; each GraphStore
 * overload wraps the store in a StoreReads and delegates. trace_path keeps a flat vector of
 * PathStep records linked by parent index and builds the path only once it reaches the target.
 * trace_fan and trace_typed share breadth_first and differ only in which edges it may follow and
 * in its entry limit. fan_edges picks the edges for a direction. trace_fan_with_body resolves a
 * name first, then optionally attaches bodies.
 */
#include "query/traversal.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <unordered_set>
#include <utility>

namespace veltra {
namespace {

// Parent index of the start step; path_ending_at stops when it reaches it.
constexpr size_t kNoParent = std::numeric_limits<size_t>::max();

// One node reached by the shortest-path search: how it was reached and from which earlier record,
// so that each queued node costs one record instead of a copy of its whole path.
struct PathStep {
  FanEntry entry;
  size_t parent = kNoParent;
};

// Follows parent links from `last` back to the start, then reverses. For steps start(0) <- a(1) <-
// b(2) and last = 2, it collects b, a, start and returns start, a, b.
std::vector<FanEntry> path_ending_at(const std::vector<PathStep>& steps, size_t last) {
  std::vector<FanEntry> path;
  for (size_t index = last; index != kNoParent; index = steps[index].parent)
    path.push_back(steps[index].entry);
  return std::vector<FanEntry>(path.rbegin(), path.rend());
}

// The edges a fan traversal follows from one node, in the order it follows them.
Result<std::vector<Edge>> fan_edges(GraphReads& reads, uint64_t id, const std::string& direction) {
  // "both" sets both flags, so outgoing edges come first and incoming ones follow. Any other text
  // sets neither, and the result is an empty list, not an error.
  const bool outbound = direction == "outbound" || direction == "both";
  const bool inbound = direction == "inbound" || direction == "both";
  std::vector<Edge> edges;
  if (outbound) {
    Result<std::vector<Edge>> outgoing = reads.edges_from(id);
    if (!outgoing.ok()) return std::move(outgoing).error();
    edges = std::move(outgoing).value();
  }
  if (inbound) {
    Result<std::vector<Edge>> incoming = reads.edges_to(id);
    if (!incoming.ok()) return std::move(incoming).error();
    for (Edge& edge : incoming.value()) edges.push_back(std::move(edge));
  }
  return edges;
}

}  // namespace

Result<std::vector<FanEntry>> trace_path(GraphStore& store, const std::string& from_qn,
                                         const std::string& to_qn, uint32_t max_depth) {
  StoreReads reads(store);
  return trace_path(reads, from_qn, to_qn, max_depth);
}

Result<std::vector<FanEntry>> trace_path(GraphReads& reads, const std::string& from_qn,
                                         const std::string& to_qn, uint32_t max_depth) {
  Result<std::optional<Node>> from = reads.node_by_qualified_name(from_qn);
  if (!from.ok()) return std::move(from).error();
  // An unknown start name gives an empty path, not an error.
  if (!from.value()) return std::vector<FanEntry>{};
  // A path from a node back to itself needs its node only once.
  Result<std::optional<Node>> to =
      to_qn == from_qn ? Result<std::optional<Node>>(from.value()) : reads.node_by_qualified_name(to_qn);
  if (!to.ok()) return std::move(to).error();
  if (!to.value()) return std::vector<FanEntry>{};
  const uint64_t to_id = to.value()->id;
  // Set once the target's id is found to name no node, so that later edges to it skip the read.
  bool target_missing = false;

  std::vector<PathStep> steps;
  std::deque<size_t> queue;
  std::unordered_set<uint64_t> visited;
  visited.insert(from.value()->id);
  // The start is step 0 at depth 0 with no edge and no parent, and it is marked visited before any
  // edge is read.
  steps.push_back(PathStep{FanEntry{std::move(*from.value()), std::nullopt, 0, std::nullopt}, kNoParent});
  queue.push_back(0);

  while (!queue.empty()) {
    const size_t current = queue.front();
    queue.pop_front();
    // The number of entries on the path to this step; also the depth of whatever it reaches.
    const uint32_t length = steps[current].entry.depth + 1;
    // Steps are queued only with depth below max_depth (see the test after the target check), so
    // this fires only for the start when max_depth is 0: no edge is read and the result is [].
    if (length > max_depth) continue;
    Result<std::vector<Edge>> outgoing = reads.edges_from(steps[current].entry.node.id);
    if (!outgoing.ok()) return std::move(outgoing).error();
    for (Edge& edge : outgoing.value()) {
      const uint64_t target = edge.target_id;
      // The target test comes before the visited test, so a path may end where it started.
      if (target == to_id) {
        // The target's id was already found to have no node, so this edge cannot end a path.
        if (target_missing) continue;
        Result<std::optional<Node>> node = reads.node(target);
        if (!node.ok()) return std::move(node).error();
        if (!node.value()) {
          target_missing = true;
          continue;
        }
        // The queue holds steps in nondecreasing depth, so the first edge that reaches the target
        // ends a shortest path. This edge becomes its final entry, at depth `length`.
        std::vector<FanEntry> path = path_ending_at(steps, current);
        path.push_back(FanEntry{std::move(*node.value()), std::move(edge), length, std::nullopt});
        return path;
      }
      // A node at depth max_depth can still be the target (tested above) but cannot extend a path,
      // so it is not queued. An id is marked visited before its node is read, so an id that has no
      // node is read only once.
      if (visited.count(target) != 0 || length >= max_depth) continue;
      visited.insert(target);
      Result<std::optional<Node>> node = reads.node(target);
      if (!node.ok()) return std::move(node).error();
      if (!node.value()) continue;
      steps.push_back(
          PathStep{FanEntry{std::move(*node.value()), std::move(edge), length, std::nullopt}, current});
      queue.push_back(steps.size() - 1);
    }
  }
  // The queue ran out within max_depth without reaching the target.
  return std::vector<FanEntry>{};
}

namespace {

// Breadth-first from the node `qualified_name`, following the edges `follows` accepts, until
// `depth` edges away or `limit` entries.
template <class Follows>
Result<std::vector<FanEntry>> breadth_first(GraphReads& reads, const std::string& qualified_name,
                                            const std::string& direction, uint32_t depth, Follows&& follows,
                                            size_t limit) {
  // A zero limit returns nothing, not even the start node.
  if (limit == 0) return std::vector<FanEntry>{};
  Result<std::optional<Node>> root = reads.node_by_qualified_name(qualified_name);
  if (!root.ok()) return std::move(root).error();
  if (!root.value()) return std::vector<FanEntry>{};

  const uint64_t root_id = root.value()->id;
  std::vector<FanEntry> reached;
  reached.push_back(FanEntry{std::move(*root.value()), std::nullopt, 0, std::nullopt});
  std::unordered_set<uint64_t> visited{root_id};
  std::deque<std::pair<uint64_t, uint32_t>> queue{{root_id, 0}};

  // The limit counts the start entry. For example, limit 1 returns only the start and reads no
  // edges.
  while (!queue.empty() && reached.size() < limit) {
    const auto [current, distance] = queue.front();
    queue.pop_front();
    // Nodes at the full depth are kept in the answer but are not expanded.
    if (distance >= depth) continue;
    Result<std::vector<Edge>> edges = fan_edges(reads, current, direction);
    if (!edges.ok()) return std::move(edges).error();
    for (Edge& edge : edges.value()) {
      if (!follows(edge)) continue;
      // A self-loop leads back to the current node, which is already visited.
      const uint64_t neighbour = edge.source_id != current ? edge.source_id : edge.target_id;
      // The first edge to reach a node is the one kept, so the order from fan_edges decides which
      // edge is reported.
      if (!visited.insert(neighbour).second) continue;
      Result<std::optional<Node>> node = reads.node(neighbour);
      if (!node.ok()) return std::move(node).error();
      if (!node.value()) continue;
      reached.push_back(FanEntry{std::move(*node.value()), std::move(edge), distance + 1, std::nullopt});
      // Stops as soon as the limit is reached, so the last entry is never queued.
      if (reached.size() >= limit) break;
      queue.emplace_back(neighbour, distance + 1);
    }
  }
  return reached;
}

}  // namespace

Result<std::vector<FanEntry>> trace_fan(GraphStore& store, const std::string& qualified_name,
                                        const std::string& direction, uint32_t depth) {
  StoreReads reads(store);
  return trace_fan(reads, qualified_name, direction, depth);
}

Result<std::vector<FanEntry>> trace_fan(GraphReads& reads, const std::string& qualified_name,
                                        const std::string& direction, uint32_t depth) {
  // Follows every edge, with no entry limit.
  return breadth_first(
      reads, qualified_name, direction, depth, [](const Edge&) { return true; },
      std::numeric_limits<size_t>::max());
}

Result<std::vector<FanEntry>> trace_typed(GraphStore& store, const std::string& qualified_name,
                                          const std::string& direction, uint32_t depth,
                                          const std::vector<std::string>& edge_types,
                                          std::optional<uint32_t> limit) {
  StoreReads reads(store);
  return trace_typed(reads, qualified_name, direction, depth, edge_types, limit);
}

Result<std::vector<FanEntry>> trace_typed(GraphReads& reads, const std::string& qualified_name,
                                          const std::string& direction, uint32_t depth,
                                          const std::vector<std::string>& edge_types,
                                          std::optional<uint32_t> limit) {
  // Names that map to no EdgeType are dropped. If none are left, every edge is rejected and only
  // the start entry is returned.
  std::vector<EdgeType> wanted;
  for (const std::string& name : edge_types) {
    if (const std::optional<EdgeType> type = edge_type_from_store_name(name)) wanted.push_back(*type);
  }
  const auto follows = [&](const Edge& edge) {
    return std::find(wanted.begin(), wanted.end(), edge.edge_type) != wanted.end();
  };
  return breadth_first(reads, qualified_name, direction, depth, follows,
                       limit ? size_t{*limit} : std::numeric_limits<size_t>::max());
}

Result<std::vector<FanEntry>> trace_fan_with_body(GraphStore& store, const std::string& function_name,
                                                  const std::string& repo_path, const std::string& direction,
                                                  uint32_t depth, bool include_body) {
  Result<std::optional<std::string>> resolved = resolve_function_name(store, function_name);
  if (!resolved.ok()) return std::move(resolved).error();
  if (!resolved.value()) return std::vector<FanEntry>{};
  Result<std::vector<FanEntry>> entries = trace_fan(store, *resolved.value(), direction, depth);
  // Errors, and results where no body is wanted, are returned as they are.
  if (!entries.ok() || !include_body) return entries;
  attach_bodies(repo_path, entries.value());
  return entries;
}

}  // namespace veltra
