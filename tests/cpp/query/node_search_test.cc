#include "query/node_search.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>

#include "query/query_test_support.h"
#include "store/store_test_support.h"

namespace veltra {
namespace {

using testing::GraphBuilder;
using testing::qualified_names;
using testing::TempDir;

// A graph with names that exercise every filter. Degrees (outgoing + incoming, every edge type):
// project 1, users.py 1, get_user 3, UserModel 1, main 1, maintain 1, Main 1, route 1, selfish 2,
// everything else 0.
class NodeSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GraphBuilder graph;
    const uint64_t project = graph.add(NodeLabel::Project, "p", "p");
    const uint64_t file =
        graph.add(NodeLabel::File, "users.py", "p::app/users.py::__file__", "/repo/app/users.py");
    const uint64_t get_user =
        graph.add(NodeLabel::Function, "get_user", "p::app/users.py::get_user", "app/users.py");
    const uint64_t user_model =
        graph.add(NodeLabel::Class, "UserModel", "p::app/users.py::UserModel", "app/users.py");
    const uint64_t main = graph.add(NodeLabel::Function, "main", "p::app/users.py::main", "app/users.py");
    graph.add(NodeLabel::Method, "__init__", "p::app/users.py::UserModel.__init__", "app/users.py");
    graph.add(NodeLabel::Function, "test_login", "p::tests/t.py::test_login", "tests/t.py");
    graph.add(NodeLabel::Class, "TestLogin", "p::tests/t.py::TestLogin", "tests/t.py");
    graph.add(NodeLabel::Class, "Test", "p::tests/t.py::Test", "tests/t.py");
    const uint64_t maintain = graph.add(NodeLabel::Function, "maintain", "p::app/m.py::maintain", "app/m.py");
    const uint64_t capital_main = graph.add(NodeLabel::Function, "Main", "p::app/m.py::Main", "app/m.py");
    graph.add(NodeLabel::Function, "__main__", "p::app/m.py::__main__", "app/m.py");
    graph.add(NodeLabel::Function, "TEST_x", "p::app/m.py::TEST_x", "app/m.py");
    graph.add(NodeLabel::Function, "\xC3\x84rger", "p::app/m.py::\xC3\x84rger", "app/m.py");  // "Ärger"
    graph.add(NodeLabel::Function, "v\xD9\xA3", "p::app/m.py::v\xD9\xA3", "app/m.py");  // Arabic-Indic 3
    const uint64_t selfish = graph.add(NodeLabel::Function, "selfish", "p::app/m.py::selfish", "app/m.py");
    const uint64_t route = graph.add(NodeLabel::Route, "/users", "route:GET:/users");
    graph.link(project, file, EdgeType::ContainsFile);
    graph.link(get_user, user_model, EdgeType::Calls);
    graph.link(main, get_user, EdgeType::Calls);
    graph.link(route, get_user, EdgeType::Handles);
    graph.link(selfish, selfish, EdgeType::Calls);
    graph.link(maintain, capital_main, EdgeType::Uses);
    store_.emplace(testing::stored(graph.graph(), scratch_.file("graph.db")));
  }

  std::vector<std::string> search(const SearchParams& params) {
    Result<std::vector<Node>> found = search_nodes(*store_, params);
    EXPECT_TRUE(found.ok());
    return found.ok() ? qualified_names(found.value()) : std::vector<std::string>{};
  }

  TempDir scratch_;
  std::optional<GraphStore> store_;
};

SearchParams with_query(std::string query) {
  SearchParams params;
  params.query = std::move(query);
  return params;
}

