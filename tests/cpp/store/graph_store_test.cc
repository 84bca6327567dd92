/*
 * Tests GraphStore against a real SQLite file: opening new, odd and bad paths, writing a graph and
 * reading it back through every lookup, the exact rows of the nine key-value tables, and file
 * stamps per project. Most tests write through one handle, let it close, then reopen it or inspect
 * the file with RawDatabase, so each check sees only committed rows. Damage is made by hand
 * through RawDatabase to show how reads fail or skip. The last two tests check that the batched
 * list and edge reads answer, entry by entry, what one lookup each answers, over random graphs
 * with damaged, missing and blob-keyed rows.
 */
#include "store/graph_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <numeric>
#include <random>
#include <span>
#include <tuple>

#include "graph/code_graph.h"
#include "store/codec.h"
#include "store/keys.h"
#include "store/store_test_support.h"

namespace veltra {
namespace {

using testing::RawDatabase;
using testing::TempDir;

// Ids: 1 project, 2 a.f, 3 a.g, 4 b.f, 5 "été" class, 6..12 fillers without a file.
CodeGraph sample_graph() {
  // Two Function nodes share the name f in different files, for the last-wins label index. Node 2
  // has edges to 3 of two types, so their keys differ. Nodes 9 and 10 have edges, so text keys
  // such as "10" sort before "2".
  CodeGraph graph("shop");
  graph.add_node(Node::make(NodeLabel::Project, "shop", "shop", std::nullopt, 0, 0));
  Node a_f = Node::make(NodeLabel::Function, "f", "a.f", "a.py", 1, 2);
  a_f.properties = {{"route_path", "/x"}, {"route_method", "GET"}};
  graph.add_node(std::move(a_f));
  graph.add_node(Node::make(NodeLabel::Function, "g", "a.g", "a.py", 3, 4));
  graph.add_node(Node::make(NodeLabel::Function, "f", "b.f", "b.py", 1, 9));
  graph.add_node(Node::make(NodeLabel::Class, "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "b.py", 10, 12));
  // Ids 6 to 12 are variables that all share the name "n", with qualified names n6 to n12 and no
  // file.
  for (int i = 6; i <= 12; ++i) {
    graph.add_node(
        Node::make(NodeLabel::Variable, "n", std::string("n").append(std::to_string(i)), std::nullopt, 0, 0));
  }
  graph.add_edge({1, 2, EdgeType::ContainsFile, std::nullopt, {}});
  graph.add_edge({2, 99, EdgeType::Calls, 0.5, {{"via", "import"}}});  // 99 names no node
  graph.add_edge({2, 3, EdgeType::Calls, 1.0, {}});
  graph.add_edge({2, 3, EdgeType::Imports, std::nullopt, {}});
  graph.add_edge({10, 2, EdgeType::Calls, std::nullopt, {}});
  graph.add_edge({9, 2, EdgeType::Calls, std::nullopt, {}});
  return graph;
}

// Throws so that a failed open ends the test with the store's own message.
GraphStore open_ok(const std::string& path) {
  auto store = GraphStore::open(path);
  if (!store) throw std::runtime_error(store.error().display());
  return std::move(store).value();
}

template <class T>
T value_of(Result<T> result) {
  if (!result) throw std::runtime_error(result.error().display());
  return std::move(result).value();
}

// Maps edges to the store's text keys, source:target:TYPE as the expected lists below spell out,
// so edge order can be compared as strings.
std::vector<std::string> keys_of(const std::vector<Edge>& edges) {
  std::vector<std::string> keys;
  for (const Edge& edge : edges) keys.push_back(edge_key(edge));
  return keys;
}

// dir_ is declared before db_path_ and members initialize in declaration order, so the temporary
// directory exists before the path is built from it.
class GraphStoreTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::string db_path_ = dir_.file("shop.db");
};

TEST_F(GraphStoreTest, OpeningANewPathCreatesAnEmptyDatabase) {
  {
    GraphStore store = open_ok(db_path_);
    EXPECT_EQ(value_of(store.node_count()), 0u);
    EXPECT_EQ(value_of(store.edge_count()), 0u);
    EXPECT_TRUE(value_of(store.all_nodes()).empty());
    EXPECT_TRUE(value_of(store.all_edges()).empty());
    EXPECT_EQ(value_of(store.get_node(1)), std::nullopt);
    EXPECT_TRUE(value_of(store.edges_from(1)).empty());
    EXPECT_EQ(value_of(store.get_file_hash("shop", "a.py")), std::nullopt);
    EXPECT_TRUE(value_of(store.file_hashes_of_project("shop")).empty());
  }
  // After the handle closes, only the database file remains in the directory and no journal beside
  // it.
  EXPECT_EQ(testing::directory_entries(dir_.path()), std::vector<std::string>{"shop.db"});

  // The nine tables, in creation order, each keyed by text without a rowid.
  RawDatabase raw(db_path_);
  sqlite3_stmt* statement = nullptr;
  // Ordering sqlite_master by rowid gives the tables in the order they were created.
  sqlite3_prepare_v2(raw.connection(),
                     "SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY rowid", -1,
                     &statement, nullptr);
  std::vector<std::string> tables;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    // Each table's creating SQL must contain WITHOUT ROWID.
    EXPECT_NE(
        std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1))).find("WITHOUT ROWID"),
        std::string::npos);
  }
  sqlite3_finalize(statement);
  EXPECT_EQ(tables,
            (std::vector<std::string>{"nodes", "node_by_id", "nodes_by_label", "nodes_by_file", "edges",
                                      "edges_by_source", "edges_by_target", "file_hashes", "projects"}));
}

