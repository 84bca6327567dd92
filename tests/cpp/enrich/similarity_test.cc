#include "enrich/similarity.h"

#include <gtest/gtest.h>

#include "enrich/graph_fixtures.h"

namespace veltra {
namespace {

using testing::add_definition;
using testing::EdgeList;
using testing::edges_of;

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
  CodeGraph graph("shop", "/work/shop");
  const uint64_t test = add_definition(graph, "test_load", "tests/test_io.py");
  const uint64_t load = add_definition(graph, "load", "src/io.py");
  link_similar_functions(graph);
  ASSERT_EQ(graph.edges().size(), 1u);
  EXPECT_EQ(graph.edges()[0], (Edge{test, load, EdgeType::SimilarTo, std::nullopt, {}}));
}

TEST(LinkSimilarFunctionsTest, OnlyMembersInDifferentFilesAreLinked) {
  struct Case {
    const char* title;
    std::vector<std::pair<std::string, std::string>> definitions;  // name, file ("" for none)
    EdgeList expected;                                             // by position, 0-based
  };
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
    CodeGraph graph("shop", "/work/shop");
    std::vector<uint64_t> ids;
    for (const auto& [name, file] : c.definitions) ids.push_back(add_definition(graph, name, file));
    link_similar_functions(graph);
    EdgeList expected;
    for (const auto& [from, to] : c.expected) expected.emplace_back(ids[from], ids[to]);
    EXPECT_EQ(edges_of(graph, EdgeType::SimilarTo), expected) << c.title;
  }
}

TEST(LinkSimilarFunctionsTest, MethodsCountOtherLabelsDoNot) {
  CodeGraph graph("shop", "/work/shop");
  const uint64_t method = add_definition(graph, "save", "src/a.py", NodeLabel::Method);
  add_definition(graph, "save", "src/c.py", NodeLabel::Class);
  testing::add_file(graph, "save");
  const uint64_t function = add_definition(graph, "Save", "src/b.py");
  link_similar_functions(graph);
  EXPECT_EQ(edges_of(graph, EdgeType::SimilarTo), (EdgeList{{method, function}}));
}

}  // namespace
}  // namespace veltra