TEST_F(NodeSearchTest, FiltersKeepExactlyTheExpectedNodes) {
  struct Case {
    const char* what;
    SearchParams params;
    std::vector<std::string> expected;  // in any order; the result must be in qualified-name order
  };
  const auto params = [](auto&& adjust) {
    SearchParams params;
    adjust(params);
    return params;
  };
  const std::vector<std::string> all_functions = {"p::app/users.py::get_user", "p::app/users.py::main",
                                                  "p::tests/t.py::test_login", "p::app/m.py::maintain",
                                                  "p::app/m.py::Main",         "p::app/m.py::__main__",
                                                  "p::app/m.py::TEST_x",       "p::app/m.py::\xC3\x84rger",
                                                  "p::app/m.py::v\xD9\xA3",    "p::app/m.py::selfish"};
  const std::vector<Case> cases = {
      {"upper-case query against name and qualified name",
       with_query("USER"),
       {"p::app/users.py::__file__", "p::app/users.py::get_user", "p::app/users.py::UserModel",
        "p::app/users.py::main", "p::app/users.py::UserModel.__init__", "route:GET:/users"}},
      {"a space is part of the query", with_query("get user"), {}},
      {"non-ASCII names fold too", with_query("\xC3\xA4RGER"), {"p::app/m.py::\xC3\x84rger"}},
      {"label", params([](SearchParams& p) { p.label = NodeLabel::Function; }), all_functions},
      {"name pattern matches the name only", params([](SearchParams& p) { p.name_pattern = "app"; }), {}},
      {"name pattern is unanchored and case-sensitive",
       params([](SearchParams& p) { p.name_pattern = "^test"; }),
       {"p::tests/t.py::test_login"}},
      {"invalid pattern disables the filter", params([](SearchParams& p) {
         p.label = NodeLabel::Function;
         p.name_pattern = "(";
       }),
       all_functions},
      {"look-behind is rejected and disables the filter", params([](SearchParams& p) {
         p.label = NodeLabel::Function;
         p.name_pattern = "(?<=a)b";
       }),
       all_functions},
      {"named group",
       params([](SearchParams& p) { p.name_pattern = "(?<head>^get)_"; }),
       {"p::app/users.py::get_user"}},
      {"\\d is Unicode-aware",
       params([](SearchParams& p) { p.name_pattern = "^v\\d$"; }),
       {"p::app/m.py::v\xD9\xA3"}},
      {"\\w is Unicode-aware",
       params([](SearchParams& p) { p.name_pattern = "^\\wrger$"; }),
       {"p::app/m.py::\xC3\x84rger"}},
      {"entry points",
       params([](SearchParams& p) {
         p.label = NodeLabel::Function;
         p.exclude_entry_points = true;
       }),
       {"p::app/users.py::get_user", "p::app/m.py::maintain", "p::app/m.py::Main", "p::app/m.py::TEST_x",
        "p::app/m.py::\xC3\x84rger", "p::app/m.py::v\xD9\xA3", "p::app/m.py::selfish"}},
      {"entry points: classes named Test*",
       params([](SearchParams& p) {
         p.exclude_entry_points = true;
         p.label = NodeLabel::Class;
       }),
       {"p::app/users.py::UserModel"}},
      {"entry points: every route",
       params([](SearchParams& p) {
         p.exclude_entry_points = true;
         p.label = NodeLabel::Route;
       }),
       {}},
      {"entry-point exclusion false has no effect",
       params([](SearchParams& p) {
         p.query = "login";
         p.exclude_entry_points = false;
       }),
       {"p::tests/t.py::test_login", "p::tests/t.py::TestLogin"}},
      {"max_degree 0 keeps nodes without edges",
       params([](SearchParams& p) {
         p.max_degree = 0;
         p.query = "app/m.py";
       }),
       {"p::app/m.py::__main__", "p::app/m.py::TEST_x", "p::app/m.py::\xC3\x84rger",
        "p::app/m.py::v\xD9\xA3"}},
      {"max_degree counts both directions, every type, a self-loop twice",
       params([](SearchParams& p) {
         p.max_degree = 1;
         p.query = "p::app/";
       }),
       {"p::app/users.py::__file__", "p::app/users.py::UserModel", "p::app/users.py::main",
        "p::app/users.py::UserModel.__init__", "p::app/m.py::maintain", "p::app/m.py::Main",
        "p::app/m.py::__main__", "p::app/m.py::TEST_x", "p::app/m.py::\xC3\x84rger",
        "p::app/m.py::v\xD9\xA3"}},
      {"relationship keeps callers and callees",
       params([](SearchParams& p) { p.relationship = "CALLS"; }),
       {"p::app/users.py::get_user", "p::app/users.py::UserModel", "p::app/users.py::main",
        "p::app/m.py::selfish"}},
      {"relationship by store name only", params([](SearchParams& p) { p.relationship = "Calls"; }), {}},
      {"relationship lower case", params([](SearchParams& p) { p.relationship = "calls"; }), {}},
      {"relationship HANDLES",
       params([](SearchParams& p) { p.relationship = "HANDLES"; }),
       {"p::app/users.py::get_user", "route:GET:/users"}},
      {"limit 0", params([](SearchParams& p) { p.limit = 0; }), {}},
      {"limit counts final results",
       params([](SearchParams& p) {
         p.relationship = "CALLS";
         p.limit = 2;
       }),
       {"p::app/m.py::selfish", "p::app/users.py::UserModel"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected = c.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(search(c.params), expected) << c.what;
  }
}

TEST(NodeSearchLimitTest, DefaultLimitIsTheFirstFiftyByQualifiedName) {
  TempDir scratch;
  GraphBuilder graph;
  // Added in reverse so that id order and qualified-name order differ.
  for (int index = 59; index >= 0; --index) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02d", index);
    graph.function(name);
  }
  GraphStore store = testing::stored(graph.graph(), scratch.file("limit.db"));

  Result<std::vector<Node>> first = search_nodes(store, with_query(""));
  ASSERT_TRUE(first.ok());
  ASSERT_EQ(first->size(), 50u);
  EXPECT_EQ(first->front().qualified_name, "p::m.py::f00");
  EXPECT_EQ(first->back().qualified_name, "p::m.py::f49");
  EXPECT_TRUE(std::is_sorted(first->begin(), first->end(), [](const Node& a, const Node& b) {
    return a.qualified_name < b.qualified_name;
  }));

  SearchParams unbounded = with_query("F");
  unbounded.limit = 1000;
  Result<std::vector<Node>> all = search_nodes(store, unbounded);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->size(), 60u);
}