// Each bad path must fail with a Store error and the exact message. Afterwards the directory, the
// folder and the notes file must be as before: no missing parent made, no file created, the text
// unchanged.
TEST_F(GraphStoreTest, OpenFailuresAreStoreErrorsAndLeaveThingsAsTheyWere) {
  const std::string not_a_database = dir_.file("notes.txt");
  const std::string text = "these are notes, not a database\n";
  std::ofstream(not_a_database) << text;
  std::filesystem::create_directory(dir_.file("folder"));

  struct Case {
    std::string path;
    std::string message;
  };
  // The empty path fails like a missing file. For the path with an embedded NUL, the final listing
  // shows shop.db was not created from it.
  const Case cases[] = {
      {dir_.file("missing/shop.db"), "I/O error: No such file or directory (os error 2)"},
      {dir_.file("folder"), "I/O error: Is a directory (os error 21)"},
      {not_a_database, "file is not a database"},
      {"", "I/O error: No such file or directory (os error 2)"},
      // The system would be handed "shop.db" alone.
      {dir_.file("shop.db") + std::string(1, '\0') + "x",
       "I/O error: No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    auto store = GraphStore::open(c.path);
    ASSERT_FALSE(store) << c.path;
    EXPECT_EQ(store.error().kind(), CoreErrorKind::Store);
    EXPECT_EQ(store.error().message(), c.message) << c.path;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.file("missing")));
  EXPECT_EQ(testing::directory_entries(dir_.path()), (std::vector<std::string>{"folder", "notes.txt"}));
  EXPECT_TRUE(std::filesystem::is_empty(dir_.file("folder")));
  std::ifstream reread(not_a_database);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reread), {}), text);
}

// Names that SQLite would otherwise read as an in-memory database or a URI still name files.
TEST_F(GraphStoreTest, RelativePathsAlwaysNameFiles) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  // Run from inside dir_, each name must create a file of exactly that name in the working
  // directory.
  for (const std::string name : {":memory:", "file:shop.db?mode=memory"}) {
    auto store = GraphStore::open(name);
    ASSERT_TRUE(store) << store.error().message();
  }
  std::filesystem::current_path(previous);
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / ":memory:"));
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "file:shop.db?mode=memory"));
}

