/*
 * Exercises CodeGraph's bookkeeping of nodes and edges. A node is keyed by qualified name and gets
 * the next free id on first addition; adding it again merges into the stored node. An edge is
 * keyed by source, target and type. add_edge returns true only for a new edge, and merges a repeat
 * by keeping the larger confidence and taking on its properties. add_new_edge skips the duplicate
 * search, but later add_edge calls must still find those edges, including after
 * release_edge_index. The last tests cover preset ids, property updates and the name tables of
 * labels and edge types.
 */
#include "graph/code_graph.h"

#include <gtest/gtest.h>

namespace veltra {
namespace {

// Only the qualified name, label and start line vary; the node spans line to line + 1.
Node function_node(std::string qualified_name, NodeLabel label = NodeLabel::Function, uint32_t line = 1) {
  return Node::make(label, "f", std::move(qualified_name), "a.py", line, line + 1);
}

TEST(CodeGraphTest, IdsFollowFirstAdditionWithoutGaps) {
  CodeGraph graph("p");
  EXPECT_EQ(graph.add_node(function_node("p::a")), 1u);
  EXPECT_EQ(graph.add_node(function_node("p::b")), 2u);
  // A repeat takes no new id, so the next new name, p::c, gets 3.
  EXPECT_EQ(graph.add_node(function_node("p::a")), 1u);
  EXPECT_EQ(graph.add_node(function_node("p::c")), 3u);
  ASSERT_EQ(graph.nodes().size(), 3u);
  EXPECT_EQ(graph.node_by_id(3)->qualified_name, "p::c");
  EXPECT_EQ(graph.find_node("p::b")->id, 2u);
  EXPECT_EQ(graph.find_node("p::missing"), nullptr);
}

// The later addition wins for label, lines and any shared property key, while keys only the first
// had survive.
TEST(CodeGraphTest, RepeatedNodeMergesLabelLinesAndProperties) {
  CodeGraph graph("p");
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

// An absent confidence loses to any value in either order, and two absent ones stay absent.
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
    CodeGraph graph("p");
    EXPECT_TRUE(graph.add_edge(Edge{1, 2, EdgeType::Calls, c.first, {}}));
    EXPECT_FALSE(graph.add_edge(Edge{1, 2, EdgeType::Calls, c.second, {{"k", "v"}}}));
    ASSERT_EQ(graph.edges().size(), 1u);
    EXPECT_EQ(graph.edges()[0].confidence, c.expected);
    EXPECT_EQ(graph.edges()[0].properties.at("k"), "v");
  }
}

// Direction and type are both part of the key, so all three edges are new.
TEST(CodeGraphTest, EdgesOfDifferentTypesBetweenTheSameNodesAreDistinct) {
  CodeGraph graph("p");
  EXPECT_TRUE(graph.add_edge(Edge{1, 2, EdgeType::Calls, std::nullopt, {}}));
  EXPECT_TRUE(graph.add_edge(Edge{1, 2, EdgeType::Imports, std::nullopt, {}}));
  EXPECT_TRUE(graph.add_edge(Edge{2, 1, EdgeType::Calls, std::nullopt, {}}));
  EXPECT_EQ(graph.edges().size(), 3u);
}

// With 60 nodes there are 3600 ordered pairs times two types, 7200 edges.
TEST(CodeGraphTest, ManyEdgesStayUniqueAndMergeInPlace) {
  // Enough triples to grow the edge-key set several times, some sharing a pair of nodes; every one
  // added again (after a reservation that rebuilds the set) merges into the edge at its position.
  CodeGraph graph("p");
  constexpr uint64_t kNodes = 60;
  const EdgeType types[] = {EdgeType::Calls, EdgeType::SimilarTo};
  for (uint64_t source = 1; source <= kNodes; ++source) {
    for (uint64_t target = 1; target <= kNodes; ++target) {
      for (EdgeType type : types) EXPECT_TRUE(graph.add_edge(Edge{source, target, type, std::nullopt, {}}));
    }
  }
  // Growing the reservation past the current size exercises the rebuilt key set before the merges.
  graph.reserve_edges(100000);
  const size_t count = graph.edges().size();
  ASSERT_EQ(count, kNodes * kNodes * 2);
  // Touches positions 0, 97, 194 and so on; each merge must change the edge in place, not append.
  for (size_t position = 0; position < count; position += 97) {
    const Edge& edge = graph.edges()[position];
    EXPECT_FALSE(graph.add_edge(Edge{edge.source_id, edge.target_id, edge.edge_type, 0.5, {{"k", "v"}}}));
    EXPECT_EQ(graph.edges()[position].confidence, 0.5);
  }
  EXPECT_EQ(graph.edges().size(), count);
  // Position 97 was merged and got the property, while its neighbour 98 was not touched.
  EXPECT_EQ(graph.edges()[97].properties.at("k"), "v");
  EXPECT_TRUE(graph.edges()[98].properties.empty());
  // The inner loop adds both types per pair, so the order starts (1,1,Calls) then (1,1,SimilarTo):
  // index 1 has target 1.
  EXPECT_EQ(graph.edges()[1].target_id, 1u);
  EXPECT_EQ(graph.edges()[1].edge_type, EdgeType::SimilarTo);
}

TEST(CodeGraphTest, EdgesKnownToBeNewEndAsAddEdgeWouldLeaveThem) {
  // Each script runs twice: as written, and with every add_new_edge made an add_edge (the oracle).
  // Later add_edge calls of the same type must find the unindexed edges and merge into them; other
  // types, and a released index, must not disturb what follows.
  enum class Step { New, Add, Release };
  struct Call {
    Step step;
    uint64_t source, target;
    EdgeType type;
    std::optional<double> confidence;
  };
  using Script = std::vector<Call>;
  Script script;
  // The Calls chain runs 1→2 through 40→41, 40 edges.
  for (uint64_t source = 1; source <= 40; ++source) {
    script.push_back({Step::Add, source, source + 1, EdgeType::Calls, std::nullopt});
  }
  for (uint64_t source = 1; source <= 40; ++source) {
    // Each pair with source < target among 1..40 gives 40·39/2 = 780 SimilarTo edges added without
    // a duplicate search.
    for (uint64_t target = source + 1; target <= 40; ++target) {
      script.push_back({Step::New, source, target, EdgeType::SimilarTo, std::nullopt});
    }
  }
  // The sources are 1, 4, …, 40, 14 of them: 14 new CoChanged edges, and the Calls edges merge
  // into the chain.
  for (uint64_t source = 1; source <= 40; source += 3) {
    script.push_back({Step::Add, source, source + 1, EdgeType::CoChanged, 0.5});  // new: other type
    script.push_back({Step::Add, source, source + 1, EdgeType::Calls, 0.7});      // merges
  }
  script.push_back({Step::Add, 5, 9, EdgeType::SimilarTo, 0.9});  // merges into an unindexed edge
  script.push_back({Step::New, 41, 42, EdgeType::SimilarTo, std::nullopt});
  script.push_back({Step::Release, 0, 0, EdgeType::Calls, std::nullopt});
  script.push_back({Step::Add, 41, 42, EdgeType::SimilarTo, 0.2});  // merges after a release
  script.push_back({Step::Add, 1, 2, EdgeType::Calls, 0.9});
  script.push_back({Step::Add, 42, 41, EdgeType::SimilarTo, std::nullopt});  // new
  script.push_back({Step::New, 43, 44, EdgeType::Tests, std::nullopt});

  // When use_new is false, every New step becomes add_edge, which gives the reference graph.
  const auto run = [&](bool use_new) {
    CodeGraph graph("p");
    for (const Call& call : script) {
      Edge edge{call.source, call.target, call.type, call.confidence, {}};
      if (call.step == Step::Release) {
        graph.release_edge_index();
      } else if (call.step == Step::New && use_new) {
        graph.add_new_edge(std::move(edge));
      } else {
        graph.add_edge(std::move(edge));
      }
    }
    return graph;
  };
  const CodeGraph fast = run(true);
  const CodeGraph oracle = run(false);
  // Equality covers order and merged confidences, so the shortcut must leave exactly what add_edge
  // would.
  EXPECT_EQ(fast.edges(), oracle.edges());
  // The total is 40 + 780 + 14 CoChanged + 41→42 + 42→41 + 43→44 = 837; the other steps merge.
  EXPECT_EQ(fast.edges().size(), 40u + 780 + 14 + 1 + 1 + 1);
  EXPECT_EQ(fast.edge_count(EdgeType::SimilarTo), 782u);
  EXPECT_EQ(fast.edge_count(EdgeType::Tests), 1u);
}

TEST(CodeGraphTest, NodesWithIdsOfTheirOwnAreFoundById) {
  CodeGraph graph("p");
  EXPECT_EQ(graph.add_node(function_node("p::a")), 1u);
  Node preset = function_node("p::b");
  preset.id = 40;
  // A preset id is kept, and the counter does not jump past it: p::c still gets 2.
  EXPECT_EQ(graph.add_node(std::move(preset)), 40u);
  EXPECT_EQ(graph.add_node(function_node("p::c")), 2u);
  EXPECT_EQ(graph.node_by_id(1)->qualified_name, "p::a");
  EXPECT_EQ(graph.node_by_id(40)->qualified_name, "p::b");
  EXPECT_EQ(graph.node_by_id(2)->qualified_name, "p::c");
  // Ids never handed out, including 0, find nothing.
  EXPECT_EQ(graph.node_by_id(3), nullptr);
  EXPECT_EQ(graph.node_by_id(0), nullptr);
}

TEST(CodeGraphTest, SetNodePropertyOnMissingNodeChangesNothing) {
  CodeGraph graph("p");
  graph.add_node(function_node("p::a"));
  // An unknown name returns false and adds no node or property.
  EXPECT_FALSE(graph.set_node_property("p::b", "k", "v"));
  EXPECT_TRUE(graph.nodes()[0].properties.empty());
  EXPECT_TRUE(graph.set_node_property("p::a", "k", "v"));
  // Overwriting an existing key still returns true.
  EXPECT_TRUE(graph.set_node_property("p::a", "k", "w"));
  EXPECT_EQ(graph.nodes()[0].properties.at("k"), "w");
}

TEST(GraphNamesTest, LabelAndEdgeNames) {
  // The casts pin the enum values: label 8 is Enum and edge type 7 is TypeRef. Display names are
  // CamelCase and store names upper snake case.
  EXPECT_EQ(label_name(static_cast<NodeLabel>(8)), "Enum");
  EXPECT_EQ(edge_display_name(static_cast<EdgeType>(7)), "TypeRef");
  EXPECT_EQ(edge_store_name(static_cast<EdgeType>(7)), "TYPE_REF");
  EXPECT_EQ(edge_store_name(EdgeType::DataFlows), "DATA_FLOWS");
  EXPECT_EQ(label_from_name("Test"), NodeLabel::Test);
  // Parsing a label name is case-sensitive.
  EXPECT_EQ(label_from_name("test"), std::nullopt);
}

}  // namespace
}  // namespace veltra