TEST(NodeSearchLimitTest, EmptyDatabaseGivesNoNodes) {
  TempDir scratch;
  Result<GraphStore> store = GraphStore::open(scratch.file("empty.db"));
  ASSERT_TRUE(store.ok());
  Result<std::vector<Node>> found = search_nodes(*store, with_query(""));
  ASSERT_TRUE(found.ok());
  EXPECT_TRUE(found->empty());
}

// a -> b (CALLS, its value damaged), c -> a (USES). A list holding the damaged edge fails to read
// and counts as no edges: a keeps only its incoming edge, b has none, and no node touches CALLS.
TEST(NodeSearchEdgesTest, AListWithADamagedEdgeCountsAsNoEdgesAndEachListIsReadOnce) {
  TempDir scratch;
  GraphBuilder graph;
  const uint64_t a = graph.function("a"), b = graph.function("b"), c = graph.function("c");
  graph.link(a, b);
  graph.link(c, a, EdgeType::Uses);
  const std::string path = scratch.file("damaged.db");
  { GraphStore store = testing::stored(graph.graph(), path); }
  {
    testing::RawDatabase raw(path);
    for (auto [key, value] : raw.entries("edges")) {
      if (key != "1:2:CALLS") continue;
      value.resize(20);  // cut inside the edge type
      raw.set_value("edges", key, value);
    }
  }
  Result<GraphStore> store = GraphStore::open(path);
  ASSERT_TRUE(store.ok());
  ASSERT_FALSE(store->edges_from(a).ok());
  ASSERT_FALSE(store->edges_to(b).ok());

  const auto search = [&](auto&& adjust) {
    SearchParams params;
    adjust(params);
    testing::CountingReads reads(*store);
    Result<std::vector<Node>> found = search_nodes(reads, params);
    EXPECT_TRUE(found.ok());
    EXPECT_EQ(reads.repeated(), std::vector<std::string>{});
    return std::make_pair(found.ok() ? qualified_names(found.value()) : std::vector<std::string>{},
                          reads.counts());
  };
  using Names = std::vector<std::string>;
  // Both filters share one read of each list; a node's incoming list is read only when its outgoing
  // edges leave the answer open; the limit stops the reads at the last node kept.
  using Reads = std::map<std::string, int>;
  struct Case {
    const char* what;
    std::optional<uint32_t> max_degree;
    std::optional<std::string> relationship;
    std::optional<uint32_t> limit;
    Names expected;
    Reads reads;
  };
  const Reads every_list = {{"all", 1},  {"from 1", 1}, {"from 2", 1}, {"from 3", 1},
                            {"to 1", 1}, {"to 2", 1},   {"to 3", 1}};
  const std::vector<Case> cases = {
      {"degree", 1, {}, {}, {"p::m.py::a", "p::m.py::b", "p::m.py::c"}, every_list},
      {"no node touches CALLS", {}, "CALLS", {}, {}, every_list},
      {"both filters", 1, "USES", {}, {"p::m.py::a", "p::m.py::c"}, every_list},
      {"c is over the degree limit by its outgoing edge alone",
       0,
       {},
       {},
       {"p::m.py::b"},
       {{"all", 1}, {"from 1", 1}, {"from 2", 1}, {"from 3", 1}, {"to 1", 1}, {"to 2", 1}}},
      {"c touches USES by its outgoing edge alone",
       {},
       "USES",
       {},
       {"p::m.py::a", "p::m.py::c"},
       {{"all", 1}, {"from 1", 1}, {"from 2", 1}, {"from 3", 1}, {"to 1", 1}, {"to 2", 1}}},
      {"the limit", 1, {}, 1, {"p::m.py::a"}, {{"all", 1}, {"from 1", 1}, {"to 1", 1}}},
  };
  for (const Case& c : cases) {
    const auto [found, reads] = search([&](SearchParams& p) {
      p.max_degree = c.max_degree;
      p.relationship = c.relationship;
      p.limit = c.limit;
    });
    EXPECT_EQ(found, c.expected) << c.what;
    EXPECT_EQ(reads, c.reads) << c.what;
  }
}

}  // namespace
}  // namespace veltra