TEST_F(GraphStoreTest, WrittenGraphReadsBack) {
  const CodeGraph graph = sample_graph();
  {
    GraphStore store = open_ok(db_path_);
    ASSERT_TRUE(store.write_graph(graph.nodes(), graph.edges()));
  }
  // Reopening shows the write was committed and outlives the handle that made it.
  GraphStore store = open_ok(db_path_);  // what was committed survives the handle
  // 12 nodes, and 6 edges including the one to the missing node 99.
  EXPECT_EQ(value_of(store.node_count()), 12u);
  EXPECT_EQ(value_of(store.edge_count()), 6u);

  std::vector<Node> by_name = graph.nodes();
  std::sort(by_name.begin(), by_name.end(),
            [](const Node& a, const Node& b) { return a.qualified_name < b.qualified_name; });
  // all_nodes comes back ordered by qualified name.
  EXPECT_EQ(value_of(store.all_nodes()), by_name);
  // "été" sorts last because its first byte, 0xC3, is above every ASCII byte when bytes compare
  // unsigned.
  EXPECT_EQ(by_name.back().qualified_name, "\xC3\xA9t\xC3\xA9");  // bytes compare unsigned

  // graph.nodes() is zero-based while ids start at 1, so index 1 is id 2.
  EXPECT_EQ(value_of(store.get_node(2)), graph.nodes()[1]);
  EXPECT_EQ(value_of(store.get_node(13)), std::nullopt);
  EXPECT_EQ(value_of(store.get_node_by_qualified_name("b.f")), graph.nodes()[3]);
  // Lookup by qualified name is exact: "b", a prefix of "b.f", finds nothing.
  EXPECT_EQ(value_of(store.get_node_by_qualified_name("b")), std::nullopt);

  // all_edges is in key order. "10:2:CALLS" comes before "1:2:CONTAINS_FILE" because '0' sorts
  // below ':', and "2:3" comes before "2:99".
  EXPECT_EQ(keys_of(value_of(store.all_edges())),
            (std::vector<std::string>{"10:2:CALLS", "1:2:CONTAINS_FILE", "2:3:CALLS", "2:3:IMPORTS",
                                      "2:99:CALLS", "9:2:CALLS"}));
  // Graph order, not key order; the edge to the missing node 99 is kept.
  const std::vector<Edge> from_a_f = value_of(store.edges_from(2));
  EXPECT_EQ(keys_of(from_a_f), (std::vector<std::string>{"2:99:CALLS", "2:3:CALLS", "2:3:IMPORTS"}));
  // The first edge from node 2 equals the graph's second edge, so its weight and its "via"
  // property come back intact.
  EXPECT_EQ(from_a_f[0], graph.edges()[1]);
  // Incoming edges also keep graph order: 1, then 10, then 9.
  EXPECT_EQ(keys_of(value_of(store.edges_to(2))),
            (std::vector<std::string>{"1:2:CONTAINS_FILE", "10:2:CALLS", "9:2:CALLS"}));
  // Node 99 has an incoming list though it is no node. It has no outgoing list, and nothing points
  // at the project node 1.
  EXPECT_EQ(keys_of(value_of(store.edges_to(99))), std::vector<std::string>{"2:99:CALLS"});
  EXPECT_TRUE(value_of(store.edges_from(99)).empty());
  EXPECT_TRUE(value_of(store.edges_to(1)).empty());
}

TEST_F(GraphStoreTest, IndexTablesHoldTheDocumentedEntries) {
  {
    GraphStore store = open_ok(db_path_);
    const CodeGraph sample = sample_graph();
    ASSERT_TRUE(store.write_graph(sample.nodes(), sample.edges()));
  }
  RawDatabase raw(db_path_);
  const auto decoded_lists = [&](const std::string& table) {
    std::vector<std::pair<std::string, std::vector<std::string>>> lists;
    for (auto& [key, value] : raw.entries(table)) lists.emplace_back(key, value_of(decode_text_list(value)));
    return lists;
  };
  using Lists = std::vector<std::pair<std::string, std::vector<std::string>>>;
  using Entries = std::vector<std::pair<std::string, std::string>>;

  // Ids are stored as decimal text keys, so they sort as text: 1, 10, 11, 12, then 2. Each value
  // is the node's qualified name.
  EXPECT_EQ(raw.entries("node_by_id"), (Entries{{"1", "shop"},
                                                {"10", "n10"},
                                                {"11", "n11"},
                                                {"12", "n12"},
                                                {"2", "a.f"},
                                                {"3", "a.g"},
                                                {"4", "b.f"},
                                                {"5", "\xC3\xA9t\xC3\xA9"},
                                                {"6", "n6"},
                                                {"7", "n7"},
                                                {"8", "n8"},
                                                {"9", "n9"}}));
  // The later of the two functions named f wins; the seven variables named n leave n12.
  EXPECT_EQ(raw.entries("nodes_by_label"), (Entries{{"Class::\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
                                                    {"Function::f", "b.f"},
                                                    {"Function::g", "a.g"},
                                                    {"Project::shop", "shop"},
                                                    {"Variable::n", "n12"}}));
  // Nodes without a file are listed nowhere.
  EXPECT_EQ(decoded_lists("nodes_by_file"),
            (Lists{{"a.py", {"a.f", "a.g"}}, {"b.py", {"b.f", "\xC3\xA9t\xC3\xA9"}}}));
  // Both edge index tables map an id to that node's edge keys in graph order. Ids with no edges on
  // that side have no row.
  EXPECT_EQ(decoded_lists("edges_by_source"), (Lists{{"1", {"1:2:CONTAINS_FILE"}},
                                                     {"10", {"10:2:CALLS"}},
                                                     {"2", {"2:99:CALLS", "2:3:CALLS", "2:3:IMPORTS"}},
                                                     {"9", {"9:2:CALLS"}}}));
  EXPECT_EQ(decoded_lists("edges_by_target"), (Lists{{"2", {"1:2:CONTAINS_FILE", "10:2:CALLS", "9:2:CALLS"}},
                                                     {"3", {"2:3:CALLS", "2:3:IMPORTS"}},
                                                     {"99", {"2:99:CALLS"}}}));
  // The first row of edges is 10:2:CALLS in text order, and its value is exactly the codec's
  // encode_edge bytes.
  EXPECT_EQ(raw.entries("edges")[0].second, encode_edge({10, 2, EdgeType::Calls, std::nullopt, {}}));
  // write_graph alone leaves the projects table empty.
  EXPECT_TRUE(raw.entries("projects").empty());

  sqlite3_stmt* statement = nullptr;
  // The query collects distinct key and value types over three tables. A single row means every
  // key is text and every value a blob.
  sqlite3_prepare_v2(
      raw.connection(),
      "SELECT DISTINCT typeof(key), typeof(value) FROM nodes UNION SELECT typeof(key), typeof(value) "
      "FROM node_by_id UNION SELECT typeof(key), typeof(value) FROM edges_by_source",
      -1, &statement, nullptr);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "text");
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)), "blob");
  EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
  sqlite3_finalize(statement);
}

