// Hand-built graphs for the enrichment pass tests: nodes shaped as the index pipeline shapes them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/path_text.h"
#include "graph/code_graph.h"
#include "model/qualified_name.h"

namespace veltra::testing {

// A File node as the pipeline adds it: its file_path is the walked path, its name the final
// component of `rel_path`.
inline uint64_t add_file(CodeGraph& graph, const std::string& rel_path, const std::string& walked_path) {
  return graph.add_node(Node::make(NodeLabel::File, std::string(path_file_name(rel_path).value_or(rel_path)),
                                   file_qualified_name(graph.project_name(), rel_path), walked_path, 0, 0));
}

inline uint64_t add_file(CodeGraph& graph, const std::string& rel_path) {
  return add_file(graph, rel_path, rel_path);
}

// A definition node; `rel_path` empty gives a node without a file_path. Qualified names are made
// unique so that same-named definitions of one file stay separate nodes.
inline uint64_t add_definition(CodeGraph& graph, const std::string& name, const std::string& rel_path,
                               NodeLabel label = NodeLabel::Function, PropertyMap properties = {}) {
  std::optional<std::string> file_path;
  if (!rel_path.empty()) file_path = rel_path;
  std::string qualified_name = module_qualified_name(graph.project_name(), rel_path);
  append_definition_name(qualified_name, name, /*scope_is_module=*/true);
  qualified_name.append("#").append(std::to_string(graph.nodes().size()));
  Node node = Node::make(label, name, std::move(qualified_name), std::move(file_path), 1, 2);
  node.properties = std::move(properties);
  return graph.add_node(std::move(node));
}

// (source, target) of every edge of `type`, in edge order.
inline std::vector<std::pair<uint64_t, uint64_t>> edges_of(const CodeGraph& graph, EdgeType type) {
  std::vector<std::pair<uint64_t, uint64_t>> pairs;
  for (const Edge& edge : graph.edges()) {
    if (edge.edge_type == type) pairs.emplace_back(edge.source_id, edge.target_id);
  }
  return pairs;
}

using EdgeList = std::vector<std::pair<uint64_t, uint64_t>>;

}  // namespace veltra::testing