namespace veltra {
namespace {

// Removes about one in `one_in` edge rows and cuts about as many values short (inside the edge).
void damage_edge_rows(testing::RawDatabase& raw, std::mt19937& random, int one_in) {
  std::uniform_int_distribution<int> fate(0, one_in - 1);  // 0: row removed, 1: value damaged
  for (auto [key, value] : raw.entries("edges")) {
    const int chosen = fate(random);
    if (chosen == 0) raw.execute("DELETE FROM edges WHERE key = '" + key + "'");
    if (chosen == 1) raw.set_value("edges", key, value.substr(0, 20));
  }
}

// Random graphs whose edges table lost some rows and holds some damaged values: for every limit,
// the degree filter keeps exactly the nodes whose outgoing plus incoming edges, as edges_from and
// edges_to read them (a failed read counting as none), are within it, whether or not its lists hold
// more keys than the limit.
TEST(NodeSearchEdgesTest, TheDegreeFilterCountsTheEdgesTheListsReadOnDamagedStores) {
  TempDir scratch;
  std::mt19937 random(11);
  constexpr int kNodes = 7;
  for (int round = 0; round < 8; ++round) {
    GraphBuilder graph;
    for (int index = 0; index < kNodes; ++index) graph.function(testing::numbered("n", index));
    std::uniform_int_distribution<uint64_t> pick(1, kNodes);
    for (int edge = 0; edge < 16; ++edge) graph.link(pick(random), pick(random));
    const std::string path = scratch.file(testing::numbered("r", round) + ".db");
    { GraphStore store = testing::stored(graph.graph(), path); }
    {
      testing::RawDatabase raw(path);
      damage_edge_rows(raw, random, 6);
    }
    Result<GraphStore> store = GraphStore::open(path);
    ASSERT_TRUE(store.ok());
    auto all = store->all_nodes();
    ASSERT_TRUE(all.ok());
    const auto degree = [&](uint64_t id) {
      auto from = store->edges_from(id);
      auto to = store->edges_to(id);
      return (from.ok() ? from->size() : 0) + (to.ok() ? to->size() : 0);
    };
    for (uint32_t limit = 0; limit <= 6; ++limit) {
      std::vector<std::string> expected;
      for (const Node& node : *all) {
        if (degree(node.id) <= limit) expected.push_back(node.qualified_name);
      }
      SearchParams params;
      params.max_degree = limit;
      params.limit = 1000;
      Result<std::vector<Node>> found = search_nodes(*store, params);
      ASSERT_TRUE(found.ok());
      EXPECT_EQ(qualified_names(*found), expected) << "round " << round << ", limit " << limit;
    }
  }
}

}  // namespace
}  // namespace veltra