// A graph and stamps written through open_unjournaled must give the same rows as a journaled
// write. The result must be an ordinary rollback-journal database that passes its integrity check
// and leaves no side file.
TEST_F(GraphStoreTest, UnjournaledWriteLeavesAnOrdinaryDatabaseWithTheSameRows) {
  const CodeGraph graph = sample_graph();
  const std::string journaled_path = dir_.file("journaled.db");
  {
    GraphStore store = open_ok(journaled_path);
    ASSERT_TRUE(store.write_graph(graph.nodes(), graph.edges()));
    ASSERT_TRUE(store.write_file_hashes("shop", {{"a.py", {1, 2}}}));
  }
  {
    auto store = GraphStore::open_unjournaled(db_path_);
    ASSERT_TRUE(store) << store.error().display();
    ASSERT_TRUE(store->write_graph(graph.nodes(), graph.edges()));
    ASSERT_TRUE(store->write_file_hashes("shop", {{"a.py", {1, 2}}}));
  }
  EXPECT_EQ(testing::directory_entries(dir_.path()), (std::vector<std::string>{"journaled.db", "shop.db"}));
  // Bytes 18 and 19 of the header: the file format versions, 1 for a rollback-journal database.
  std::ifstream file(db_path_, std::ios::binary);
  char header[20];
  ASSERT_TRUE(file.read(header, sizeof header));
  EXPECT_EQ(header[18], 1);
  EXPECT_EQ(header[19], 1);

  RawDatabase unjournaled(db_path_), journaled(journaled_path);
  // Returns the first column of the first row as text, or "no row" when the statement yields none.
  const auto answer = [](RawDatabase& raw, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(raw.connection(), sql, -1, &statement, nullptr);
    std::string text = sqlite3_step(statement) == SQLITE_ROW
                           ? reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))
                           : "no row";
    sqlite3_finalize(statement);
    return text;
  };
  EXPECT_EQ(answer(unjournaled, "PRAGMA journal_mode"), "delete");
  EXPECT_EQ(answer(unjournaled, "PRAGMA integrity_check"), "ok");
  for (const char* table : {"nodes", "node_by_id", "nodes_by_label", "nodes_by_file", "edges",
                            "edges_by_source", "edges_by_target", "file_hashes", "projects"}) {
    EXPECT_EQ(unjournaled.entries(table), journaled.entries(table)) << table;
  }
}

