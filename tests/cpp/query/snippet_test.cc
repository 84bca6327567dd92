/*
 * Checks get_snippet, which looks a node up by qualified name and returns its lines widened by a
 * context count. The lines come from the node's file, found under a repository directory or at an
 * absolute path. SetUp writes the source files into a scratch directory and stores a graph
 * pointing at them, so every test shares the same files and database.
 */
#include "query/snippet.h"

#include <gtest/gtest.h>

#include "query/query_test_support.h"

namespace veltra {
namespace {

using testing::GraphBuilder;
using testing::TempDir;

// Builds "l1", "l2", ... up to `count`, each followed by `ending`; numbered_lines(3) is
// "l1\nl2\nl3\n", so the last line ends with `ending` too.
std::string numbered_lines(int count, const char* ending = "\n") {
  std::string text;
  for (int line = 1; line <= count; ++line) text += testing::numbered("l", line) + ending;
  return text;
}

class SnippetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // hundred.py has lines l1 to l100, so each line number can be read off the content; short.tsx
    // has two lines and no final newline, and latin1.py holds a lone byte that is not valid UTF-8.
    scratch_.write("repo/hundred.py", numbered_lines(100));
    scratch_.write("repo/crlf.ts", numbered_lines(5, "\r\n"));
    scratch_.write("repo/short.tsx", "l1\nl2");
    scratch_.write("repo/Makefile", "all:\n");
    scratch_.write("repo/.env", "A=1\n");
    scratch_.write("repo/latin1.py", "\xE9\n");
    scratch_.write("elsewhere/abs.js", numbered_lines(3));
    GraphBuilder graph;
    graph.add(NodeLabel::Function, "mid", "p::mid", "hundred.py", 10, 12);
    graph.add(NodeLabel::Function, "top", "p::top", "hundred.py", 1, 2);
    graph.add(NodeLabel::Function, "bottom", "p::bottom", "hundred.py", 98, 100);
    graph.add(NodeLabel::Function, "shrunk", "p::shrunk", "short.tsx", 50, 60);
    graph.add(NodeLabel::Function, "crlf", "p::crlf", "crlf.ts", 2, 3);
    graph.add(NodeLabel::File, "hundred.py", "p::hundred.py::__file__", scratch_.file("repo/hundred.py"), 0,
              0);
    graph.add(NodeLabel::Function, "make", "p::make", "Makefile", 1, 1);
    graph.add(NodeLabel::Function, "env", "p::env", ".env", 1, 1);
    graph.add(NodeLabel::Function, "abs", "p::abs", scratch_.file("elsewhere/abs.js"), 2, 2);
    graph.add(NodeLabel::Function, "latin1", "p::latin1", "latin1.py", 1, 1);
    graph.add(NodeLabel::Folder, "repo", "p::__folder__::repo");
    store_.emplace(testing::stored(graph.graph(), scratch_.file("snippets.db")));
  }

  Result<std::optional<Snippet>> snippet(const std::string& qualified_name, uint32_t context,
                                         const std::string& repo_relative = "repo") {
    return get_snippet(*store_, qualified_name, scratch_.file(repo_relative), context);
  }

  TempDir scratch_;
  std::optional<GraphStore> store_;
};

