/*
 * Checks the pass that links same-named functions across files with SimilarTo edges, and the
 * budget that limits how many pairs it may add. similarity_key reduces a name to its grouping key,
 * and link_similar_functions links every pair of Function or Method nodes that share a key but sit
 * in different files. similarity_pair_budget and similarity_groups_within_budget decide which
 * groups are too large to link. The large generated graphs, built with add_in_separate_files and
 * measured with similar_edges_among, check the cut-off at the budget edge and check that the
 * groups still linked keep their usual order.
 */
#include "enrich/similarity.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "enrich/graph_fixtures.h"

namespace veltra {
namespace {

using testing::add_definition;
using testing::EdgeList;
using testing::edges_of;

// The "test_" prefix and then the "_test" suffix are removed once each, before full Unicode
// lower-casing. So "test_x_test" goes to "x_test" and then to "x", while "test_test" loses only
// its prefix, because what remains, "test", no longer ends in "_test".
TEST(SimilarityKeyTest, StripsTestAffixesThenLowerCases) {
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"test_parse_config", "parse_config"},
      {"ParseConfig_test", "parseconfig"},
      {"test_x_test", "x"},
      {"test_", ""},
      {"_test", ""},
      {"test_test", "test"},
      {"Test_parse", "test_parse"},  // affixes are case-sensitive, lower-casing comes last
      {"parse_TEST", "parse_test"},
      {"ÉCOLE", "école"},
      {"ΟΔΟΣ", "οδος"},
      {"İstanbul", "i̇stanbul"},  // full mapping: U+0130 becomes i + U+0307
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(similarity_key(c.name), c.expected) << c.name;
}

TEST(LinkSimilarFunctionsTest, TestAndTestedFunctionAcrossFiles) {
  CodeGraph graph("shop");
  const uint64_t test = add_definition(graph, "test_load", "tests/test_io.py");
  const uint64_t load = add_definition(graph, "load", "src/io.py");
  link_similar_functions(graph);
  ASSERT_EQ(graph.edges().size(), 1u);
  // The edge runs from the earlier node to the later one and carries no confidence and no
  // properties.
  EXPECT_EQ(graph.edges()[0], (Edge{test, load, EdgeType::SimilarTo, std::nullopt, {}}));
  // A graph that has its links already gains no second copy of them.
  link_similar_functions(graph);
  EXPECT_EQ(graph.edges().size(), 1u);
}

TEST(LinkSimilarFunctionsTest, OnlyMembersInDifferentFilesAreLinked) {
  struct Case {
    const char* title;
    std::vector<std::pair<std::string, std::string>> definitions;  // name, file ("" for none)
    // Pairs of 0-based positions in `definitions`, each listed as (earlier, later).
    EdgeList expected;                                             // by position, 0-based
  };
  // Every pair inside a group is linked in node order. Two absent paths count as the same file, so
  // the "absent paths" case links 0-1 and 1-2 but not 0-2. Groups come out in the order of their
  // first member, so the "b"/"B" group (positions 0 and 3) comes before the "a" group.
  const Case cases[] = {
      {"same file", {{"format_row", "a.py"}, {"format_row", "a.py"}}, {}},
      {"different files", {{"format_row", "a.py"}, {"format_row", "b.py"}}, {{0, 1}}},
      {"case differs", {{"save", "src/a.py"}, {"Save", "src/b.py"}}, {{0, 1}}},
      {"three files", {{"run", "a.py"}, {"run", "b.py"}, {"run", "c.py"}}, {{0, 1}, {0, 2}, {1, 2}}},
      {"absent paths", {{"f", ""}, {"f", "a.py"}, {"f", ""}}, {{0, 1}, {1, 2}}},
      {"used once", {{"solo", "a.py"}, {"other", "b.py"}}, {}},
      {"groups in order of first appearance",
       {{"b", "1.py"}, {"a", "1.py"}, {"a", "2.py"}, {"B", "2.py"}},
       {{0, 3}, {1, 2}}},
  };
  for (const Case& c : cases) {
    CodeGraph graph("shop");
    std::vector<uint64_t> ids;
    for (const auto& [name, file] : c.definitions) ids.push_back(add_definition(graph, name, file));
    link_similar_functions(graph);
    EdgeList expected;
    // Positions become the node ids that add_definition returned.
    for (const auto& [from, to] : c.expected) expected.emplace_back(ids[from], ids[to]);
    EXPECT_EQ(edges_of(graph, EdgeType::SimilarTo), expected) << c.title;
  }
}

// The Class and File nodes share the key "save" but take no part; only the Method and the Function
// are linked.
TEST(LinkSimilarFunctionsTest, MethodsCountOtherLabelsDoNot) {
  CodeGraph graph("shop");
  const uint64_t method = add_definition(graph, "save", "src/a.py", NodeLabel::Method);
  add_definition(graph, "save", "src/c.py", NodeLabel::Class);
  testing::add_file(graph, "save");
  const uint64_t function = add_definition(graph, "Save", "src/b.py");
  link_similar_functions(graph);
  EXPECT_EQ(edges_of(graph, EdgeType::SimilarTo), (EdgeList{{method, function}}));
}

TEST(SimilarityBudgetTest, PairBudgetIsTheFloorOrSixtyFourPerCandidate) {
  // The budget is the larger of 1,000,000 and 64 × candidates: 15,625 × 64 is exactly 1,000,000,
  // 15,626 × 64 = 1,000,064, and 176,000 × 64 = 11,264,000.
  EXPECT_EQ(similarity_pair_budget(0), 1'000'000u);
  EXPECT_EQ(similarity_pair_budget(15'625), 1'000'000u);
  EXPECT_EQ(similarity_pair_budget(15'626), 1'000'064u);
  EXPECT_EQ(similarity_pair_budget(176'000), 11'264'000u);
}

TEST(SimilarityBudgetTest, LeavesOutLargestGroupsFirstUntilTheRestFits) {
  struct Case {
    const char* title;
    std::vector<SimilarityGroupSize> groups;
    uint64_t budget;
    std::vector<bool> kept;
  };
  // Groups are dropped by descending pair count until the rest fit. In "several go", the total is
  // 28 with a budget of 9: dropping "a" leaves 18 and dropping "b" leaves 9, which fits. Ties drop
  // the smaller key first, comparing keys as bytes, and a key that is a prefix of another counts
  // as smaller.
  const Case cases[] = {
      {"under the budget", {{"a", 10}, {"b", 5}}, 20, {true, true}},
      {"exactly at the budget", {{"a", 15}, {"b", 5}}, 20, {true, true}},
      {"one over: only the largest goes", {{"b", 5}, {"a", 10}, {"c", 6}}, 20, {true, false, true}},
      {"several go, largest first", {{"a", 10}, {"b", 9}, {"c", 8}, {"d", 1}}, 9, {false, false, true, true}},
      {"the rest may end well under", {{"a", 10}, {"b", 9}, {"c", 8}}, 5, {false, false, false}},
      {"ties: smaller key goes first", {{"b", 7}, {"a", 7}, {"c", 1}}, 8, {true, false, true}},
      {"ties: keys compare as unsigned bytes", {{"\xC3\xA9", 7}, {"z", 7}}, 7, {true, false}},
      {"ties: a prefix is the smaller key", {{"ab", 4}, {"a", 4}}, 4, {true, false}},
      {"groups without pairs always stay", {{"a", 0}, {"b", 30}, {"", 0}}, 10, {true, false, true}},
      {"nothing at all", {}, 0, {}},
  };
  for (const Case& c : cases) {
    // The result is parallel to the input: one flag for each group, in input order.
    EXPECT_EQ(similarity_groups_within_budget(c.groups, c.budget), c.kept) << c.title;
  }
}

// `count` functions named `name`, each in a file of its own.
std::vector<uint64_t> add_in_separate_files(CodeGraph& graph, const std::string& name, int count,
                                            const std::string& folder) {
  std::vector<uint64_t> ids;
  for (int index = 0; index < count; ++index) {
    ids.push_back(add_definition(graph, name, folder + "/" + std::to_string(index) + ".py"));
  }
  return ids;
}

// Counts SimilarTo edges whose two ends are both in `ids`, whatever the edge direction.
size_t similar_edges_among(const CodeGraph& graph, const std::vector<uint64_t>& ids) {
  const std::set<uint64_t> members(ids.begin(), ids.end());
  size_t count = 0;
  for (const Edge& edge : graph.edges()) {
    if (edge.edge_type == EdgeType::SimilarTo && members.count(edge.source_id) &&
        members.count(edge.target_id))
      ++count;
  }
  return count;
}

TEST(SimilarityBudgetTest, GeneratedRepositoryOfSameNamedFunctions) {
  // 1,414 members give 998,991 pairs, within the floor of 1,000,000; 1,415 give 1,000,405.
  struct Case {
    int members;
    bool linked;
  };
  // With 1,416 or 1,417 candidates, 64 per candidate stays under the floor, so the budget is
  // 1,000,000 in both runs.
  for (const Case c : {Case{1'414, true}, Case{1'415, false}}) {
    CodeGraph graph("gen");
    const uint64_t test_load = add_definition(graph, "test_load", "tests/test_io.py");
    const std::vector<uint64_t> runs = add_in_separate_files(graph, "run", c.members, "pkg");
    const uint64_t load = add_definition(graph, "Load", "src/io.py");
    link_similar_functions(graph);
    // A group of n members gives n(n − 1) / 2 pairs.
    const size_t all_pairs = static_cast<size_t>(c.members) * (c.members - 1) / 2;
    EXPECT_EQ(similar_edges_among(graph, runs), c.linked ? all_pairs : 0u) << c.members;
    // The small group (first in node order) is linked either way, and nothing else.
    EXPECT_EQ(graph.edges().size(), (c.linked ? all_pairs : 0u) + 1) << c.members;
    // The "load" group (test_load and Load) is linked in both runs, and its edge comes first
    // because test_load is the first candidate node.
    EXPECT_EQ(graph.edges().front(), (Edge{test_load, load, EdgeType::SimilarTo, std::nullopt, {}}));
  }
}

TEST(SimilarityBudgetTest, BudgetGrowsWithCandidatesAndKeptGroupsKeepTheirOrder) {
  // 20,000 candidates: budget 1,280,000. "__init__" (1,500 members, 1,124,250 pairs) and "run"
  // (600 members, 179,700 pairs) total 1,303,950 > budget: only "__init__" goes; the other groups
  // are linked in the order of their first member, exactly as without a budget.
  CodeGraph graph("gen");
  const uint64_t a1 = add_definition(graph, "alpha", "x/1.py");
  const std::vector<uint64_t> inits = add_in_separate_files(graph, "__init__", 1'500, "init");
  const std::vector<uint64_t> runs = add_in_separate_files(graph, "run", 600, "run");
  // Unique filler names bring the candidate count to exactly 20,000 (1 + 1,500 + 600 + 17,898 +
  // 1); the fillers form no groups, so they add nothing to the pair total.
  for (int index = 0; index < 20'000 - 1 - 1'500 - 600 - 1; ++index) {
    add_definition(graph, "unique_" + std::to_string(index), "u.py");
  }
  const uint64_t a2 = add_definition(graph, "Alpha", "x/2.py");
  ASSERT_EQ(similarity_pair_budget(20'000), 1'280'000u);
  link_similar_functions(graph);
  EXPECT_EQ(similar_edges_among(graph, inits), 0u);
  ASSERT_EQ(graph.edges().size(), 1u + 179'700u);
  EXPECT_EQ(graph.edges().front(), (Edge{a1, a2, EdgeType::SimilarTo, std::nullopt, {}}));
  // The "run" edges follow pair order, from (runs[0], runs[1]) to (runs[598], runs[599]), right
  // after the alpha edge whose group began first.
  EXPECT_EQ(graph.edges()[1], (Edge{runs[0], runs[1], EdgeType::SimilarTo, std::nullopt, {}}));
  EXPECT_EQ(graph.edges().back(), (Edge{runs[598], runs[599], EdgeType::SimilarTo, std::nullopt, {}}));
}

}  // namespace
}  // namespace veltra