// Two nodes with one qualified name and two edges with one key: the later of each is the one
// stored.
TEST_F(GraphStoreTest, RepeatedKeysLeaveTheLaterRow) {
  const std::vector<Node> nodes = {Node::make(NodeLabel::Function, "f", "m.f", "a.py", 1, 2),
                                   Node::make(NodeLabel::Class, "f", "m.f", "b.py", 3, 4)};
  const std::vector<Edge> edges = {{1, 2, EdgeType::Calls, 0.5, {}}, {1, 2, EdgeType::Calls, 1.0, {}}};
  {
    GraphStore store = open_ok(db_path_);
    ASSERT_TRUE(store.write_graph(nodes, edges));
  }
  GraphStore store = open_ok(db_path_);
  EXPECT_EQ(value_of(store.all_nodes()), std::vector<Node>{nodes[1]});
  EXPECT_EQ(value_of(store.all_edges()), std::vector<Edge>{edges[1]});
  // The source list keeps the key once per written edge, and each entry finds the one stored row.
  // So edges_from(1) gives the later edge twice.
  EXPECT_EQ(value_of(store.edges_from(1)), (std::vector<Edge>{edges[1], edges[1]}));
}

TEST_F(GraphStoreTest, FileStampsAreKeptPerProject) {
  {
    GraphStore store = open_ok(db_path_);
    // Stamps are keyed by project and path together. "shopx" and "sho" test that a project's list
    // never takes rows from a name that starts with, or extends, its own.
    ASSERT_TRUE(store.write_file_hashes("shop", {{"src/b.py", {1700000000, 10}}, {"a.py", {0, 42}}}));
    ASSERT_TRUE(store.write_file_hashes("shopx", {{"a.py", {5, 5}}}));
    ASSERT_TRUE(store.write_file_hashes("sho", {{"p::a.py", {6, 6}}}));
    // An empty list removes none of the stamps already written for the project.
    ASSERT_TRUE(store.write_file_hashes("shop", {}));
  }
  {
    GraphStore store = open_ok(db_path_);
    EXPECT_EQ(value_of(store.get_file_hash("shop", "a.py")), (FileStamp{0, 42}));
    EXPECT_EQ(value_of(store.get_file_hash("shop", "src/b.py")), (FileStamp{1700000000, 10}));
    EXPECT_EQ(value_of(store.get_file_hash("shop", "c.py")), std::nullopt);
    EXPECT_EQ(value_of(store.get_file_hash("shopx", "a.py")), (FileStamp{5, 5}));
    using Stamps = std::vector<std::pair<std::string, FileStamp>>;
    EXPECT_EQ(value_of(store.file_hashes_of_project("shop")),
              (Stamps{{"a.py", {0, 42}}, {"src/b.py", {1700000000, 10}}}));
    EXPECT_EQ(value_of(store.file_hashes_of_project("sho")), (Stamps{{"p::a.py", {6, 6}}}));
    // "sh" is a prefix of every project here yet matches none of them.
    EXPECT_TRUE(value_of(store.file_hashes_of_project("sh")).empty());
  }

  RawDatabase raw(db_path_);
  // The combined key is project::path. "sho::p::a.py" sorts first because ':' is below 'p', and
  // its value is encode_file_stamp's bytes.
  EXPECT_EQ(raw.entries("file_hashes")[0],
            (std::pair<std::string, std::string>{"sho::p::a.py", encode_file_stamp({6, 6})}));
}

