/*
 * Tests get_architecture on stored graphs. It derives languages from file extensions, top files
 * from File node paths, and packages from the directories of file and definition paths, and sums
 * up node and edge counts. The tests also cover the empty database and a damaged stored value. In
 * that case the overview and get_graph_schema must fail with exactly the error a full node or edge
 * read gives.
 */
#include "query/architecture.h"

#include <gtest/gtest.h>

#include "query/projects.h"
#include "query/query_test_support.h"
#include "store/store_test_support.h"

namespace veltra {
namespace {

using testing::GraphBuilder;
using testing::TempDir;
using Texts = std::vector<std::string>;

TEST(ArchitectureTest, LanguagesFilesPackagesAndSummaryOfTheWholeDatabase) {
  TempDir scratch;
  GraphBuilder graph;
  const uint64_t project = graph.add(NodeLabel::Project, "shop", "shop");
  graph.add(NodeLabel::Folder, "src", "shop::__folder__::src");
  // File nodes carry the walked path, definitions the relative one.
  const uint64_t file = graph.add(NodeLabel::File, "a.py", "shop::src/a.py::__file__", "/work/repo/src/a.py");
  graph.add(NodeLabel::Function, "f", "shop::src/a.py::f", "src/a.py", 1, 2);
  graph.add(NodeLabel::File, "b.js", "shop::src/b.js::__file__", "/work/repo/src/b.js");
  graph.add(NodeLabel::File, "c.tsx", "shop::web/c.tsx::__file__", "/work/repo/web/c.tsx");
  graph.add(NodeLabel::Function, "g", "shop::web/c.tsx::g", "web/c.tsx", 1, 1);
  graph.add(NodeLabel::Function, "h", "shop::top.jsx::h", "top.jsx", 1, 1);  // a bare name: no package
  graph.add(NodeLabel::File, "B.py", "shop::B.py::__file__", "/work/repo/B.py");
  graph.add(NodeLabel::Route, "/x", "route:GET:/x");
  graph.link(project, file, EdgeType::ContainsFile);
  GraphStore store = testing::stored(graph.graph(), scratch.file("arch.db"));

  // The project name is echoed from the argument, whatever the store holds.
  Result<ArchitectureOverview> overview = get_architecture(store, "any name");
  ASSERT_TRUE(overview.ok());
  EXPECT_EQ(overview->project_name, "any name");
  // Languages are deduplicated and sorted: B.py and a.py yield a single Python, .js gives
  // JavaScript and .tsx gives TypeScript.
  EXPECT_EQ(overview->languages, (Texts{"JavaScript", "Python", "TypeScript"}));
  // Only File nodes count, with their walked paths sorted bytewise; the upper-case B.py sorts
  // before src/.
  EXPECT_EQ(overview->top_files,
            (Texts{"/work/repo/B.py", "/work/repo/src/a.py", "/work/repo/src/b.js", "/work/repo/web/c.tsx"}));
  EXPECT_EQ(overview->entry_points, Texts{});
  // Directories come from absolute file paths and relative definition paths alike, and sort
  // bytewise, so "/work/repo..." precedes "src". top.jsx has no directory and adds nothing.
  EXPECT_EQ(overview->packages, (Texts{"/work/repo", "/work/repo/src", "/work/repo/web", "src", "web"}));
  // The 10 nodes are the project, the folder, the route, four files and three definitions; the one
  // edge is the ContainsFile link.
  EXPECT_EQ(overview->summary, "10 nodes, 1 edges");
}

TEST(ArchitectureTest, TopFilesAreTheTwentyByteWiseSmallest) {
  TempDir scratch;
  GraphBuilder graph;
  // Adds 25 files, a.mjs to y.mjs.
  for (int index = 0; index < 25; ++index) {
    const std::string name = std::string(1, static_cast<char>('a' + index)) + ".mjs";
    graph.add(NodeLabel::File, name, "p::" + name + "::__file__", name);
  }
  graph.add(NodeLabel::File, "Z.jsx", "p::Z.jsx::__file__", "Z.jsx");
  GraphStore store = testing::stored(graph.graph(), scratch.file("top.db"));

  Result<ArchitectureOverview> overview = get_architecture(store, "p");
  ASSERT_TRUE(overview.ok());
  ASSERT_EQ(overview->top_files.size(), 20u);
  // 'Z' is 0x5A and 'a' is 0x61. The twenty kept are Z.jsx followed by a.mjs to s.mjs.
  EXPECT_EQ(overview->top_files.front(), "Z.jsx");  // upper case sorts first
  EXPECT_EQ(overview->top_files[1], "a.mjs");
  EXPECT_EQ(overview->top_files.back(), "s.mjs");
  EXPECT_EQ(overview->languages, Texts{});  // jsx and mjs name no language here
  EXPECT_EQ(overview->packages, Texts{});
  // All 26 File nodes count, although only 20 are listed.
  EXPECT_EQ(overview->summary, "26 nodes, 0 edges");
}

TEST(ArchitectureTest, EmptyDatabase) {
  TempDir scratch;
  Result<GraphStore> store = GraphStore::open(scratch.file("empty.db"));
  ASSERT_TRUE(store.ok());
  Result<ArchitectureOverview> overview = get_architecture(*store, "p");
  ASSERT_TRUE(overview.ok());
  EXPECT_EQ(overview->summary, "0 nodes, 0 edges");
  EXPECT_TRUE(overview->top_files.empty());
}

TEST(ArchitectureTest, ADamagedValueFailsTheOverviewAndTheSchemaAsAFullReadWould) {
  // A label index of 12 in a node, then an edge type index of 15 in an edge (node left sound).
  for (const bool damage_edge : {false, true}) {
    TempDir scratch;
    GraphBuilder graph;
    const uint64_t a = graph.function("a");
    const uint64_t b = graph.function("b");
    graph.link(a, b);
    const std::string path = scratch.file("damaged.db");
    { GraphStore store = testing::stored(graph.graph(), path); }
    {
      testing::RawDatabase raw(path);
      const std::string table = damage_edge ? "edges" : "nodes";
      auto [key, value] = raw.entries(table).front();
      const size_t at = damage_edge ? 16 : 8;  // edge_type after two ids; label after the id
      // The error texts below show that valid label indices run from 0 to 11 and edge type indices
      // from 0 to 14, so 12 and 15 are the first invalid values.
      value[at] = damage_edge ? 15 : 12;
      raw.set_value(table, key, value);
    }
    auto store = GraphStore::open(path);
    ASSERT_TRUE(store.ok());
    // The expected text comes from a full read, so the overview and the schema must pass that
    // error through unchanged.
    const std::string expected =
        damage_edge ? store->all_edges().error().display() : store->all_nodes().error().display();
    EXPECT_NE(expected.find(damage_edge ? "0 <= i < 15" : "0 <= i < 12"), std::string::npos) << expected;
    Result<ArchitectureOverview> overview = get_architecture(*store, "p");
    ASSERT_FALSE(overview.ok());
    EXPECT_EQ(overview.error().display(), expected);
    Result<GraphSchema> schema = get_graph_schema(*store);
    ASSERT_FALSE(schema.ok());
    EXPECT_EQ(schema.error().display(), expected);
  }
}

}  // namespace
}  // namespace veltra
