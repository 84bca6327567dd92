/*
 * Checks the graph walks: trace_path's shortest outgoing path, trace_fan's breadth-first fan,
 * trace_typed's walk limited by edge types and entry count, resolve_function_name's choice among
 * names, and node bodies from read_body_lines and trace_fan_with_body. Graphs are built with
 * GraphBuilder, whose ids run 1, 2, 3, ... in add order, and results are compared as describe()
 * strings that spell out those ids. trace_path is checked against a plain search that copies
 * paths, every walk runs through CountingReads to forbid repeated reads, and damaged databases
 * show which walks fail.
 */
#include "query/traversal.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <unordered_set>

#include "query/query_test_support.h"
#include "store/store_test_support.h"

namespace veltra {
namespace {

using testing::GraphBuilder;
using testing::TempDir;

// "qualified name@depth<-source" for each entry (no edge: "qualified name@0").
std::vector<std::string> describe(const std::vector<FanEntry>& entries) {
  // Each line also ends with ">target", so "p::m.py::b@1<-1>2" is b at depth 1, reached by the
  // edge from id 1 to id 2.
  std::vector<std::string> lines;
  for (const FanEntry& entry : entries) {
    std::string line = entry.node.qualified_name + testing::numbered("@", entry.depth);
    if (entry.edge)
      line += testing::numbered("<-", entry.edge->source_id) + testing::numbered(">", entry.edge->target_id);
    lines.push_back(line);
  }
  return lines;
}

// A failed walk records a test failure and describes as the single line "<error>", so it never
// equals an expected list.
std::vector<std::string> describe(const Result<std::vector<FanEntry>>& entries) {
  EXPECT_TRUE(entries.ok());
  return entries.ok() ? describe(entries.value()) : std::vector<std::string>{"<error>"};
}

using Lines = std::vector<std::string>;

TEST(TracePathTest, ShortestPathWithinTheDepthLimit) {
  TempDir scratch;
  GraphBuilder graph;
  const uint64_t a = graph.function("a"), b = graph.function("b"), c = graph.function("c"),
                 d = graph.function("d");
  graph.link(a, b);
  graph.link(b, c);
  graph.link(c, d);
  GraphStore store = testing::stored(graph.graph(), scratch.file("g.db"));

  // a, b, c, d are ids 1 to 4; the path needs three edges, so a limit of 2 finds nothing, and a
  // limit of 0 does not even reach the direct neighbour b.
  const Lines chain = {"p::m.py::a@0", "p::m.py::b@1<-1>2", "p::m.py::c@2<-2>3", "p::m.py::d@3<-3>4"};
  EXPECT_EQ(describe(trace_path(store, "p::m.py::a", "p::m.py::d", 3)), chain);
  EXPECT_EQ(describe(trace_path(store, "p::m.py::a", "p::m.py::d", 2)), Lines{});
  EXPECT_EQ(describe(trace_path(store, "p::m.py::a", "p::m.py::b", 0)), Lines{});
  EXPECT_EQ(describe(trace_path(store, "p::m.py::a", "p::m.py::b", 1)),
            (Lines{"p::m.py::a@0", "p::m.py::b@1<-1>2"}));
  // Only outgoing edges lead anywhere.
  EXPECT_EQ(describe(trace_path(store, "p::m.py::d", "p::m.py::a", 5)), Lines{});
  // A node is no path to itself without a cycle, and an unknown name on either side gives an empty
  // path rather than an error.
  EXPECT_EQ(describe(trace_path(store, "p::m.py::a", "p::m.py::a", 5)), Lines{});
  EXPECT_EQ(describe(trace_path(store, "p::m.py::nope", "p::m.py::a", 5)), Lines{});
  EXPECT_EQ(describe(trace_path(store, "p::m.py::a", "p::m.py::nope", 5)), Lines{});
}

TEST(TracePathTest, CyclesLeadBackToTheStart) {
  TempDir scratch;
  GraphBuilder graph;
  const uint64_t a = graph.function("a"), b = graph.function("b"), s = graph.function("s");
  graph.link(a, b);
  graph.link(b, a);
  graph.link(s, s);
  GraphStore store = testing::stored(graph.graph(), scratch.file("g.db"));

  // With a limit of 2 the walk comes back to a through b, ending on the edge 2 to 1; a limit of 1
  // cannot close that cycle, while the self-loop on s (id 3) closes in one step.
  EXPECT_EQ(describe(trace_path(store, "p::m.py::a", "p::m.py::a", 2)),
            (Lines{"p::m.py::a@0", "p::m.py::b@1<-1>2", "p::m.py::a@2<-2>1"}));
  EXPECT_EQ(describe(trace_path(store, "p::m.py::a", "p::m.py::a", 1)), Lines{});
  EXPECT_EQ(describe(trace_path(store, "p::m.py::s", "p::m.py::s", 1)),
            (Lines{"p::m.py::s@0", "p::m.py::s@1<-3>3"}));
}

TEST(TracePathTest, FirstDiscoveredAmongEquallyShortPathsWins) {
  TempDir scratch;
  GraphBuilder graph;
  const uint64_t a = graph.function("a"), b = graph.function("b"), c = graph.function("c"),
                 d = graph.function("d");
  const uint64_t e = graph.function("e");
  graph.link(a, c);  // c's edge is stored first, so the path runs through c
  graph.link(a, b);
  graph.link(b, d);
  graph.link(c, d);
  graph.link(a, e);
  graph.link(e, 99);  // an edge to a missing node is skipped
  GraphStore store = testing::stored(graph.graph(), scratch.file("g.db"));
  // a to e are ids 1 to 5, so a@0, c@1 by edge 1 to 3, d@2 by edge 3 to 4 shows the route through
  // c beat the one through b.
  EXPECT_EQ(describe(trace_path(store, "p::m.py::a", "p::m.py::d", 5)),
            (Lines{"p::m.py::a@0", "p::m.py::c@1<-1>3", "p::m.py::d@2<-3>4"}));
}

// The search written the plain way: every queue item carries a copy of its whole path.
std::vector<FanEntry> path_with_copied_paths(GraphStore& store, const std::string& from_qn,
                                             const std::string& to_qn, uint32_t max_depth) {
  // Either end missing by qualified name gives an empty path, as trace_path does.
  std::optional<Node> from = *store.get_node_by_qualified_name(from_qn);
  std::optional<Node> to = *store.get_node_by_qualified_name(to_qn);
  if (!from || !to) return {};
  std::deque<std::pair<uint64_t, std::vector<FanEntry>>> queue;
  // The start counts as visited, but the target test below runs before the visited test, so a
  // cycle back to the start is still found.
  std::unordered_set<uint64_t> visited{from->id};
  queue.push_back({from->id, {FanEntry{*from, std::nullopt, 0, std::nullopt}}});
  while (!queue.empty()) {
    auto [id, path] = std::move(queue.front());
    queue.pop_front();
    // n is the number of entries so far and the depth any new entry gets; queued paths never
    // exceed max_depth entries, so the skip only drops the start when max_depth is 0.
    const uint32_t n = static_cast<uint32_t>(path.size());
    if (n > max_depth) continue;
    const Result<std::vector<Edge>> outgoing = store.edges_from(id);
    for (const Edge& edge : outgoing.value()) {
      const uint64_t t = edge.target_id;
      // The target is taken from the first edge that reaches it, in edges_from order; a target
      // with no node is skipped and the search goes on.
      if (t == to->id) {
        std::optional<Node> node = *store.get_node(t);
        if (!node) continue;
        path.push_back(FanEntry{*node, edge, n, std::nullopt});
        return path;
      }
      if (visited.count(t) != 0) continue;
      // Neighbours are queued only while another edge fits the limit, and are marked visited when
      // queued, before their node is read, so an id with no node is tried once and the first edge
      // to reach a node keeps it.
      if (n < max_depth) {
        visited.insert(t);
        std::optional<Node> node = *store.get_node(t);
        if (!node) continue;
        std::vector<FanEntry> longer = path;
        longer.push_back(FanEntry{*node, edge, n, std::nullopt});
        queue.push_back({t, std::move(longer)});
      }
    }
  }
  return {};
}

TEST(TracePathTest, AgreesWithCopiedPathSearchOnRandomGraphs) {
  TempDir scratch;
  // A fixed seed keeps the random graphs the same from run to run.
  std::mt19937 random(20240611);
  constexpr int kNodes = 9;
  for (int round = 0; round < 6; ++round) {
    GraphBuilder graph;
    for (int index = 0; index < kNodes; ++index) graph.function(testing::numbered("n", index));
    std::uniform_int_distribution<uint64_t> pick(1, kNodes + 1);  // kNodes + 1 names no node
    // The random edges may repeat a pair, form self-loops and cycles, and start or end at the id
    // with no node.
    for (int edge = 0; edge < 18; ++edge) graph.link(pick(random), pick(random));
    GraphStore store = testing::stored(graph.graph(), scratch.file((testing::numbered("r", round) + ".db")));
    for (int from = 0; from < kNodes; ++from) {
      for (int to = 0; to < kNodes; ++to) {
        for (uint32_t max_depth : {1u, 2u, 3u, 6u}) {
          const std::string from_qn = testing::numbered("p::m.py::n", from);
          const std::string to_qn = testing::numbered("p::m.py::n", to);
          EXPECT_EQ(describe(trace_path(store, from_qn, to_qn, max_depth)),
                    describe(path_with_copied_paths(store, from_qn, to_qn, max_depth)))
              << from_qn << " -> " << to_qn << " within " << max_depth;
        }
      }
    }
  }
}

class TraceFanTest : public ::testing::Test {
 protected:
  // r -> a, r -> b, a -> c, b -> c, c -> d, x -> r, y -> x, r -> 99 (missing), and a <-> r.
  void SetUp() override {
    GraphBuilder graph;
    // Ids are r 1, a 2, b 3, c 4, d 5, x 6, y 7, as the expected lines use them.
    const uint64_t r = graph.function("r"), a = graph.function("a"), b = graph.function("b");
    const uint64_t c = graph.function("c"), d = graph.function("d"), x = graph.function("x");
    const uint64_t y = graph.function("y");
    // The edge to the missing id 99 is stored before r's real edges, so walks must step past it
    // first.
    graph.link(r, 99);
    graph.link(r, a);
    graph.link(r, b);
    graph.link(a, c);
    graph.link(b, c);
    graph.link(c, d);
    graph.link(x, r);
    graph.link(y, x);
    // This Uses edge makes a both a callee of r and the source of an inbound edge to r.
    graph.link(a, r, EdgeType::Uses);
    store_.emplace(testing::stored(graph.graph(), scratch_.file("fan.db")));
  }

