#include "graph/code_graph.h"

#include <gtest/gtest.h>

namespace veltra {
namespace {

Node function_node(std::string qualified_name, NodeLabel label = NodeLabel::Function, uint32_t line = 1) {
  return Node::make(label, "f", std::move(qualified_name), "a.py", line, line + 1);
}

TEST(CodeGraphTest, IdsFollowFirstAdditionWithoutGaps) {
  CodeGraph graph("p", "/src/p");
  EXPECT_EQ(graph.add_node(function_node("p::a")), 1u);
  EXPECT_EQ(graph.add_node(function_node("p::b")), 2u);
  EXPECT_EQ(graph.add_node(function_node("p::a")), 1u);
  EXPECT_EQ(graph.add_node(function_node("p::c")), 3u);
  ASSERT_EQ(graph.nodes().size(), 3u);
  EXPECT_EQ(graph.node_by_id(3)->qualified_name, "p::c");
  EXPECT_EQ(graph.find_node("p::b")->id, 2u);
  EXPECT_EQ(graph.find_node("p::missing"), nullptr);
}

TEST(CodeGraphTest, RepeatedNodeMergesLabelLinesAndProperties) {
  CodeGraph graph("p", "/src/p");
  Node first = function_node("p::a.py::f", NodeLabel::Function, 1);
  first.properties = {{"only_first", "1"}, {"both", "first"}};
  Node second = function_node("p::a.py::f", NodeLabel::Method, 10);
  second.properties = {{"both", "second"}};
  graph.add_node(std::move(first));
  EXPECT_EQ(graph.add_node(std::move(second)), 1u);
  const Node& merged = graph.nodes().at(0);
  EXPECT_EQ(merged.label, NodeLabel::Method);
  EXPECT_EQ(merged.line_start, 10u);
  EXPECT_EQ(merged.line_end, 11u);
  EXPECT_EQ(merged.properties.at("only_first"), "1");
  EXPECT_EQ(merged.properties.at("both"), "second");
}

TEST(CodeGraphTest, RepeatedEdgeKeepsTheLargestConfidence) {
  struct Case {
    std::optional<double> first, second, expected;
  };
  const Case cases[] = {
      {std::nullopt, 0.5, 0.5},
      {0.9, 0.5, 0.9},
      {0.5, std::nullopt, 0.5},
      {0.5, 0.9, 0.9},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    CodeGraph graph("p", "/src/p");
    EXPECT_TRUE(graph.add_edge(Edge{1, 2, EdgeType::Calls, c.first, {}}));
    EXPECT_FALSE(graph.add_edge(Edge{1, 2, EdgeType::Calls, c.second, {{"k", "v"}}}));
    ASSERT_EQ(graph.edges().size(), 1u);
    EXPECT_EQ(graph.edges()[0].confidence, c.expected);
    EXPECT_EQ(graph.edges()[0].properties.at("k"), "v");
  }
}

TEST(CodeGraphTest, EdgesOfDifferentTypesBetweenTheSameNodesAreDistinct) {
  CodeGraph graph("p", "/src/p");
  EXPECT_TRUE(graph.add_edge(Edge{1, 2, EdgeType::Calls, std::nullopt, {}}));
  EXPECT_TRUE(graph.add_edge(Edge{1, 2, EdgeType::Imports, std::nullopt, {}}));
  EXPECT_TRUE(graph.add_edge(Edge{2, 1, EdgeType::Calls, std::nullopt, {}}));
  EXPECT_EQ(graph.edges().size(), 3u);
}

TEST(CodeGraphTest, SetNodePropertyOnMissingNodeChangesNothing) {
  CodeGraph graph("p", "/src/p");
  graph.add_node(function_node("p::a"));
  EXPECT_FALSE(graph.set_node_property("p::b", "k", "v"));
  EXPECT_TRUE(graph.nodes()[0].properties.empty());
  EXPECT_TRUE(graph.set_node_property("p::a", "k", "v"));
  EXPECT_TRUE(graph.set_node_property("p::a", "k", "w"));
  EXPECT_EQ(graph.nodes()[0].properties.at("k"), "w");
}

TEST(GraphNamesTest, LabelAndEdgeNames) {
  EXPECT_EQ(label_name(static_cast<NodeLabel>(8)), "Enum");
  EXPECT_EQ(edge_display_name(static_cast<EdgeType>(7)), "TypeRef");
  EXPECT_EQ(edge_store_name(static_cast<EdgeType>(7)), "TYPE_REF");
  EXPECT_EQ(edge_store_name(EdgeType::DataFlows), "DATA_FLOWS");
  EXPECT_EQ(label_from_name("Test"), NodeLabel::Test);
  EXPECT_EQ(label_from_name("test"), std::nullopt);
}

}  // namespace
}  // namespace veltra
