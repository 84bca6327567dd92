/*
 * Checks link_tests, which adds TestsFile edges from a test File node to the File node it tests.
 * For a file name with a target under target_file_name, the pass looks the target up by node name,
 * and only when no other node has that name does it scan final path components. Names without a
 * target link only from a file in a test directory, as judged by in_test_directory, to a
 * same-named file outside test directories. links_by_scanning restates these rules as a plain full
 * scan, and a seeded random repository checks that link_tests gives the same edges in the same
 * order.
 */
#include "enrich/tests_pass.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "enrich/graph_fixtures.h"

namespace veltra {
namespace {

using testing::add_file;
using testing::EdgeList;
using testing::edges_of;

// Files of a repository walked from /work/shop.
uint64_t add_repo_file(CodeGraph& graph, const std::string& rel_path) {
  // The walked path is absolute, so in_test_directory judges the whole location, while the node
  // name still comes from the relative path.
  return add_file(graph, rel_path, "/work/shop/" + rel_path);
}

TEST(InTestDirectoryTest, OnlyWholeDirectoryComponentsCount) {
  struct Case {
    const char* path;
    bool expected;
  };
  // Only whole directory components named "tests", "spec", "__tests__" or "test" count, matched
  // case-sensitively and split on '/' alone. The final component is the file itself and is never
  // checked.
  const Case cases[] = {
      {"tests/test_x.py", true},
      {"a/spec/b.ts", true},
      {"web/__tests__/b.js", true},
      {"/home/me/test/repo/app.py", true},  // the repository's own location counts too
      {"tests", false},                     // a single component is never in a directory
      {"src/tests", false},                 // the last component is the file itself
      {"a/Test/b.py", false},
      {"a/testing/b.py", false},
      {"a\\tests\\b.py", false},  // only '/' separates
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(in_test_directory(c.path), c.expected) << c.path;
}

TEST(TargetFileNameTest, NamingConventions) {
  struct Case {
    const char* name;
    std::optional<std::string> expected;
  };
  // In these cases, a .py name drops a leading "test_" (which is tried first) or else the "_test"
  // before the extension; .ts, .tsx and .js names drop ".test" or ".spec". Other extensions, and
  // capitalised prefixes, give no target.
  const Case cases[] = {
      {"test_utils.py", "utils.py"},   {"test_.py", ".py"},
      {"test_x_test.py", "x_test.py"},  // the prefix rule comes first
      {"parser_test.py", "parser.py"}, {"_test.py", ".py"},
      {"Parser_test.py", "Parser.py"}, {"Button.test.tsx", "Button.tsx"},
      {"api.spec.ts", "api.ts"},       {"util.test.js", "util.js"},
      {"util.spec.js", "util.js"},     {"view.test.jsx", std::nullopt},
      {"view.test.mjs", std::nullopt}, {"test_ab.js", std::nullopt},
      {"test_py", std::nullopt},       {"Test_utils.py", std::nullopt},
      {"utils.py", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(target_file_name(c.name), c.expected) << c.name;
}

TEST(LinkTestsTest, TestFileLinksToTheFileItTests) {
  CodeGraph graph("shop");
  const uint64_t source = add_repo_file(graph, "src/parser.py");
  const uint64_t test = add_repo_file(graph, "tests/test_parser.py");
  link_tests(graph);
  ASSERT_EQ(graph.edges().size(), 1u);
  const Edge& edge = graph.edges()[0];
  EXPECT_EQ(edge, (Edge{test, source, EdgeType::TestsFile, std::nullopt, {}}));
}

// Name lookup is exact: Parser_test.py finds Parser.py, not parser.py, and Button.spec.tsx finds
// Button.tsx, not Button.ts or Button.jsx.
TEST(LinkTestsTest, NamesMatchCaseSensitivelyAndByExactExtension) {
  CodeGraph graph("shop");
  const uint64_t lower = add_repo_file(graph, "parser.py");
  const uint64_t upper = add_repo_file(graph, "Parser.py");
  const uint64_t lower_test = add_repo_file(graph, "parser_test.py");
  const uint64_t upper_test = add_repo_file(graph, "Parser_test.py");
  add_repo_file(graph, "ui/Button.ts");
  add_repo_file(graph, "ui/Button.jsx");
  const uint64_t button = add_repo_file(graph, "ui/Button.tsx");
  const uint64_t button_spec = add_repo_file(graph, "ui/Button.spec.tsx");
  link_tests(graph);
  EXPECT_EQ(edges_of(graph, EdgeType::TestsFile),
            (EdgeList{{lower_test, lower}, {upper_test, upper}, {button_spec, button}}));
}

// When two File nodes share a name, the later node in node order wins the name lookup.
TEST(LinkTestsTest, SharedNameLinksToTheLaterFile) {
  CodeGraph graph("shop");
  add_repo_file(graph, "a/utils.py");
  const uint64_t later = add_repo_file(graph, "b/utils.py");
  const uint64_t test = add_repo_file(graph, "test_utils.py");
  link_tests(graph);
  EXPECT_EQ(edges_of(graph, EdgeType::TestsFile), (EdgeList{{test, later}}));
}

// No node is named "utils.py", so the lookup fails and the scan matches the final component of the
// renamed node's walked path.
TEST(LinkTestsTest, FallsBackToFinalPathComponentWhenNoNodeHasTheName) {
  CodeGraph graph("shop");
  // A File whose name differs from its path's final component is found only by the path scan.
  const uint64_t renamed = graph.add_node(
      Node::make(NodeLabel::File, "other", "shop::src/utils.py::__file__", "/work/shop/src/utils.py", 0, 0));
  const uint64_t test = add_repo_file(graph, "test_utils.py");
  link_tests(graph);
  EXPECT_EQ(edges_of(graph, EdgeType::TestsFile), (EdgeList{{test, renamed}}));
}

TEST(LinkTestsTest, TestDirectoryRuleForNamesWithoutATarget) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // rel paths; the first one is the file under test
    std::optional<size_t> expected_target;
  };
  // A target name such as test_missing.py turns off the directory rule even when no file has that
  // target. A directory-rule candidate must itself lie outside every test directory, and among
  // several candidates the first in node order wins.
  const Case cases[] = {
      {"in a test directory, a same-named file outside", {"tests/test_ab.js", "lib/test_ab.js"}, 1},
      {"outside test directories", {"web/test_ab.js", "lib/test_ab.js"}, std::nullopt},
      {"conftest next to app code", {"tests/conftest.py", "app/conftest.py"}, 1},
      {"candidates inside test directories are skipped",
       {"tests/conftest.py", "tests/unit/conftest.py"},
       std::nullopt},
      {"a target name blocks the directory rule",
       {"tests/test_missing.py", "lib/test_missing.py"},
       std::nullopt},
      {"first candidate in node order", {"spec/helpers.ts", "a/helpers.ts", "b/helpers.ts"}, 1},
  };
  for (const Case& c : cases) {
    CodeGraph graph("shop");
    std::vector<uint64_t> ids;
    for (const std::string& file : c.files) ids.push_back(add_repo_file(graph, file));
    link_tests(graph);
    EdgeList expected;
    if (c.expected_target) expected.emplace_back(ids[0], ids[*c.expected_target]);
    // Only the first file may link; the others have no target name outside test directories.
    EdgeList from_first;
    // Other files in a case may also link, so only edges that start at the first file are
    // compared.
    for (const auto& edge : edges_of(graph, EdgeType::TestsFile)) {
      if (edge.first == ids[0]) from_first.push_back(edge);
    }
    EXPECT_EQ(from_first, expected) << c.name;
  }
}

TEST(LinkTestsTest, NothingToLinkInTinyGraphs) {
  CodeGraph no_files("shop");
  // Only File nodes take part, so Function nodes with file-like names link to nothing.
  no_files.add_node(Node::make(NodeLabel::Function, "test_x.py", "shop::a.py::test_x.py", "a.py", 1, 2));
  no_files.add_node(Node::make(NodeLabel::Function, "x.py", "shop::b.py::x.py", "b.py", 1, 2));
  link_tests(no_files);
  EXPECT_TRUE(no_files.edges().empty());

  CodeGraph single("shop");
  // A single file has no other file to link to, and it never links to itself.
  add_repo_file(single, "tests/test_single.py");
  link_tests(single);
  EXPECT_TRUE(single.edges().empty());
}

TEST(LinkTestsTest, RunningTwiceAddsNoSecondEdge) {
  CodeGraph graph("shop");
  add_repo_file(graph, "src/parser.py");
  add_repo_file(graph, "tests/test_parser.py");
  add_repo_file(graph, "tests/conftest.py");
  add_repo_file(graph, "app/conftest.py");
  link_tests(graph);
  const std::vector<Edge> first = graph.edges();
  link_tests(graph);
  EXPECT_EQ(graph.edges(), first);
  // The two edges are test_parser.py to parser.py and tests/conftest.py to app/conftest.py; the
  // second run adds neither again.
  EXPECT_EQ(first.size(), 2u);
}

// The pass as first described: a scan of every path, in node order, for each file that needs one.
EdgeList links_by_scanning(const CodeGraph& graph) {
  struct Entry {
    uint64_t id;
    std::string name;
    std::string path;
    bool has_path;
  };
  std::vector<Entry> files;
  std::map<std::string, uint64_t> id_by_name;
  for (const Node& node : graph.nodes()) {
    if (node.label != NodeLabel::File) continue;
    // A node without a file_path gets "" here, which has_path marks so that it is never picked as
    // a scan candidate.
    files.push_back({node.id, node.name, node.file_path.value_or(""), node.file_path.has_value()});
    id_by_name[node.name] = node.id;
  }
  const auto final_component = [](const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  };
  EdgeList links;
  for (const Entry& file : files) {
    const std::optional<std::string> target = target_file_name(file.name);
    const std::string wanted = target ? *target : file.name;
    if (target) {
      // If the last node with the target name is the asking file itself, the name lookup is
      // ignored and the scan runs instead.
      if (auto named = id_by_name.find(*target); named != id_by_name.end() && named->second != file.id) {
        links.emplace_back(file.id, named->second);
        continue;
      }
    } else if (!in_test_directory(file.path)) {
      continue;
    }
    for (const Entry& other : files) {
      if (!other.has_path || other.id == file.id) continue;
      if (!target && in_test_directory(other.path)) continue;
      if (final_component(other.path) == wanted) {
        links.emplace_back(file.id, other.id);
        break;
      }
    }
  }
  return links;
}

TEST(LinkTestsTest, GeneratedRepositoryLinksAsAFullScanWould) {
  // Many files share few names, in and out of test directories, some paths absent: every lookup
  // meets several candidates, the asking file among them.
  const std::vector<std::string> folders = {"src", "tests", "lib/spec", "app", "tests/unit", "pkg/__tests__"};
  const std::vector<std::string> names = {"utils.py",        "test_utils.py", "utils_test.py", "index.ts",
                                          "index.test.ts",   "conftest.py",   "api.spec.tsx",  "api.tsx",
                                          "test_missing.py", "helpers.js"};
  CodeGraph graph("shop");
  std::mt19937 random(3);
  for (int index = 0; index < 600; ++index) {
    const std::string rel_path = folders[random() % folders.size()] + "/d" + std::to_string(random() % 7) +
                                 "/" + names[random() % names.size()];
    if (random() % 10 == 0) {
      graph.add_node(Node::make(NodeLabel::File, names[random() % names.size()],
                                "shop::nopath" + std::to_string(index) + "::__file__", std::nullopt, 0, 0));
    } else {
      add_repo_file(graph, rel_path);
    }
  }
  const EdgeList expected = links_by_scanning(graph);
  // The guard makes sure the generated graph produces enough links to make the comparison
  // meaningful.
  ASSERT_GT(expected.size(), 100u);
  link_tests(graph);
  EXPECT_EQ(edges_of(graph, EdgeType::TestsFile), expected);
}

}  // namespace
}  // namespace veltra
