/*
 * Tests export_graph, which streams all nodes into an ExportSink before any edge. At File level it
 * emits files with their definition counts and edges merged between files; at Definition level it
 * emits every node and edge. Edge types, a start name and a depth narrow the answer. Collected
 * records what arrives as text, and exported checks success and node-before-edge order.
 * name_candidates is tested for how it resolves names, and an ambiguous start name must fail the
 * export.
 */
#include "query/graph_export.h"

#include <gtest/gtest.h>

#include "query/query_test_support.h"

namespace veltra {
namespace {

using testing::GraphBuilder;
using testing::TempDir;
using Lines = std::vector<std::string>;

// Collects the answer as text lines: "qualified_name defs=N" per node, "source>target TYPE xN" per
// edge (ids replaced by qualified names), and notes whether an edge came before a node.
class Collected : public ExportSink {
 public:
  // Remembers each id's name so later edges can be printed by name.
  void node(const ExportNode& node) override {
    if (!edges_.empty()) nodes_after_edges_ = true;
    names_[node.id] = node.qualified_name;
    nodes_.push_back(node.qualified_name + testing::numbered(" defs=", node.definitions));
    records_.push_back(node);
  }
  void edge(const ExportEdge& edge) override {
    // operator[] yields an empty name for an id that was never sent as a node.
    edges_.push_back(names_[edge.source] + ">" + names_[edge.target] + " " +
                     std::string(edge_store_name(edge.type)) + testing::numbered(" x", edge.count));
  }

  Lines nodes_, edges_;
  std::vector<ExportNode> records_;
  bool nodes_after_edges_ = false;

 private:
  std::unordered_map<uint64_t, std::string> names_;
};

Collected exported(GraphStore& store, const ExportOptions& options) {
  Collected collected;
  Result<void> done = export_graph(store, options, collected);
  EXPECT_TRUE(done.ok()) << (done.ok() ? "" : done.error().display());
  EXPECT_FALSE(collected.nodes_after_edges_);
  return collected;
}

EdgeTypeSet types(std::initializer_list<EdgeType> chosen) {
  EdgeTypeSet set;
  for (EdgeType type : chosen) set.set(static_cast<size_t>(type));
  return set;
}

// p: a.py {run, helper}, b.py {load, Store.save}, pkg/c.py {load}, one route handled by run.
class ExportGraph : public ::testing::Test {
 protected:
  // Ids follow the order of add: project 1, pkg 2, a.py 3, b.py 4, c.py 5, run 6, helper 7, load_b
  // 8, save 9, load_c 10, route 11.
  void SetUp() override {
    GraphBuilder graph;
    const uint64_t project = graph.add(NodeLabel::Project, "p", "p");
    const uint64_t pkg = graph.add(NodeLabel::Folder, "pkg", "p::__folder__::pkg");
    const uint64_t a = graph.add(NodeLabel::File, "a.py", "p::a.py::__file__", "/r/a.py");
    const uint64_t b = graph.add(NodeLabel::File, "b.py", "p::b.py::__file__", "/r/b.py");
    const uint64_t c = graph.add(NodeLabel::File, "c.py", "p::pkg/c.py::__file__", "/r/pkg/c.py");
    const uint64_t run = graph.add(NodeLabel::Function, "run", "p::a.py::run", "a.py", 1, 4);
    const uint64_t helper = graph.add(NodeLabel::Function, "helper", "p::a.py::helper", "a.py", 5, 6);
    const uint64_t load_b = graph.add(NodeLabel::Function, "load", "p::b.py::load", "b.py", 1, 2);
    const uint64_t save = graph.add(NodeLabel::Method, "save", "p::b.py::Store.save", "b.py", 4, 5);
    const uint64_t load_c = graph.add(NodeLabel::Function, "load", "p::pkg/c.py::load", "pkg/c.py", 1, 2);
    const uint64_t route = graph.add(NodeLabel::Route, "/x", "route:GET:/x");
    graph.link(project, a, EdgeType::ContainsFile);
    graph.link(project, b, EdgeType::ContainsFile);
    graph.link(project, pkg, EdgeType::ContainsFolder);
    graph.link(pkg, c, EdgeType::ContainsFile);
    for (auto [file, definition] : {std::pair{a, run}, {a, helper}, {b, load_b}, {b, save}, {c, load_c}})
      graph.link(file, definition, EdgeType::ContainsFile);
    graph.link(run, helper);  // inside a.py: left out at file level
    graph.link(run, load_b);
    graph.link(run, save);  // a.py -> b.py twice
    graph.link(helper, load_c);
    graph.link(save, load_c);
    graph.link(load_b, load_c, EdgeType::SimilarTo);
    graph.link(c, a, EdgeType::TestsFile);
    graph.link(route, run, EdgeType::Handles);  // the route lies in no file
    // This edge points at no stored node and must be dropped from every answer.
    graph.link(save, 999);                      // no such node
    store_.emplace(testing::stored(graph.graph(), scratch_.file("g.db")));
  }

