// Small stored graphs for the query tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "graph/code_graph.h"
#include "query/graph_reads.h"
#include "store/graph_store.h"
#include "support/temp_dir.h"

namespace veltra::testing {

// Builds a CodeGraph with short calls; ids are handed out 1, 2, 3, ... in the order of add().
class GraphBuilder {
 public:
  explicit GraphBuilder(std::string project = "p") : graph_(std::move(project)) {}

  uint64_t add(NodeLabel label, std::string name, std::string qualified_name,
               std::optional<std::string> file_path = std::nullopt, uint32_t line_start = 0,
               uint32_t line_end = 0) {
    return graph_.add_node(Node::make(label, std::move(name), std::move(qualified_name), std::move(file_path),
                                      line_start, line_end));
  }
  uint64_t function(const std::string& name) { return add(NodeLabel::Function, name, "p::m.py::" + name); }
  void link(uint64_t source, uint64_t target, EdgeType type = EdgeType::Calls) {
    Edge edge;
    edge.source_id = source;
    edge.target_id = target;
    edge.edge_type = type;
    graph_.add_edge(std::move(edge));
  }

  const CodeGraph& graph() const { return graph_; }

 private:
  CodeGraph graph_;
};

// Opens a new database at `db_path` holding `graph`.
inline GraphStore stored(const CodeGraph& graph, const std::string& db_path) {
  Result<GraphStore> store = GraphStore::open(db_path);
  if (!store.ok()) {
    ADD_FAILURE() << store.error().display();
    std::abort();
  }
  Result<void> written = store->write_graph(graph.nodes(), graph.edges());
  if (!written.ok()) ADD_FAILURE() << written.error().display();
  return std::move(store).value();
}

// Reads of a GraphStore, each counted under what it asked for: "node 3", "name p::m.py::a", "all",
// "from 3", "to 3".
class CountingReads final : public GraphReads {
 public:
  explicit CountingReads(GraphStore& store) : store_(store) {}

  Result<std::optional<Node>> node(uint64_t id) override {
    ++counts_["node " + std::to_string(id)];
    return store_.get_node(id);
  }
  Result<std::optional<Node>> node_by_qualified_name(std::string_view qualified_name) override {
    ++counts_["name " + std::string(qualified_name)];
    return store_.get_node_by_qualified_name(qualified_name);
  }
  Result<std::vector<Node>> all_nodes() override {
    ++counts_["all"];
    return store_.all_nodes();
  }
  Result<std::vector<Edge>> edges_from(uint64_t id) override {
    ++counts_["from " + std::to_string(id)];
    return store_.edges_from(id);
  }
  Result<std::vector<Edge>> edges_to(uint64_t id) override {
    ++counts_["to " + std::to_string(id)];
    return store_.edges_to(id);
  }
  Result<std::vector<std::string>> edge_keys_from(uint64_t id) override {
    ++counts_["from " + std::to_string(id)];
    return store_.edge_keys_from(id);
  }
  Result<std::vector<std::string>> edge_keys_to(uint64_t id) override {
    ++counts_["to " + std::to_string(id)];
    return store_.edge_keys_to(id);
  }
  // Looking edges up reads no list: only the list reads are counted.
  Result<std::vector<Edge>> edges_named(const std::vector<std::string>& keys) override {
    return store_.edges_named(keys);
  }
  // The store's own sweeps, each list they hand out counted as read.
  void edge_keys_from_each(std::span<const uint64_t> ids, const ListedKeysVisit& visit) override {
    store_.edge_keys_from_each(ids, [&](size_t position, Result<std::vector<std::string>>&& keys) {
      ++counts_["from " + std::to_string(ids[position])];
      return visit(position, std::move(keys));
    });
  }
  void edge_keys_to_each(std::span<const uint64_t> ids, const ListedKeysVisit& visit) override {
    store_.edge_keys_to_each(ids, [&](size_t position, Result<std::vector<std::string>>&& keys) {
      ++counts_["to " + std::to_string(ids[position])];
      return visit(position, std::move(keys));
    });
  }
  void edge_named_each(std::span<const std::string_view> keys, const NamedEdgeVisit& visit) override {
    store_.edge_named_each(keys, visit);
  }

  const std::map<std::string, int>& counts() const { return counts_; }
  // What was read more than once.
  std::vector<std::string> repeated() const {
    std::vector<std::string> reads;
    for (const auto& [read, count] : counts_) {
      if (count > 1) reads.push_back(read);
    }
    return reads;
  }
  void clear() { counts_.clear(); }

 private:
  GraphStore& store_;
  std::map<std::string, int> counts_;
};

// prefix + decimal number, built by appending (GCC 12 warns falsely about "text" + std::to_string).
inline std::string numbered(std::string prefix, uint64_t number) {
  prefix.append(std::to_string(number));
  return prefix;
}

inline std::vector<std::string> qualified_names(const std::vector<Node>& nodes) {
  std::vector<std::string> names;
  for (const Node& node : nodes) names.push_back(node.qualified_name);
  return names;
}

}  // namespace veltra::testing
