/*
 * Holds the nodes and edges of one index run. Nodes are found by qualified name through a map to
 * their vector position; ids are position plus one until a node arrives with another id, after
 * which position_by_id_ answers. Edges reach the EdgeIndex through add_edge, which merges repeated
 * triples, or skip it through add_new_edge, which only records their positions in pending runs and
 * their type in a bitmask. The next add_edge of a pending type indexes every pending run first.
 * release_edge_index makes all edges pending again.
 */
#include "graph/code_graph.h"

namespace veltra {
namespace {

// On a shared key the incoming value replaces the stored one; keys found only in `into` stay.
void merge_properties(PropertyMap& into, PropertyMap&& from) {
  for (auto& [key, value] : from) into.insert_or_assign(std::move(key), std::move(value));
}

uint32_t type_bit(EdgeType type) { return uint32_t{1} << static_cast<uint8_t>(type); }

}  // namespace

CodeGraph::CodeGraph(std::string project_name) : project_name_(std::move(project_name)) {}

uint64_t CodeGraph::add_node(Node node) {
  // A repeat keeps the stored node's id and position; the newcomer's id is ignored.
  if (auto found = position_by_qualified_name_.find(node.qualified_name);
      found != position_by_qualified_name_.end()) {
    Node& existing = nodes_[found->second];
    existing.label = node.label;
    existing.name = std::move(node.name);
    existing.file_path = std::move(node.file_path);
    existing.line_start = node.line_start;
    existing.line_end = node.line_end;
    merge_properties(existing.properties, std::move(node.properties));
    return existing.id;
  }
  // Id 0 means none was given; only then does next_id_ advance.
  if (node.id == 0) node.id = next_id_++;
  const size_t position = nodes_.size();
  position_by_qualified_name_.emplace(node.qualified_name, position);
  // The first id that breaks the rule fills the map for the earlier nodes, which all followed it:
  // ids 1 and 2 at positions 0 and 1, then id 50, give 1 to 0, 2 to 1 and 50 to 2.
  if (ids_follow_positions_ && node.id != position + 1) {
    ids_follow_positions_ = false;
    for (size_t earlier = 0; earlier < position; ++earlier) position_by_id_.emplace(earlier + 1, earlier);
  }
  if (!ids_follow_positions_) position_by_id_.emplace(node.id, position);
  nodes_.push_back(std::move(node));
  return nodes_.back().id;
}

bool CodeGraph::add_edge(Edge edge) {
  // Only an edge of the same type can share the triple: the others may stay unindexed.
  if ((unindexed_types_ & type_bit(edge.edge_type)) != 0) index_pending_edges();
  const size_t position = edge_index_.find_or_claim(edges_, edge);
  if (position < edges_.size()) {
    Edge& existing = edges_[position];
    if (edge.confidence && (!existing.confidence || *edge.confidence > *existing.confidence)) {
      existing.confidence = edge.confidence;
    }
    merge_properties(existing.properties, std::move(edge.properties));
    return false;
  }
  const EdgeType type = edge.edge_type;
  // A throwing append would leave the claimed slot pointing past the end of edges_, so the claim
  // is released before rethrowing.
  try {
    edges_.push_back(std::move(edge));
  } catch (...) {
    edge_index_.release_last_claim(edge);
    throw;
  }
  ++edge_count_by_type_[static_cast<uint8_t>(type)];
  return true;
}

void CodeGraph::add_new_edge(Edge edge) {
  const size_t position = edges_.size();
  // The run is extended only once the edge is stored, so a failed append records nothing.
  if (unindexed_runs_.empty() || unindexed_runs_.back().second != position) {
    unindexed_runs_.emplace_back(position, position);
  }
  const EdgeType type = edge.edge_type;
  edges_.push_back(std::move(edge));
  ++unindexed_runs_.back().second;
  unindexed_types_ |= type_bit(type);
  ++edge_count_by_type_[static_cast<uint8_t>(type)];
}

void CodeGraph::index_pending_edges() {
  size_t pending = 0;
  for (const auto& [begin, end] : unindexed_runs_) pending += end - begin;
  edge_index_.reserve(edges_, edge_index_.size() + pending);
  for (const auto& [begin, end] : unindexed_runs_) {
    for (size_t position = begin; position < end; ++position) edge_index_.insert_new(edges_, position);
  }
  unindexed_runs_.clear();
  unindexed_types_ = 0;
}

void CodeGraph::reserve_edges(size_t additional) { edges_.reserve(edges_.size() + additional); }

void CodeGraph::release_edge_index() {
  std::vector<std::pair<size_t, size_t>> every_edge;
  if (!edges_.empty()) every_edge.emplace_back(0, edges_.size());
  edge_index_.clear();
  // Every stored edge becomes one pending run [0, size) and every type with edges becomes pending,
  // so the next add_edge of such a type rebuilds the whole index.
  unindexed_runs_.swap(every_edge);
  unindexed_types_ = 0;
  for (uint8_t type = 0; type < kEdgeTypeCount; ++type) {
    if (edge_count_by_type_[type] != 0) unindexed_types_ |= type_bit(static_cast<EdgeType>(type));
  }
}

const Node* CodeGraph::find_node(std::string_view qualified_name) const {
  auto found = position_by_qualified_name_.find(qualified_name);
  return found == position_by_qualified_name_.end() ? nullptr : &nodes_[found->second];
}

const Node* CodeGraph::node_by_id(uint64_t id) const {
  // Id k maps to nodes_[k - 1]; 0 and ids above the node count give null.
  if (ids_follow_positions_) return id != 0 && id <= nodes_.size() ? &nodes_[id - 1] : nullptr;
  auto found = position_by_id_.find(id);
  return found == position_by_id_.end() ? nullptr : &nodes_[found->second];
}

bool CodeGraph::set_node_property(std::string_view qualified_name, std::string key, std::string value) {
  auto found = position_by_qualified_name_.find(qualified_name);
  if (found == position_by_qualified_name_.end()) return false;
  nodes_[found->second].properties.insert_or_assign(std::move(key), std::move(value));
  return true;
}

}  // namespace veltra