// A damaged value fails every read that decodes it, with the decoder's message; extra bytes after a
// value change nothing.
TEST_F(GraphStoreTest, DamagedValuesFailTheirReads) {
  {
    GraphStore store = open_ok(db_path_);
    const CodeGraph sample = sample_graph();
    ASSERT_TRUE(store.write_graph(sample.nodes(), sample.edges()));
  }
  const std::string b_f = encode_node(sample_graph().nodes()[3]);
  // Overwrites one row through a raw connection that closes before a fresh handle opens, so the
  // handle reads the damaged bytes.
  const auto damage_and_read = [&](const std::string& table, const std::string& key,
                                   const std::string& value) {
    {
      RawDatabase raw(db_path_);
      raw.set_value(table, key, value);
    }
    return open_ok(db_path_);
  };

  std::string label_12 = b_f;
  // With this one byte of b.f's encoding set to 12, every read that decodes that row fails with
  // the decoder's variant-range message.
  label_12[8] = 12;
  {
    GraphStore store = damage_and_read("nodes", "b.f", label_12);
    for (const auto& failure : {store.get_node(4).error(), store.get_node_by_qualified_name("b.f").error(),
                                store.all_nodes().error()}) {
      EXPECT_EQ(failure.kind(), CoreErrorKind::Store);
      EXPECT_NE(failure.display().find("variant index 0 <= i < 12"), std::string::npos) << failure.display();
    }
    // Only the damaged row fails; node 3 still reads.
    EXPECT_TRUE(store.get_node(3));  // the others still read
  }
  {
    // Dropping the last byte makes decoding run out of input, reported with an "io error: "
    // prefix.
    GraphStore store = damage_and_read("nodes", "b.f", b_f.substr(0, b_f.size() - 1));
    EXPECT_EQ(store.get_node_by_qualified_name("b.f").error().message().rfind("io error: ", 0), 0u);
  }
  {
    // Two extra bytes after a complete value are ignored, and the node reads back unchanged.
    GraphStore store = damage_and_read("nodes", "b.f", b_f + "\x01\x02");
    EXPECT_EQ(value_of(store.get_node_by_qualified_name("b.f")), sample_graph().nodes()[3]);
  }
  {
    std::string bad_type = encode_edge({2, 3, EdgeType::Calls, 1.0, {}});
    // All three edge reads that decode this row fail with the same message.
    bad_type[16] = 15;
    GraphStore store = damage_and_read("edges", "2:3:CALLS", bad_type);
    for (const auto& failure :
         {store.edges_from(2).error(), store.edges_to(3).error(), store.all_edges().error()}) {
      EXPECT_EQ(failure.message(), "invalid value: integer `15`, expected variant index 0 <= i < 15");
    }
  }
  {
    // A one-byte list cannot be decoded, so edges_from(9) fails with an end-of-file error.
    GraphStore store = damage_and_read("edges_by_source", "9", "\x05");
    EXPECT_EQ(store.edges_from(9).error().message(), "io error: unexpected end of file");
  }
}

// An index list naming a key that has no edge skips it.
TEST_F(GraphStoreTest, EdgeListsSkipKeysWithoutEdges) {
  {
    GraphStore store = open_ok(db_path_);
    const CodeGraph sample = sample_graph();
    ASSERT_TRUE(store.write_graph(sample.nodes(), sample.edges()));
  }
  {
    RawDatabase raw(db_path_);
    // Node 2's source list is rewritten with a key that has no edge. edges_from skips it and keeps
    // the others in the list's own order.
    raw.set_value("edges_by_source", "2", encode_text_list({"2:3:IMPORTS", "7:7:CALLS", "2:99:CALLS"}));
  }
  GraphStore store = open_ok(db_path_);
  EXPECT_EQ(keys_of(value_of(store.edges_from(2))), (std::vector<std::string>{"2:3:IMPORTS", "2:99:CALLS"}));
}

}  // namespace
}  // namespace veltra

