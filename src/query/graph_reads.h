// The reads a query makes of a stored graph: nodes by id and by qualified name, every node in
// qualified-name order, and a node's outgoing and incoming edges. Traversals and node search take
// them through this interface, so that what one call reads can be observed; StoreReads passes each
// read to a GraphStore unchanged, with the store's answers and errors.
//
// Each walk and each search reads every node and every edge list at most once per call. A walk
// expands each node once and reads each newly reached node once; a path reads its start and its
// target by name once, and its target by id at most once. Search reads each candidate's two lists
// once for both of its edge filters, the incoming one only when the outgoing one leaves the answer
// open, and no list of a candidate after the limit is reached. Both edge filters read a chunk of
// candidates at a time (never more than the limit leaves open), first their outgoing lists and then
// the incoming ones still needed, each in ascending byte order of the lists' keys (the decimal ids);
// the relationship filter then looks the edges those lists name up together, in (nearly) ascending
// order of the edge keys (edge_named_each). A cache of what was read would never be asked again. What a call
// costs is the store's lookup of every edge in the lists it reads: each such edge is decoded, so a
// damaged one fails the call (or, in search, empties that list).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "model/edge.h"
#include "model/node.h"
#include "store/graph_store.h"

namespace veltra {

class GraphReads {
 public:
  virtual ~GraphReads() = default;

  virtual Result<std::optional<Node>> node(uint64_t id) = 0;
  virtual Result<std::optional<Node>> node_by_qualified_name(std::string_view qualified_name) = 0;
  virtual Result<std::vector<Node>> all_nodes() = 0;
  virtual Result<std::vector<Edge>> edges_from(uint64_t id) = 0;
  virtual Result<std::vector<Edge>> edges_to(uint64_t id) = 0;
  // A list's keys and their edges in two steps (GraphStore::edge_keys_from and edges_named): reading
  // the keys is reading the list; looking their edges up reads no list.
  virtual Result<std::vector<std::string>> edge_keys_from(uint64_t id) = 0;
  virtual Result<std::vector<std::string>> edge_keys_to(uint64_t id) = 0;
  virtual Result<std::vector<Edge>> edges_named(const std::vector<std::string>& keys) = 0;
  // The list reads of many nodes in one go (as GraphStore::edge_keys_from_each): `visit(position,
  // keys)` gets what edge_keys_from(ids[position]) (edge_keys_to) answers and returns whether to go
  // on. By default one edge_keys_from (edge_keys_to) per id.
  using ListedKeysVisit = GraphStore::ListedKeysVisit;
  virtual void edge_keys_from_each(std::span<const uint64_t> ids, const ListedKeysVisit& visit) {
    for (size_t position = 0; position < ids.size(); ++position) {
      if (!visit(position, edge_keys_from(ids[position]))) return;
    }
  }
  virtual void edge_keys_to_each(std::span<const uint64_t> ids, const ListedKeysVisit& visit) {
    for (size_t position = 0; position < ids.size(); ++position) {
      if (!visit(position, edge_keys_to(ids[position]))) return;
    }
  }
  // The lookups of many edge keys in one go (as GraphStore::edge_named_each): `visit(position, edge)`
  // gets what edges_named({keys[position]}) answers, as its one edge or none, and returns whether to
  // go on. By default one edges_named per key.
  using NamedEdgeVisit = GraphStore::NamedEdgeVisit;
  virtual void edge_named_each(std::span<const std::string_view> keys, const NamedEdgeVisit& visit) {
    for (size_t position = 0; position < keys.size(); ++position) {
      Result<std::vector<Edge>> edges = edges_named({std::string(keys[position])});
      Result<std::optional<Edge>> edge = std::optional<Edge>();
      if (!edges) {
        edge = std::move(edges).error();
      } else if (!edges->empty()) {
        edge = std::optional<Edge>(std::move(edges->front()));
      }
      if (!visit(position, std::move(edge))) return;
    }
  }
};

class StoreReads final : public GraphReads {
 public:
  explicit StoreReads(GraphStore& store) : store_(store) {}

  Result<std::optional<Node>> node(uint64_t id) override { return store_.get_node(id); }
  Result<std::optional<Node>> node_by_qualified_name(std::string_view qualified_name) override {
    return store_.get_node_by_qualified_name(qualified_name);
  }
  Result<std::vector<Node>> all_nodes() override { return store_.all_nodes(); }
  Result<std::vector<Edge>> edges_from(uint64_t id) override { return store_.edges_from(id); }
  Result<std::vector<Edge>> edges_to(uint64_t id) override { return store_.edges_to(id); }
  Result<std::vector<std::string>> edge_keys_from(uint64_t id) override { return store_.edge_keys_from(id); }
  Result<std::vector<std::string>> edge_keys_to(uint64_t id) override { return store_.edge_keys_to(id); }
  Result<std::vector<Edge>> edges_named(const std::vector<std::string>& keys) override {
    return store_.edges_named(keys);
  }
  void edge_keys_from_each(std::span<const uint64_t> ids, const ListedKeysVisit& visit) override {
    store_.edge_keys_from_each(ids, visit);
  }
  void edge_keys_to_each(std::span<const uint64_t> ids, const ListedKeysVisit& visit) override {
    store_.edge_keys_to_each(ids, visit);
  }
  void edge_named_each(std::span<const std::string_view> keys, const NamedEdgeVisit& visit) override {
    store_.edge_named_each(keys, visit);
  }

 private:
  GraphStore& store_;
};

}  // namespace veltra
