// CodeGraph: the graph of one index run. It decides node identity (the qualified name), hands out
// ids 1, 2, 3, ... in the order distinct qualified names are first added, and folds repeated nodes
// and repeated (source, target, type) edges into one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "graph/edge_index.h"
#include "model/edge.h"
#include "model/node.h"

namespace veltra {

class CodeGraph {
 public:
  explicit CodeGraph(std::string project_name);

  const std::string& project_name() const { return project_name_; }

  // Adds the node, or merges it into the node of the same qualified name: the newcomer's label,
  // name, file and lines replace the old ones, its properties win per key. Returns the node's id.
  uint64_t add_node(Node node);
  // Adds the edge, or merges it into the edge of the same triple: the larger confidence stays (a
  // present one beats an absent one), the newcomer's properties win per key. True when new.
  // Adding edges leaves the nodes untouched: pointers, references and views into nodes() and their
  // fields stay valid across any number of add_edge calls.
  bool add_edge(Edge edge);
  // Appends `edge` as add_edge would, for a caller that knows its triple is not in the graph yet
  // (nothing checks it: a repeated triple would be stored twice). It is left out of the edge-key
  // index until an add_edge of its type needs the index: a pass that adds millions of edges of a
  // type that nothing merges into later then never indexes them. The graph ends exactly as with
  // add_edge.
  void add_new_edge(Edge edge);
  // Makes room for `additional` more edges, so that adding that many moves no stored edge; for a
  // caller that knows how many it is about to add.
  void reserve_edges(size_t additional);
  // Frees the edge-key index, for a graph whose building is done; a later add_edge rebuilds it.
  void release_edge_index();
  // The number of edges of `type`.
  size_t edge_count(EdgeType type) const { return edge_count_by_type_[static_cast<uint8_t>(type)]; }

  const Node* find_node(std::string_view qualified_name) const;
  const Node* node_by_id(uint64_t id) const;
  // False, changing nothing, when no node has that qualified name.
  bool set_node_property(std::string_view qualified_name, std::string key, std::string value);

  const std::vector<Node>& nodes() const { return nodes_; }
  const std::vector<Edge>& edges() const { return edges_; }

 private:
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  std::string project_name_;
  std::vector<Node> nodes_;
  std::vector<Edge> edges_;
  std::unordered_map<std::string, size_t, TextHash, std::equal_to<>> position_by_qualified_name_;
  // While every node's id is its position plus one (ids handed out here), the id index is that
  // rule itself; the first node that arrives with an id of its own breaks it and fills
  // position_by_id_, which serves from then on.
  bool ids_follow_positions_ = true;
  std::unordered_map<uint64_t, size_t> position_by_id_;
  // Adds the unindexed positions to the edge-key index.
  void index_pending_edges();

  // The edge-key set, keeping each triple's position so that a merge finds its edge at once. It
  // holds every edge but those in unindexed_runs_ ([begin, end) positions, ascending), whose types
  // are the bits of unindexed_types_.
  EdgeIndex edge_index_;
  std::vector<std::pair<size_t, size_t>> unindexed_runs_;
  uint32_t unindexed_types_ = 0;
  std::array<size_t, kEdgeTypeCount> edge_count_by_type_{};
  uint64_t next_id_ = 1;
};

}  // namespace veltra