namespace veltra {
namespace {

// Ninety functions whose ids, decimal key texts and qualified names (f100 to f189, made in shuffled
// order) sort three different ways, 300 edges of the types `type_of` gives by position (every
// fourth from one of a few busy nodes, so that some lists hold more keys than the smaller limits),
// stored at `path` and then damaged: about a tenth of the edge rows removed and a tenth cut short,
// and with `damage_lists` about a tenth of the list values cut in half.
void write_damaged_random_graph(const std::string& path, std::mt19937& random, EdgeType (*type_of)(int),
                                bool damage_lists) {
  constexpr int kNodes = 90;
  GraphBuilder graph;
  std::vector<int> numbers(kNodes);
  std::iota(numbers.begin(), numbers.end(), 0);
  std::shuffle(numbers.begin(), numbers.end(), random);
  for (int number : numbers) graph.function(testing::numbered("f", 100 + number));
  std::uniform_int_distribution<uint64_t> pick(1, kNodes);
  for (int edge = 0; edge < 300; ++edge) {
    const uint64_t source = edge % 4 == 0 ? 1 + edge % 7 : pick(random);
    graph.link(source, pick(random), type_of(edge));
  }
  { GraphStore store = testing::stored(graph.graph(), path); }
  testing::RawDatabase raw(path);
  damage_edge_rows(raw, random, 10);
  if (!damage_lists) return;
  std::uniform_int_distribution<int> fate(0, 9);
  for (const char* table : {"edges_by_source", "edges_by_target"}) {
    for (auto [key, value] : raw.entries(table)) {
      if (fate(random) == 0) raw.set_value(table, key, value.substr(0, value.size() / 2));
    }
  }
}

// The degree filter judges its candidates a chunk at a time and reads their lists in key order. On
// a damaged random graph whose ids, decimal key texts and qualified names sort three different
// ways, every chunking, degree limit and result limit gives the answer and exactly the list reads
// of judging the candidates one at a time, as edges_from and edges_to read them: a node's outgoing
// list always, its incoming list unless its outgoing edges alone exceed the degree limit, and no
// list of a candidate after the result limit is reached.
TEST(NodeSearchEdgesTest, ChunkedDegreeSearchMatchesJudgingOneNodeAtATime) {
  TempDir scratch;
  std::mt19937 random(29);
  const std::string path = scratch.file("chunks.db");
  write_damaged_random_graph(
      path, random, [](int edge) { return edge % 3 == 0 ? EdgeType::Uses : EdgeType::Calls; }, false);
  Result<GraphStore> store = GraphStore::open(path);
  ASSERT_TRUE(store.ok());
  Result<std::vector<Node>> all = store->all_nodes();
  ASSERT_TRUE(all.ok());
  const auto edge_count = [](Result<std::vector<Edge>> edges) { return edges.ok() ? edges->size() : 0; };
  const std::string pattern = "[02468]$";  // the candidates: names ending in an even digit

  const std::vector<DegreeChunking> chunkings = {
      {1, size_t{1} << 20}, {2, 0}, {5, 40}, {64, size_t{1} << 20}, DegreeChunking{}};
  for (const uint32_t max_degree : {0u, 1u, 3u, 6u, 9u, 14u, 1000u}) {
    for (const uint32_t limit : {1u, 3u, 7u, 20u, 1000u}) {
      std::vector<std::string> expected;
      std::map<std::string, int> expected_reads = {{"all", 1}};
      for (const Node& node : *all) {
        if (expected.size() >= limit) break;
        if (!RE2::PartialMatch(node.name, pattern)) continue;
        const size_t outgoing = edge_count(store->edges_from(node.id));
        expected_reads[testing::numbered("from ", node.id)] = 1;
        if (outgoing > max_degree) continue;
        expected_reads[testing::numbered("to ", node.id)] = 1;
        if (outgoing + edge_count(store->edges_to(node.id)) <= max_degree)
          expected.push_back(node.qualified_name);
      }
      for (const DegreeChunking& chunking : chunkings) {
        const std::string what = "max_degree " + std::to_string(max_degree) + ", limit " +
                                 std::to_string(limit) + ", chunks of " + std::to_string(chunking.nodes) +
                                 " and " + std::to_string(chunking.kept_key_bytes) + " bytes";
        SearchParams params;
        params.name_pattern = pattern;
        params.max_degree = max_degree;
        params.limit = limit;
        testing::CountingReads reads(*store);
        Result<std::vector<Node>> found = search_nodes(reads, params, chunking);
        ASSERT_TRUE(found.ok()) << what;
        EXPECT_EQ(qualified_names(*found), expected) << what;
        EXPECT_EQ(reads.counts(), expected_reads) << what;
      }
    }
  }
}

}  // namespace
}  // namespace veltra