namespace veltra {
namespace {

// The list reads of many ids in one go answer, id by id, what one lookup each answers: lists that
// are stored, damaged, missing, or stored under a blob key (which no lookup of a text finds), with
// the ids in key order (close together or far apart), in any other order, or repeated; and a visit
// that asks to stop ends the reads.
TEST_F(GraphStoreTest, ListReadsOfManyIdsAnswerAsOneLookupEach) {
  // A fixed seed, so the random graph and the shuffle are the same on every run.
  std::mt19937 random(5);
  {
    CodeGraph graph("p");
    // 120 nodes and 400 random edges among them, so most ids have lists on both sides.
    for (int index = 0; index < 120; ++index) {
      graph.add_node(Node::make(NodeLabel::Function, "f", "p::f" + std::to_string(index), "m.py", 1, 2));
    }
    std::uniform_int_distribution<uint64_t> pick(1, 120);
    for (int edge = 0; edge < 400; ++edge)
      graph.add_edge({pick(random), pick(random), EdgeType::Calls, {}, {}});
    GraphStore store = open_ok(db_path_);
    ASSERT_TRUE(store.write_graph(graph.nodes(), graph.edges()));
  }
  {
    RawDatabase raw(db_path_);
    // In both index tables, 13, 57 and 100 get an undecodable list. 2, 77 and 99 are deleted, then
    // 77 and 99 come back under blob keys.
    for (const char* table : {"edges_by_source", "edges_by_target"}) {
      for (const char* key : {"13", "57", "100"}) raw.set_value(table, key, "\x05");
      // "99" is the last key as text: its blob twin sorts right after it.
      ASSERT_EQ(raw.execute(std::string("DELETE FROM ") + table + " WHERE key IN ('2', '77', '99')"),
                SQLITE_OK);
      for (const char* key : {"77", "99"}) {
        ASSERT_EQ(
            raw.execute(std::string("INSERT INTO ") + table + " VALUES (CAST('" + key + "' AS BLOB), x'00')"),
            SQLITE_OK);
      }
    }
  }
  GraphStore store = open_ok(db_path_);

  // Ids 0 to 129: id 0 and 121 to 129 name no node, so their lists are missing.
  std::vector<uint64_t> every_id(130);
  std::iota(every_id.begin(), every_id.end(), uint64_t{0});
  std::vector<uint64_t> in_key_order = every_id;
  // Sorts by the ids' text keys, so 100 comes before 11.
  std::sort(in_key_order.begin(), in_key_order.end(),
            [](uint64_t a, uint64_t b) { return id_key(a) < id_key(b); });
  std::vector<uint64_t> far_apart;
  // Every 23rd id in key order, leaving wide gaps between neighbours.
  for (size_t index = 0; index < in_key_order.size(); index += 23) far_apart.push_back(in_key_order[index]);
  std::vector<uint64_t> shuffled = every_id;
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  // Repeats mixed with a missing id (300), damaged ones (13, 12 nearby), a deleted one (2) and
  // blob-keyed ones (77, 99).
  const std::vector<uint64_t> repeated = {3, 3, 30, 3, 300, 13, 13, 2, 77, 77, 99, 119, 12, 12, 99};

  // Renders each answer, errors included, as text, so the batched and single answers compare as
  // strings.
  const auto answer = [](const Result<std::vector<std::string>>& keys) {
    return keys ? ::testing::PrintToString(*keys) : "error: " + keys.error().display();
  };
  using Each = void (GraphStore::*)(std::span<const uint64_t>, const GraphStore::ListedKeysVisit&);
  using One = Result<std::vector<std::string>> (GraphStore::*)(uint64_t);
  const std::vector<std::tuple<const char*, Each, One>> kinds = {
      {"from", &GraphStore::edge_keys_from_each, &GraphStore::edge_keys_from},
      {"to", &GraphStore::edge_keys_to_each, &GraphStore::edge_keys_to}};
  for (const auto& [kind, each, one] : kinds) {
    for (const std::vector<uint64_t>& ids : {in_key_order, far_apart, shuffled, repeated}) {
      std::vector<std::string> expected, found;
      for (uint64_t id : ids) expected.push_back(answer((store.*one)(id)));
      (store.*each)(ids, [&](size_t position, Result<std::vector<std::string>>&& keys) {
        EXPECT_EQ(position, found.size());
        found.push_back(answer(keys));
        return true;
      });
      EXPECT_EQ(found, expected) << kind << ", ids " << ::testing::PrintToString(ids);
    }
    size_t visits = 0;
    (store.*each)(in_key_order, [&](size_t, Result<std::vector<std::string>>&&) { return ++visits < 4; });
    EXPECT_EQ(visits, 4u) << kind;
  }
  EXPECT_TRUE(store.edge_keys_from(57).error().message().find("unexpected end") != std::string::npos);
  // 99 exists only under a blob key, which a text lookup never finds, so it answers an empty list
  // rather than an error.
  EXPECT_EQ(value_of(store.edge_keys_from(99)), std::vector<std::string>{});
}

// The edge lookups of many keys in one go answer, key by key, what edges_named of that key alone
// answers: edges that are stored, damaged, missing, or stored under a blob key, keys that name no
// row (between rows, before the first, after the last), in key order (close together or far
// apart), in any other order, or repeated; and a visit that asks to stop ends the lookups.
TEST_F(GraphStoreTest, EdgeLookupsOfManyKeysAnswerAsOneLookupEach) {
  std::mt19937 random(7);
  {
    CodeGraph graph("p");
    for (int index = 0; index < 60; ++index) {
      graph.add_node(Node::make(NodeLabel::Function, "f", "p::f" + std::to_string(index), "m.py", 1, 2));
    }
    std::uniform_int_distribution<uint64_t> pick(1, 60);
    for (int edge = 0; edge < 300; ++edge) {
      // Types alternate, so two edges between the same pair of nodes can still have different
      // keys.
      graph.add_edge({pick(random), pick(random), edge % 2 == 0 ? EdgeType::Calls : EdgeType::Uses, {}, {}});
    }
    GraphStore store = open_ok(db_path_);
    ASSERT_TRUE(store.write_graph(graph.nodes(), graph.edges()));
  }
  std::vector<std::string> stored;
  {
    RawDatabase raw(db_path_);
    // stored keeps every edge key as written, before any damage is done.
    for (const auto& [key, value] : raw.entries("edges")) stored.push_back(key);
    // Values 3 to 7 leave a row alone, so about five rows in eight stay intact.
    std::uniform_int_distribution<int> fate(0, 7);  // 0: row removed, 1: value damaged, 2: key made a blob
    for (const auto& [key, value] : raw.entries("edges")) {
      const int chosen = fate(random);
      if (chosen == 1) raw.set_value("edges", key, value.substr(0, 5));
      if (chosen == 0 || chosen == 2) {
        ASSERT_EQ(raw.execute("DELETE FROM edges WHERE key = '" + key + "'"), SQLITE_OK);
      }
      if (chosen == 2) {
        ASSERT_EQ(raw.execute("INSERT INTO edges VALUES (CAST('" + key + "' AS BLOB), x'00')"), SQLITE_OK);
      }
    }
  }
  GraphStore store = open_ok(db_path_);

  std::vector<std::string> every_key = stored;
  // key + "0" sorts right after key, falls between two rows and names none.
  for (const std::string& key : stored) every_key.push_back(key + "0");  // between two rows
  using std::string_literals::operator""s;
  // Keys that name no stored row. The s literals keep the full bytes, including the empty key and
  // the trailing NUL of the last one.
  for (std::string key : {""s, "0"s, "0:1:CALLS"s, "99999:1:CALLS"s, "\xff"s, "1:2:CALLS\0"s})
    every_key.push_back(key);
  std::vector<std::string> in_key_order = every_key;
  std::sort(in_key_order.begin(), in_key_order.end());
  std::vector<std::string> far_apart;
  for (size_t index = 0; index < in_key_order.size(); index += 37) far_apart.push_back(in_key_order[index]);
  std::vector<std::string> shuffled = every_key;
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  std::vector<std::string> repeated;
  for (size_t index = 0; index < 40; ++index) {
    // index / 3 * 5 repeats each chosen position three times, stepping by 5. For index 0 to 2 it
    // is position 0, for 3 to 5 it is position 5. Every seventh index also adds
    // in_key_order[index].
    repeated.push_back(in_key_order[index / 3 * 5]);
    if (index % 7 == 0) repeated.push_back(in_key_order[index]);
  }

  const auto described = [](const Result<std::vector<Edge>>& edges) {
    if (!edges) return "error: " + edges.error().display();
    std::string text;
    for (const Edge& edge : *edges) {
      text += std::to_string(edge.source_id) + "->" + std::to_string(edge.target_id) + " " +
              std::string(edge_store_name(edge.edge_type)) + ";";
    }
    return text;
  };
  for (const std::vector<std::string>& keys : {in_key_order, far_apart, shuffled, repeated}) {
    std::vector<std::string_view> views(keys.begin(), keys.end());
    std::vector<std::string> expected, found;
    for (const std::string& key : keys) expected.push_back(described(store.edges_named({key})));
    // The batch answers an optional edge per key. It is turned into zero or one edges, so it
    // compares with edges_named's vector for that key alone.
    store.edge_named_each(views, [&](size_t position, Result<std::optional<Edge>>&& edge) {
      EXPECT_EQ(position, found.size());
      if (!edge) {
        found.push_back(described(std::move(edge).error()));
      } else {
        found.push_back(described(*edge ? std::vector<Edge>{**edge} : std::vector<Edge>{}));
      }
      return true;
    });
    EXPECT_EQ(found, expected) << ::testing::PrintToString(keys);
  }
  // Every kind of answer was met.
  std::vector<std::string> answers;
  // Checks that the damage produced errors, empty answers and found edges, so the comparison above
  // met each kind.
  for (const std::string& key : in_key_order) answers.push_back(described(store.edges_named({key})));
  EXPECT_TRUE(std::any_of(answers.begin(), answers.end(), [](auto& a) { return a.starts_with("error"); }));
  EXPECT_TRUE(std::any_of(answers.begin(), answers.end(), [](auto& a) { return a.empty(); }));
  EXPECT_TRUE(std::any_of(answers.begin(), answers.end(), [](auto& a) { return a.ends_with(";"); }));

  size_t visits = 0;
  const std::vector<std::string_view> views(in_key_order.begin(), in_key_order.end());
  // The visit returns false on its fourth call, which must end the lookups after four visits.
  store.edge_named_each(views, [&](size_t, Result<std::optional<Edge>>&&) { return ++visits < 4; });
  EXPECT_EQ(visits, 4u);
}

}  // namespace
}  // namespace veltra