  TempDir scratch_;
  std::optional<GraphStore> store_;
};

TEST_F(ExportGraph, FileLevelCountsEdgesBetweenFiles) {
  // Default options mean File level with every edge type.
  Collected all = exported(*store_, {});
  EXPECT_EQ(all.nodes_,
            (Lines{"p::a.py::__file__ defs=2", "p::b.py::__file__ defs=2", "p::pkg/c.py::__file__ defs=1"}));
  // Keys: a=3, b=4, c=5; "3:4:CALLS" < "3:5:CALLS" < "4:5:CALLS" < "4:5:SIMILAR_TO" < "5:3:TESTS_FILE".
  EXPECT_EQ(all.edges_, (Lines{"p::a.py::__file__>p::b.py::__file__ CALLS x2",
                               "p::a.py::__file__>p::pkg/c.py::__file__ CALLS x1",
                               "p::b.py::__file__>p::pkg/c.py::__file__ CALLS x1",
                               "p::b.py::__file__>p::pkg/c.py::__file__ SIMILAR_TO x1",
                               "p::pkg/c.py::__file__>p::a.py::__file__ TESTS_FILE x1"}));
  // records_ keep the full node, so label, name and walked path can be checked.
  const ExportNode& a = all.records_.front();
  EXPECT_EQ(a.label, NodeLabel::File);
  EXPECT_EQ(a.name, "a.py");
  EXPECT_EQ(a.file_path, std::optional<std::string>("/r/a.py"));

  ExportOptions calls_only;
  calls_only.edge_types = types({EdgeType::Calls});
  // Only the three CALLS rows remain.
  EXPECT_EQ(exported(*store_, calls_only).edges_.size(), 3u);
}

TEST_F(ExportGraph, DefinitionLevelKeepsEveryNodeAndEdgeBetweenNodes) {
  ExportOptions options;
  options.level = ExportLevel::Definition;
  Collected all = exported(*store_, options);
  // All 11 stored nodes, including the project, the folder and the route.
  EXPECT_EQ(all.nodes_.size(), 11u);
  EXPECT_EQ(all.nodes_.front(), "p defs=0");
  EXPECT_EQ(all.nodes_.back(), "route:GET:/x defs=0");
  // 18 stored edges less the one to a missing node.
  EXPECT_EQ(all.edges_.size(), 17u);
  // At this level no two edges merge, so every count is 1.
  for (const std::string& edge : all.edges_) EXPECT_TRUE(edge.ends_with(" x1")) << edge;
  // Key bytes: the route's "11:6:HANDLES" sorts before the project's "1:2:CONTAINS_FOLDER".
  EXPECT_EQ(all.edges_[0], "route:GET:/x>p::a.py::run HANDLES x1");
  EXPECT_EQ(all.edges_[1], "p>p::__folder__::pkg CONTAINS_FOLDER x1");
  const auto no_file = std::find_if(all.records_.begin(), all.records_.end(),
                                    [](const ExportNode& node) { return node.label == NodeLabel::Route; });
  EXPECT_EQ(no_file->file_path, std::nullopt);

  options.edge_types = types({EdgeType::Handles, EdgeType::TestsFile});
  EXPECT_EQ(exported(*store_, options).edges_,
            (Lines{"route:GET:/x>p::a.py::run HANDLES x1",
                   "p::pkg/c.py::__file__>p::a.py::__file__ TESTS_FILE x1"}));
}

TEST_F(ExportGraph, AroundKeepsTheNeighbourhoodInEitherDirection) {
  ExportOptions options;
  options.level = ExportLevel::Definition;
  options.edge_types = types({EdgeType::Calls});
  options.around = "save";  // a plain name
  options.depth = 1;
  Collected one_step = exported(*store_, options);
  // Depth 1 follows calls both ways: run calls save and save calls load_c.
  EXPECT_EQ(one_step.nodes_,
            (Lines{"p::a.py::run defs=0", "p::b.py::Store.save defs=0", "p::pkg/c.py::load defs=0"}));
  EXPECT_EQ(one_step.edges_, (Lines{"p::a.py::run>p::b.py::Store.save CALLS x1",
                                    "p::b.py::Store.save>p::pkg/c.py::load CALLS x1"}));

  options.depth = 2;  // and run's other callees, helper and load_b
  // The five are run, save, load_c, helper and load_b.
  EXPECT_EQ(exported(*store_, options).nodes_.size(), 5u);
  options.depth = 0;
  // Depth 0 keeps only the start node.
  EXPECT_EQ(exported(*store_, options).nodes_, (Lines{"p::b.py::Store.save defs=0"}));

  // At file level the steps go between files: from b.py, c.py by calls; a.py too, one step in.
  ExportOptions files;
  files.around = "p::pkg/c.py::load";
  files.depth = 1;
  files.edge_types = types({EdgeType::SimilarTo, EdgeType::TestsFile});
  // From c.py, SIMILAR_TO is followed against its direction to b.py, and TESTS_FILE to a.py.
  EXPECT_EQ(exported(*store_, files).nodes_,
            (Lines{"p::a.py::__file__ defs=2", "p::b.py::__file__ defs=2", "p::pkg/c.py::__file__ defs=1"}));
  files.edge_types = types({EdgeType::SimilarTo});
  // With only SIMILAR_TO, a.py is not reached, and only edges between kept nodes are written.
  EXPECT_EQ(exported(*store_, files).edges_,
            (Lines{"p::b.py::__file__>p::pkg/c.py::__file__ SIMILAR_TO x1"}));
  files.around = "route:GET:/x";  // in no file
  EXPECT_TRUE(exported(*store_, files).nodes_.empty());
  files.around = "p::nothing::here";
  // Neither a start outside any file nor an unknown name is an error: both give an empty answer.
  EXPECT_TRUE(exported(*store_, files).nodes_.empty());
}

TEST_F(ExportGraph, NamesResolveLikeTheTypedApi) {
  const auto candidates = [&](const std::string& name) {
    Result<std::vector<std::string>> found = name_candidates(*store_, name, 10);
    EXPECT_TRUE(found.ok());
    return found.ok() ? found.value() : Lines{"<error>"};
  };
  EXPECT_EQ(candidates("save"), Lines{"p::b.py::Store.save"});
  EXPECT_EQ(candidates("SAV"), Lines{"p::b.py::Store.save"});         // no exact name: lower-case containment
  EXPECT_EQ(candidates("Store.save"), Lines{"p::b.py::Store.save"});  // by the end of the qualified name
  EXPECT_EQ(candidates("b.py::Store.save"), Lines{});                 // "::" makes it a qualified name
  EXPECT_EQ(candidates("load"), (Lines{"p::b.py::load", "p::pkg/c.py::load"}));
  EXPECT_EQ(candidates("p::a.py::run"), Lines{"p::a.py::run"});
  EXPECT_EQ(candidates("p::a.py::nope"), Lines{});
  EXPECT_EQ(candidates("zzz"), Lines{});

  ExportOptions options;
  options.around = "load";
  Collected ignored;
  Result<void> ambiguous = export_graph(*store_, options, ignored);
  ASSERT_FALSE(ambiguous.ok());
  // An ambiguous plain name fails the export and lists its candidates in order.
  EXPECT_EQ(ambiguous.error().display(), "ambiguous name 'load': p::b.py::load, p::pkg/c.py::load");
}

TEST(ExportTest, EmptyStoreGivesAnEmptyAnswer) {
  TempDir scratch;
  Result<GraphStore> store = GraphStore::open(scratch.file("empty.db"));
  ASSERT_TRUE(store.ok());
  // An empty store yields nothing at either level, without an error.
  for (ExportLevel level : {ExportLevel::File, ExportLevel::Definition}) {
    ExportOptions options;
    options.level = level;
    Collected collected = exported(*store, options);
    EXPECT_TRUE(collected.nodes_.empty());
    EXPECT_TRUE(collected.edges_.empty());
  }
}

}  // namespace
}  // namespace veltra