namespace veltra {
namespace {

// The relationship filter, alone and with a degree limit, judges its candidates a chunk at a time,
// reads their lists in key order and looks the lists' edges up together in key order. On a damaged
// random graph (edges removed or damaged, lists damaged) whose ids, decimal key texts and qualified
// names sort three different ways, every chunking, edge type, degree limit and result limit gives the
// answer and exactly the list reads of judging the candidates one at a time, as edges_from and
// edges_to read them: a node's outgoing list always, its incoming list unless its outgoing edges
// settle it (over the degree limit, or touching the type with no degree limit), and no list of a
// candidate after the result limit is reached.
TEST(NodeSearchEdgesTest, ChunkedRelationshipSearchMatchesJudgingOneNodeAtATime) {
  TempDir scratch;
  std::mt19937 random(31);
  const std::string path = scratch.file("relationship.db");
  write_damaged_random_graph(
      path, random,
      [](int edge) {
        return edge % 3 == 0 ? EdgeType::Uses : edge % 5 == 0 ? EdgeType::Imports : EdgeType::Calls;
      },
      true);
  Result<GraphStore> store = GraphStore::open(path);
  ASSERT_TRUE(store.ok());
  Result<std::vector<Node>> all = store->all_nodes();
  ASSERT_TRUE(all.ok());
  const auto edges_or_none = [](Result<std::vector<Edge>> edges) {
    return edges.ok() ? std::move(edges).value() : std::vector<Edge>{};
  };
  const std::string pattern = "[02468]$";  // the candidates: names ending in an even digit

  const std::vector<DegreeChunking> chunkings = {
      {1, 0, size_t{1} << 20}, {2, 0, 0}, {5, 40, 300}, {64, size_t{1} << 20, 2000}, DegreeChunking{}};
  for (const EdgeType wanted : {EdgeType::Calls, EdgeType::Uses}) {
    const auto touches = [&](const std::vector<Edge>& edges) {
      return std::any_of(edges.begin(), edges.end(),
                         [&](const Edge& edge) { return edge.edge_type == wanted; });
    };
    for (const std::optional<uint32_t> max_degree :
         std::vector<std::optional<uint32_t>>{{}, 0, 2, 5, 9, 1000}) {
      for (const uint32_t limit : {1u, 3u, 7u, 20u, 1000u}) {
        std::vector<std::string> expected;
        std::map<std::string, int> expected_reads = {{"all", 1}};
        for (const Node& node : *all) {
          if (expected.size() >= limit) break;
          if (!RE2::PartialMatch(node.name, pattern)) continue;
          const std::vector<Edge> outgoing = edges_or_none(store->edges_from(node.id));
          expected_reads[testing::numbered("from ", node.id)] = 1;
          if (max_degree && outgoing.size() > *max_degree) continue;
          if (touches(outgoing) && !max_degree) {
            expected.push_back(node.qualified_name);
            continue;
          }
          expected_reads[testing::numbered("to ", node.id)] = 1;
          const std::vector<Edge> incoming = edges_or_none(store->edges_to(node.id));
          if (max_degree && outgoing.size() + incoming.size() > *max_degree) continue;
          if (touches(outgoing) || touches(incoming)) expected.push_back(node.qualified_name);
        }
        for (const DegreeChunking& chunking : chunkings) {
          const std::string what = std::string(edge_store_name(wanted)) + ", max_degree " +
                                   (max_degree ? std::to_string(*max_degree) : "none") + ", limit " +
                                   std::to_string(limit) + ", chunks of " + std::to_string(chunking.nodes) +
                                   " and " + std::to_string(chunking.edge_key_bytes) + " bytes";
          SearchParams params;
          params.name_pattern = pattern;
          params.relationship = std::string(edge_store_name(wanted));
          params.max_degree = max_degree;
          params.limit = limit;
          testing::CountingReads reads(*store);
          Result<std::vector<Node>> found = search_nodes(reads, params, chunking);
          ASSERT_TRUE(found.ok()) << what;
          EXPECT_EQ(qualified_names(*found), expected) << what;
          EXPECT_EQ(reads.counts(), expected_reads) << what;
        }
        if (limit == 1000u && max_degree != 0u) {
          EXPECT_FALSE(expected.empty());  // a node touching the type has a degree of at least 1
        }
      }
    }
  }
}

}  // namespace
}  // namespace veltra
