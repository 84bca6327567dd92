// Each write step of a transaction failed in turn through the write-fault seam (as SQLite's own
// fault loops do): the store rolls the transaction back itself, the handle still reads what was
// committed before, and the same handle takes the next write.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "graph/code_graph.h"
#include "store/graph_store.h"
#include "store/store_test_support.h"
#include "store/write_faults.h"

namespace veltra {
namespace {

using testing::RawDatabase;
using testing::TempDir;
using Stamps = std::vector<std::pair<std::string, FileStamp>>;

// The exact text every write reports when the seam fails one of its steps. Both tests compare
// against it, so a change in how the store words an injected I/O failure shows up here first.
constexpr const char* kInjectedFailure = "Store error: I/O error: Input/output error (os error 5)";

// Three nodes and three edges. One edge carries a weight and another a property map, so both
// optional parts of an edge go through each faulted write. Ids 2 and 3 point at each other, so
// each of them has a list on both sides.
CodeGraph small_graph() {
  CodeGraph graph("p");
  graph.add_node(Node::make(NodeLabel::Project, "p", "p", std::nullopt, 0, 0));
  graph.add_node(Node::make(NodeLabel::Function, "f", "p::a.py::f", "a.py", 1, 2));
  graph.add_node(Node::make(NodeLabel::Function, "g", "p::b.py::g", "b.py", 3, 4));
  graph.add_edge({2, 3, EdgeType::Calls, 0.5, {}});
  graph.add_edge({3, 2, EdgeType::Calls, std::nullopt, {{"via", "import"}}});
  graph.add_edge({1, 2, EdgeType::ContainsFile, std::nullopt, {}});
  return graph;
}

// What the handle reads back through every table: nodes by scan, id and name, edges by scan and
// by both lists, the node and edge counts, and the project's stamps.
std::string read_back(GraphStore& store) {
  std::ostringstream text;
  // A failed read is written into the text instead of stopping the read-back. A read that errors
  // after a rollback then still makes the comparison with the committed text fail, and the message
  // is shown.
  const auto fail = [&](const CoreError& error) { text << "error " << error.display() << "\n"; };
  auto nodes = store.all_nodes();
  if (!nodes) fail(nodes.error());
  // On error the loop walks an empty vector, so only the error line stands for that table.
  for (const Node& node : nodes ? *nodes : std::vector<Node>{})
    text << "node " << node.qualified_name << "\n";
  auto edges = store.all_edges();
  if (!edges) fail(edges.error());
  for (const Edge& edge : edges ? *edges : std::vector<Edge>{}) {
    text << "edge " << edge.source_id << ">" << edge.target_id << "\n";
  }
  // Ids 1 to 4 cover every node of small_graph and one id past them. A missing node prints "-",
  // and a failed list prints 99, a size none of these small lists can reach.
  for (uint64_t id = 1; id <= 4; ++id) {
    auto node = store.get_node(id);
    auto from = store.edges_from(id);
    auto to = store.edges_to(id);
    text << "id " << id << " " << (node && *node ? (*node)->qualified_name : "-") << " from "
         << (from ? from->size() : 99) << " to " << (to ? to->size() : 99) << "\n";
  }
  // A failed count prints "-" rather than a number, so it cannot match a committed count.
  const auto count = [](Result<uint64_t> counted) { return counted ? std::to_string(*counted) : "-"; };
  text << "counts " << count(store.node_count()) << " " << count(store.edge_count()) << "\n";
  // Only project "p" is read back, and it is the only project these writes touch.
  auto stamps = store.file_hashes_of_project("p");
  if (!stamps) fail(stamps.error());
  for (const auto& [rel_path, stamp] : stamps ? *stamps : Stamps{}) {
    text << "stamp " << rel_path << " " << stamp.mtime_secs << " " << stamp.size << "\n";
  }
  return text.str();
}

// For each write, step n is failed for n = 1, 2, ... until a run goes through without the seam
// firing. Each failed run must return the injected error and leave read_back unchanged. The final
// clean run happens on the same handle and must change what reads back.
TEST(GraphStoreFaultTest, EveryFailedWriteStepLeavesTheCommittedStateAndTheHandleWritesOn) {
  TempDir dir;
  const CodeGraph graph = small_graph();
  // Stamps are committed before the loop, so a rollback has earlier rows to return to. The later
  // stamps write then both replaces a.py's stamp and adds b.py and c.py.
  const Stamps first_stamps = {{"a.py", {1, 2}}};
  const Stamps more_stamps = {{"b.py", {3, 4}}, {"a.py", {5, 6}}, {"c.py", {7, 8}}};
  struct Write {
    const char* title;
    std::function<Result<void>(GraphStore&)> run;
  };
  // The writes run in this order, so the stamps write is faulted on a store that already holds the
  // committed graph.
  const Write writes[] = {
      {"graph", [&](GraphStore& store) { return store.write_graph(graph.nodes(), graph.edges()); }},
      {"stamps", [&](GraphStore& store) { return store.write_file_hashes("p", more_stamps); }},
  };

  auto store = GraphStore::open(dir.file("p.db"));
  ASSERT_TRUE(store) << store.error().display();
  ASSERT_TRUE(store->write_file_hashes("p", first_stamps));
  for (const Write& write : writes) {
    // Taken afresh for each write, since the clean run of the previous write changed the committed
    // state.
    const std::string committed = read_back(*store);
    uint64_t n = 1;
    for (;; ++n) {
      // Caps the search at 999 steps, so a seam that keeps firing fails the test instead of
      // looping forever.
      ASSERT_LT(n, 1000u) << write.title;
      Result<void> written;
      bool fired = false;
      {
        // The seam is armed only while this one write runs. fired() is read before the seam goes
        // out of scope, and the reads after it run unarmed.
        WriteFault fault(n);
        written = write.run(*store);
        fired = fault.fired();
      }
      // If step n was never reached, the write has fewer than n steps and has just gone through
      // untouched, so the search for this write ends.
      if (!fired) {
        ASSERT_TRUE(written) << write.title << ": " << written.error().display();
        break;
      }
      ASSERT_FALSE(written) << write.title << " step " << n;
      EXPECT_EQ(written.error().display(), kInjectedFailure);
      // The same handle must read exactly what was committed before, so the store rolled back the
      // transaction itself.
      ASSERT_EQ(read_back(*store), committed) << write.title << " step " << n;
    }
    // n ends one past the last failing step, so n > 3 means at least three distinct steps were
    // each failed once before the clean run.
    EXPECT_GT(n, 3u) << write.title << ": every step of the write was failed once";
    EXPECT_NE(read_back(*store), committed) << write.title;
  }

  // The file holds exactly what the same writes give without any fault.
  store = GraphStore::open(dir.file("unused.db"));  // closes p.db
  {
    // The reference file gets the same writes with no seam. Its scope closes it before the raw
    // reads below.
    auto reference = GraphStore::open(dir.file("reference.db"));
    ASSERT_TRUE(reference);
    ASSERT_TRUE(reference->write_file_hashes("p", first_stamps));
    for (const Write& write : writes) ASSERT_TRUE(write.run(*reference));
  }
  // Comparing the raw rows of all nine tables shows the failed attempts left nothing behind. This
  // includes the index tables that read_back only reaches through lookups.
  RawDatabase faulted(dir.file("p.db"));
  RawDatabase reference(dir.file("reference.db"));
  for (const char* table : {"nodes", "node_by_id", "nodes_by_label", "nodes_by_file", "edges",
                            "edges_by_source", "edges_by_target", "file_hashes", "projects"}) {
    EXPECT_EQ(faulted.entries(table), reference.entries(table)) << table;
  }
}

// With step 2 chosen, the two reads must not use up any step. The next write must fail at its
// second step, and after that one firing the seam must fail nothing more.
TEST(GraphStoreFaultTest, TheSeamFailsOnlyWritesAndOnlyTheChosenStep) {
  TempDir dir;
  auto store = GraphStore::open(dir.file("p.db"));
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->write_file_hashes("p", {{"a.py", {1, 2}}}));
  WriteFault fault(2);
  // Reads take no step from the count.
  EXPECT_EQ(*store->get_file_hash("p", "a.py"), (FileStamp{1, 2}));
  EXPECT_EQ(*store->node_count(), 0u);
  EXPECT_FALSE(fault.fired());
  auto written = store->write_file_hashes("p", {{"b.py", {3, 4}}, {"c.py", {5, 6}}});
  EXPECT_TRUE(fault.fired());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().display(), kInjectedFailure);
  // Once fired, the seam fails nothing more.
  ASSERT_TRUE(store->write_file_hashes("p", {{"b.py", {3, 4}}, {"c.py", {5, 6}}}));
  // The failed write added nothing and the retry added both stamps. a.py's stamp from before is
  // still there, and the list comes back ordered by path.
  EXPECT_EQ(*store->file_hashes_of_project("p"),
            (Stamps{{"a.py", {1, 2}}, {"b.py", {3, 4}}, {"c.py", {5, 6}}}));
}

}  // namespace
}  // namespace veltra
