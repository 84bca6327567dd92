/*
 * Tests search_code's ranking, limit and glob filters, and the error text of a rejected
 * CodePattern. The fixture writes two Python files, stores a graph of their definitions and writes
 * stamps for both files under "repo". search compiles the pattern, runs the search over the
 * repository directory and reduces each match to a Found.
 */
#include "query/code_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query_test_support.h"

namespace veltra {
namespace {

using testing::GraphBuilder;
using testing::TempDir;

// Keeps the compared fields of a CodeMatch; the line content is left out.
struct Found {
  std::string file_path;
  uint32_t line;
  std::optional<std::string> enclosing_function;
  double score;
  bool operator==(const Found&) const = default;
};

// Lets gtest print a Found readably in failure messages.
void PrintTo(const Found& found, std::ostream* out) {
  *out << found.file_path << ":" << found.line << " " << found.enclosing_function.value_or("-") << " "
       << found.score;
}

// A repository "repo" with two files, its graph stored with stamps for both.
class CodeSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("repo/b.py",
               "x = 'hit'\ndef outer():\n    def inner():\n        return 'hit'\n    return 'hit'\n");
    dir_.write("repo/a.py", "class K:\n    def hit(self):\n        pass\n'hit'\n");
    GraphBuilder builder("repo");
    builder.add(NodeLabel::Class, "K", "repo::a.py::K", "a.py", 1, 3);
    builder.add(NodeLabel::Method, "hit", "repo::a.py::K.hit", "a.py", 2, 3);
    builder.add(NodeLabel::Function, "outer", "repo::b.py::outer", "b.py", 2, 5);
    builder.add(NodeLabel::Function, "inner", "repo::b.py::outer.inner", "b.py", 3, 4);
    store_.emplace(testing::stored(builder.graph(), dir_.file("repo.db")));
    // The stamps go under "repo", the project name the builder was given.
    ASSERT_TRUE(
        store_->write_file_hashes("repo", {{"a.py", FileStamp{1, 1}}, {"b.py", FileStamp{1, 1}}}).ok());
  }

  std::vector<Found> search(const std::string& pattern, std::vector<std::string> globs = {},
                            std::optional<uint32_t> limit = std::nullopt) {
    const CodePattern compiled(pattern, false, false);
    EXPECT_TRUE(compiled.ok()) << compiled.error();
    Result<std::vector<CodeMatch>> matches =
        search_code(*store_, dir_.file("repo"), compiled, globs, limit, 2);
    EXPECT_TRUE(matches.ok());
    std::vector<Found> found;
    for (const CodeMatch& match : matches.value())
      found.push_back({match.file_path, match.line, match.enclosing_function, match.score});
    return found;
  }

  TempDir dir_;
  std::optional<GraphStore> store_;
};

TEST_F(CodeSearchTest, DefinitionLinesFirstThenInsideThenElsewhereEachByPathAndLine) {
  EXPECT_EQ(search("hit"), (std::vector<Found>{
                               {"a.py", 2, "repo::a.py::K.hit", 1.0},
                               {"b.py", 4, "repo::b.py::outer.inner", 0.5},
                               {"b.py", 5, "repo::b.py::outer", 0.5},
                               {"a.py", 4, std::nullopt, 0.25},
                               {"b.py", 1, std::nullopt, 0.25},
                           }));
  // A class line is a definition's first line, but no function encloses it.
  EXPECT_EQ(search("^class"), (std::vector<Found>{{"a.py", 1, std::nullopt, 1.0}}));
}

TEST_F(CodeSearchTest, LimitAndGlobs) {
  // The limit keeps the first two of the ranked order.
  EXPECT_EQ(search("hit", {}, 2), (std::vector<Found>{{"a.py", 2, "repo::a.py::K.hit", 1.0},
                                                      {"b.py", 4, "repo::b.py::outer.inner", 0.5}}));
  // "!a.py" drops a.py's two hits and leaves b.py's three; "a.*" keeps only a.py's two.
  EXPECT_EQ(search("hit", {"!a.py"}).size(), 3u);
  EXPECT_EQ(search("hit", {"a.*"}).size(), 2u);
  EXPECT_EQ(search("hit", {"*.js"}).size(), 0u);
}

TEST(CodePatternTest, RejectedPatternsCarryTheMessageAboutThePatternAsWritten) {
  const CodePattern rejected(R"(\s(x)", false, false);
  ASSERT_FALSE(rejected.ok());
  // The message names the pattern as written, raw string included.
  EXPECT_EQ(rejected.error(), R"(missing ): \s(x)");
  EXPECT_TRUE(CodePattern("(", false, true).ok());
}

}  // namespace
}  // namespace veltra