TEST_F(SnippetTest, ContextIsClampedToTheFile) {
  struct Case {
    std::string qualified_name;
    uint32_t context;
    uint32_t line_start, line_end;
    std::string content;
    std::string language;
  };
  // Most cases follow start = max(1, line_start - context) and end = min(line count, line_end +
  // context): mid 10–12 with 3 gives 7–15, top 1–2 gives 1–5, bottom 98–100 gives 95–100. The
  // context 4294967295 must not wrap the end below 100, and shrunk's start of 3 after a two-line
  // file shows the start is held at line count + 1.
  const std::vector<Case> cases = {
      {"p::mid", 3, 7, 15, "l7\nl8\nl9\nl10\nl11\nl12\nl13\nl14\nl15", "py"},
      {"p::mid", 0, 10, 12, "l10\nl11\nl12", "py"},
      {"p::top", 3, 1, 5, "l1\nl2\nl3\nl4\nl5", "py"},
      {"p::bottom", 3, 95, 100, "l95\nl96\nl97\nl98\nl99\nl100", "py"},
      {"p::bottom", 4294967295u, 1, 100, numbered_lines(100).substr(0, numbered_lines(100).size() - 1), "py"},
      {"p::crlf", 0, 2, 3, "l2\nl3", "ts"},
      {"p::crlf", 9, 1, 5, "l1\nl2\nl3\nl4\nl5", "ts"},
      // The file shrank after the index: an empty range at the end of the file.
      {"p::shrunk", 3, 3, 2, "", "tsx"},
      {"p::hundred.py::__file__", 0, 1, 0, "", "py"},
      {"p::hundred.py::__file__", 2, 1, 2, "l1\nl2", "py"},
      {"p::make", 0, 1, 1, "all:", ""},
      {"p::env", 0, 1, 1, "A=1", ""},
  };
  for (const Case& c : cases) {
    Result<std::optional<Snippet>> found = snippet(c.qualified_name, c.context);
    ASSERT_TRUE(found.ok()) << c.qualified_name << ": " << found.error().display();
    ASSERT_TRUE(found.value().has_value()) << c.qualified_name;
    const Snippet& s = *found.value();
    EXPECT_EQ(s.qualified_name, c.qualified_name);
    EXPECT_EQ(s.line_start, c.line_start) << c.qualified_name << " " << c.context;
    EXPECT_EQ(s.line_end, c.line_end) << c.qualified_name << " " << c.context;
    // CRLF files come back joined with plain "\n", and the last line never carries a newline, as
    // the whole-file case cut from numbered_lines(100) shows; Makefile and .env give an empty
    // language.
    EXPECT_EQ(s.content, c.content) << c.qualified_name << " " << c.context;
    EXPECT_EQ(s.language, c.language) << c.qualified_name;
  }
}

TEST_F(SnippetTest, FilePathIsStoredFormAndAbsolutePathsIgnoreTheRepository) {
  Result<std::optional<Snippet>> relative = snippet("p::mid", 0);
  ASSERT_TRUE(relative.ok() && relative.value());
  EXPECT_EQ(relative.value()->file_path, "hundred.py");

  Result<std::optional<Snippet>> absolute = snippet("p::abs", 1, "no/such/repo");
  ASSERT_TRUE(absolute.ok() && absolute.value());
  EXPECT_EQ(absolute.value()->file_path, scratch_.file("elsewhere/abs.js"));
  EXPECT_EQ(absolute.value()->content, "l1\nl2\nl3");
  EXPECT_EQ(absolute.value()->language, "js");
}

TEST_F(SnippetTest, NoNodeOrNoFileIsNoneAndUnreadableFilesAreIoErrors) {
  // An unknown name and a node without a file path are both success with no snippet.
  for (const char* qualified_name : {"p::missing", "p::__folder__::repo"}) {
    Result<std::optional<Snippet>> found = snippet(qualified_name, 3);
    ASSERT_TRUE(found.ok());
    EXPECT_FALSE(found.value().has_value()) << qualified_name;
  }

  Result<std::optional<Snippet>> wrong_repo = snippet("p::mid", 3, "no/such/repo");
  ASSERT_FALSE(wrong_repo.ok());
  EXPECT_EQ(wrong_repo.error().kind(), CoreErrorKind::Io);
  EXPECT_EQ(wrong_repo.error().display(), "IO error: No such file or directory (os error 2)");

  // The lone 0xE9 byte makes the file invalid UTF-8, which is an IO error rather than no snippet.
  Result<std::optional<Snippet>> not_utf8 = snippet("p::latin1", 0);
  ASSERT_FALSE(not_utf8.ok());
  EXPECT_EQ(not_utf8.error().kind(), CoreErrorKind::Io);
}

}  // namespace
}  // namespace veltra