  TempDir scratch_;
  std::optional<GraphStore> store_;
};

TEST_F(TraceFanTest, BreadthFirstWithTheEdgeThatFirstReachedEachNode) {
  struct Case {
    std::string direction;
    uint32_t depth;
    Lines expected;
  };
  // Outbound, c is reached from a (edge 2 to 4) because a is expanded before b; inbound, the Uses
  // edge from a counts like the calls. The last two cases show that any direction other than the
  // exact lower-case words yields just the start node.
  const std::vector<Case> cases = {
      {"outbound",
       3,
       {"p::m.py::r@0", "p::m.py::a@1<-1>2", "p::m.py::b@1<-1>3", "p::m.py::c@2<-2>4", "p::m.py::d@3<-4>5"}},
      {"outbound", 2, {"p::m.py::r@0", "p::m.py::a@1<-1>2", "p::m.py::b@1<-1>3", "p::m.py::c@2<-2>4"}},
      {"outbound", 0, {"p::m.py::r@0"}},
      {"inbound", 5, {"p::m.py::r@0", "p::m.py::x@1<-6>1", "p::m.py::a@1<-2>1", "p::m.py::y@2<-7>6"}},
      // Outgoing edges come first, so a is reached through r -> a, not a -> r.
      {"both", 1, {"p::m.py::r@0", "p::m.py::a@1<-1>2", "p::m.py::b@1<-1>3", "p::m.py::x@1<-6>1"}},
      {"in", 3, {"p::m.py::r@0"}},
      {"Outbound", 3, {"p::m.py::r@0"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(trace_fan(*store_, "p::m.py::r", c.direction, c.depth)), c.expected)
        << c.direction << " " << c.depth;
  }
}

TEST_F(TraceFanTest, TakesOnlyQualifiedNames) {
  EXPECT_EQ(describe(trace_fan(*store_, "r", "both", 3)), Lines{});
  EXPECT_EQ(describe(trace_fan(*store_, "p::m.py::nope", "both", 3)), Lines{});
  // trace_fan_with_body, unlike trace_fan, accepts the short name r, and with bodies off the
  // nonexistent repository path does not make it fail.
  Result<std::vector<FanEntry>> found = trace_fan_with_body(*store_, "r", "/nowhere", "outbound", 1, false);
  EXPECT_EQ(describe(found), (Lines{"p::m.py::r@0", "p::m.py::a@1<-1>2", "p::m.py::b@1<-1>3"}));
}

TEST(ResolveFunctionNameTest, PrefersFunctionThenMethodThenClassThenQualifiedName) {
  TempDir scratch;
  GraphBuilder graph;
  graph.add(NodeLabel::Class, "login", "p::a.py::login");
  graph.add(NodeLabel::Function, "login", "p::b.py::login");
  graph.add(NodeLabel::Class, "UserModel", "p::a.py::UserModel");
  // users is a Variable whose qualified name would sort first, but Variables rank below Functions.
  graph.add(NodeLabel::Variable, "users", "p::0.py::users");
  graph.add(NodeLabel::Function, "get_user", "p::z.py::get_user");
  graph.add(NodeLabel::Function, "get_users", "p::y.py::get_users");
  graph.add(NodeLabel::Class, "Saver", "p::a.py::Saver");
  graph.add(NodeLabel::Method, "save", "p::z.py::Store.save");
  graph.add(NodeLabel::Variable, "dump", "p::d.py::dump");
  graph.add(NodeLabel::Class, "\xC3\x84rger", "p::u.py::\xC3\x84rger");
  GraphStore store = testing::stored(graph.graph(), scratch.file("names.db"));

  // For "USER", p::y.py::get_users sorts before p::z.py::get_user; the empty text matches all
  // three Functions, and p::b.py::login sorts first among them.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"login", "p::b.py::login"},              // exact name shared by a class and a function
      {"USER", "p::y.py::get_users"},           // no exact name: Functions first, then qualified name
      {"sav", "p::z.py::Store.save"},           // Method before Class
      {"dump", "p::d.py::dump"},                // any label when nothing better exists
      {"\xC3\xA4RG", "p::u.py::\xC3\x84rger"},  // Unicode lower-casing
      {"", "p::b.py::login"},                   // every name contains the empty text
      {"nowhere::x", "nowhere::x"},             // a qualified name is taken as it is
      {"zzz", std::nullopt},
  };
  for (const auto& [name, expected] : cases) {
    Result<std::optional<std::string>> resolved = resolve_function_name(store, name);
    ASSERT_TRUE(resolved.ok());
    EXPECT_EQ(resolved.value(), expected) << name;
  }
}

TEST(ReadBodyLinesTest, LinesOfTheNodeCutAtTheEndOfTheFile) {
  TempDir scratch;
  scratch.write("repo/six.py", "l1\nl2\nl3\nl4\nl5\nl6\n");
  scratch.write("repo/four.py", "l1\nl2\nl3\nl4");
  scratch.write("repo/two.py", "l1\nl2\n");
  scratch.write("repo/crlf.py", "l1\r\nl2\r\nl3\r\n");
  scratch.write("repo/latin1.py", "l1\n\xE9\n");
  const std::string repo = scratch.file("repo");
  const std::string absolute_six = scratch.file("repo/six.py");
  struct Case {
    std::string repo_path;
    std::string file_path;
    uint32_t line_start, line_end;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {repo, "six.py", 3, 5, "l3\nl4\nl5"},
      {repo + "/", "six.py", 3, 5, "l3\nl4\nl5"},
      {"/elsewhere", absolute_six, 3, 5, "l3\nl4\nl5"},
      {repo, "four.py", 3, 5, "l3\nl4"},
      {repo, "two.py", 3, 5, std::nullopt},
      {repo, "six.py", 0, 2, "l1\nl2"},
      {repo, "six.py", 5, 3, std::nullopt},
      {repo, "crlf.py", 1, 3, "l1\nl2\nl3"},
      {repo, "latin1.py", 1, 1, std::nullopt},
      {repo, "missing.py", 1, 1, std::nullopt},
      {"/elsewhere", "six.py", 1, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    const Node node = Node::make(NodeLabel::Function, "f", "p::f", c.file_path, c.line_start, c.line_end);
    EXPECT_EQ(read_body_lines(c.repo_path, node), c.expected) << c.repo_path << " " << c.file_path;
  }
  EXPECT_EQ(read_body_lines(repo, Node::make(NodeLabel::Folder, "f", "p::f", std::nullopt, 1, 1)),
            std::nullopt);
}

TEST(TraceFanWithBodyTest, BodiesFromRelativeAndAbsolutePathsOnlyWhenAsked) {
  TempDir scratch;
  scratch.write("repo/app.py", "def login():\n    helper()\n");
  scratch.write("lib/helper.py", "# helper\ndef helper():\n    pass\n");
  GraphBuilder graph;
  // Ids: project 1, login 2, helper 3, gone 4; helper's file is an absolute path outside the
  // repository, and gone.py is never written.
  const uint64_t project = graph.add(NodeLabel::Project, "p", "p");
  const uint64_t login = graph.add(NodeLabel::Function, "login", "p::app.py::login", "app.py", 1, 2);
  const uint64_t helper = graph.add(NodeLabel::Function, "helper", "p::lib/helper.py::helper",
                                    scratch.file("lib/helper.py"), 2, 3);
  const uint64_t gone = graph.add(NodeLabel::Function, "gone", "p::gone.py::gone", "gone.py", 1, 1);
  graph.link(login, helper);
  graph.link(login, gone);
  graph.link(project, login, EdgeType::ContainsFile);
  GraphStore store = testing::stored(graph.graph(), scratch.file("body.db"));

  // Walked from the short name login both ways: the outgoing edges to helper and gone come before
  // the incoming ContainsFile edge from the project node.
  Result<std::vector<FanEntry>> with_bodies =
      trace_fan_with_body(store, "login", scratch.file("repo"), "both", 1, /*include_body=*/true);
  ASSERT_TRUE(with_bodies.ok());
  ASSERT_EQ(with_bodies->size(), 4u);
  EXPECT_EQ(with_bodies->at(0).body, "def login():\n    helper()");
  EXPECT_EQ(with_bodies->at(1).body, "def helper():\n    pass");
  EXPECT_EQ(with_bodies->at(2).node.name, "gone");
  EXPECT_EQ(with_bodies->at(2).body, std::nullopt);  // missing file: no body, no error
  // The project node has no file path, so it gets no body.
  EXPECT_EQ(with_bodies->at(3).node.name, "p");
  EXPECT_EQ(with_bodies->at(3).body, std::nullopt);

  Result<std::vector<FanEntry>> without =
      trace_fan_with_body(store, "login", scratch.file("repo"), "both", 1, false);
  ASSERT_TRUE(without.ok());
  ASSERT_EQ(without->size(), 4u);
  for (const FanEntry& entry : without.value()) EXPECT_EQ(entry.body, std::nullopt);

  Result<std::vector<FanEntry>> unknown =
      trace_fan_with_body(store, "zzz", scratch.file("repo"), "both", 1, true);
  ASSERT_TRUE(unknown.ok());
  EXPECT_TRUE(unknown->empty());
}

}  // namespace
}  // namespace veltra

namespace veltra {
namespace {

TEST_F(TraceFanTest, TypedTraceFollowsOnlyTheGivenTypesAndStopsAtTheLimit) {
  struct Case {
    std::string direction;
    std::vector<std::string> types;
    std::optional<uint32_t> limit;
    Lines expected;
  };
  // Every case walks to depth 5. The limit caps the entries, start included, so 3 gives r, a, b
  // and 0 gives nothing; "Calls" does not match the CALLS type, so with the unknown "NOPE" only r
  // remains.
  const std::vector<Case> cases = {
      // Through calls only, a is one call away inbound; the Uses edge a -> r does not count.
      {"inbound", {"CALLS"}, std::nullopt, {"p::m.py::r@0", "p::m.py::x@1<-6>1", "p::m.py::y@2<-7>6"}},
      {"inbound",
       {"CALLS", "USES"},
       std::nullopt,
       {"p::m.py::r@0", "p::m.py::x@1<-6>1", "p::m.py::a@1<-2>1", "p::m.py::y@2<-7>6"}},
      {"outbound", {"USES"}, std::nullopt, {"p::m.py::r@0"}},
      {"outbound", {"CALLS"}, 3, {"p::m.py::r@0", "p::m.py::a@1<-1>2", "p::m.py::b@1<-1>3"}},
      {"outbound", {"CALLS"}, 1, {"p::m.py::r@0"}},
      {"outbound", {"CALLS"}, 0, {}},
      {"both", {"Calls", "NOPE"}, std::nullopt, {"p::m.py::r@0"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(trace_typed(*store_, "p::m.py::r", c.direction, 5, c.types, c.limit)), c.expected)
        << c.direction << " " << c.types.size() << " " << c.limit.value_or(99);
  }
  // Without a filter that drops anything, the typed trace is trace_fan.
  const std::vector<std::string> every = {"CALLS", "USES"};
  EXPECT_EQ(describe(trace_typed(*store_, "p::m.py::r", "both", 3, every, std::nullopt)),
            describe(trace_fan(*store_, "p::m.py::r", "both", 3)));
}

// Random graphs with cycles, self-loops, the same pair linked by two types and edges to an id that
// names no node: every walk reads each node and each edge list at most once, reads lists only of
// the nodes it expands, and answers as it does over the store itself.
TEST(TraversalReadsTest, EachNodeAndEdgeListIsReadAtMostOncePerCall) {
  TempDir scratch;
  std::mt19937 random(7);
  constexpr int kNodes = 8;
  for (int round = 0; round < 4; ++round) {
    GraphBuilder graph;
    for (int index = 0; index < kNodes; ++index) graph.function(testing::numbered("n", index));
    std::uniform_int_distribution<uint64_t> pick(1, kNodes + 1);  // kNodes + 1 names no node
    for (int edge = 0; edge < 30; ++edge) {
      // Every third edge is Uses and the rest Calls, so some pairs are linked by both types.
      graph.link(pick(random), pick(random), edge % 3 == 0 ? EdgeType::Uses : EdgeType::Calls);
    }
    GraphStore store = testing::stored(graph.graph(), scratch.file(testing::numbered("r", round) + ".db"));
    // One CountingReads wraps the store for every walk; clear() before each walk makes the counts
    // per call.
    testing::CountingReads reads(store);
    for (int from = 0; from < kNodes; ++from) {
      const std::string from_qn = testing::numbered("p::m.py::n", from);
      for (const std::string direction : {"outbound", "inbound", "both"}) {
        for (uint32_t depth : {1u, 2u, 5u}) {
          reads.clear();
          Result<std::vector<FanEntry>> fan = trace_fan(reads, from_qn, direction, depth);
          ASSERT_TRUE(fan.ok());
          EXPECT_EQ(describe(fan), describe(trace_fan(store, from_qn, direction, depth)));
          // edges_from and edge_keys_from share one "from N" key, as the two "to" reads share "to
          // N", so having no repeats also means no node's list is read both ways.
          EXPECT_EQ(reads.repeated(), Lines{}) << from_qn << " " << direction << " " << depth;
          // Lists are read only for the nodes the walk expands: those it reached short of `depth`.
          std::unordered_set<std::string> expanded;
          for (const FanEntry& entry : fan.value()) {
            // Ids are kept as text to match what follows the space in a count key such as "from
            // 3".
            if (entry.depth < depth) expanded.insert(std::to_string(entry.node.id));
          }
          for (const auto& [read, count] : reads.counts()) {
            if (read.starts_with("from ") || read.starts_with("to ")) {
              EXPECT_EQ(expanded.count(read.substr(read.find(' ') + 1)), 1u) << read;
            }
          }

          reads.clear();
          // The typed walk, limited to Calls edges and four entries, is checked only for repeated
          // reads.
          ASSERT_TRUE(trace_typed(reads, from_qn, direction, depth, {"CALLS"}, 4).ok());
          EXPECT_EQ(reads.repeated(), Lines{}) << "typed " << from_qn << " " << direction << " " << depth;
        }
      }
      for (int to = 0; to < kNodes; ++to) {
        const std::string to_qn = testing::numbered("p::m.py::n", to);
        reads.clear();
        Result<std::vector<FanEntry>> path = trace_path(reads, from_qn, to_qn, 4);
        ASSERT_TRUE(path.ok());
        EXPECT_EQ(describe(path), describe(trace_path(store, from_qn, to_qn, 4)));
        // The target is read once by name and at most once by id.
        EXPECT_EQ(reads.repeated(), Lines{}) << from_qn << " -> " << to_qn;
      }
    }
  }
}

// A target whose id names no node (its node_by_id entry is gone) is read by id once, however many
// edges lead to it; the path is not found, as before.
TEST(TraversalReadsTest, ATargetWithoutANodeByIdIsReadOnce) {
  TempDir scratch;
  GraphBuilder graph;
  // a is 1, t is 2, b is 3; t is reached by two edges from a, of two types, and by one from b.
  const uint64_t a = graph.function("a"), t = graph.function("t"), b = graph.function("b");
  graph.link(a, t);
  graph.link(a, t, EdgeType::Uses);
  graph.link(a, b);
  graph.link(b, t);
  const std::string path = scratch.file("g.db");
  { GraphStore store = testing::stored(graph.graph(), path); }
  {
    // The raw database is opened only after the store above has gone out of scope, and the delete
    // removes only t's entry in node_by_id.
    testing::RawDatabase raw(path);
    ASSERT_EQ(raw.execute("DELETE FROM node_by_id WHERE key = '2'"), 0);
  }
  Result<GraphStore> store = GraphStore::open(path);
  ASSERT_TRUE(store.ok());
  testing::CountingReads reads(*store);
  // No path is found, yet node 2 is read by id exactly once across the three edges that lead to
  // it.
  EXPECT_EQ(describe(trace_path(reads, "p::m.py::a", "p::m.py::t", 3)), Lines{});
  EXPECT_EQ(reads.counts().at("node 2"), 1);
  EXPECT_EQ(reads.repeated(), Lines{});
}

// A damaged edge value fails a walk exactly when the walk reads the list that holds it, with the
// store's own error for that list; a walk that stops short of it answers as before.
TEST_F(TraceFanTest, ADamagedEdgeFailsTheWalksThatReadIt) {
  const std::string path = scratch_.file("fan.db");
  // The fixture's store is released before the database is edited raw and reopened below.
  store_.reset();
  {
    testing::RawDatabase raw(path);
    for (auto [key, value] : raw.entries("edges")) {
      if (key != "3:4:CALLS") continue;  // b -> c
      value[16] = 15;                    // the edge type index, after the two ids
      raw.set_value("edges", key, value);
    }
  }
  store_.emplace(std::move(GraphStore::open(path)).value());
  // b is id 3 and c is id 4, so b's outgoing list and c's incoming list both hold the damaged edge
  // and must fail with the same message.
  const std::string from_b = store_->edges_from(3).error().display();
  const std::string to_c = store_->edges_to(4).error().display();
  EXPECT_NE(from_b.find("0 <= i < 15"), std::string::npos) << from_b;
  EXPECT_EQ(from_b, to_c);

  struct Case {
    const char* what;
    Result<std::vector<FanEntry>> walk;
    std::optional<std::string> error;
  };
  // Every walk runs while the array is built, before any check. Outbound from r, depth 1 expands
  // only r, while depth 2 also expands b. Inbound from d, depth 2 expands c. The path to d expands
  // b before c is reached, while a is found on r's own list.
  Case cases[] = {
      {"r's lists only", trace_fan(*store_, "p::m.py::r", "outbound", 1), std::nullopt},
      {"b's outgoing list", trace_fan(*store_, "p::m.py::r", "outbound", 2), from_b},
      {"c's incoming list", trace_fan(*store_, "p::m.py::d", "inbound", 2), to_c},
      {"d's incoming list only", trace_fan(*store_, "p::m.py::d", "inbound", 1), std::nullopt},
      {"a typed walk reads every edge of b's list",
       trace_typed(*store_, "p::m.py::r", "both", 2, {"CALLS"}, {}), from_b},
      {"path through b", trace_path(*store_, "p::m.py::r", "p::m.py::d", 5), from_b},
      {"path found before b", trace_path(*store_, "p::m.py::r", "p::m.py::a", 5), std::nullopt},
  };
  for (Case& c : cases) {
    if (c.error) {
      ASSERT_FALSE(c.walk.ok()) << c.what;
      EXPECT_EQ(c.walk.error().display(), *c.error) << c.what;
    } else {
      EXPECT_TRUE(c.walk.ok()) << c.what;
    }
  }
}

}  // namespace
}  // namespace veltra
