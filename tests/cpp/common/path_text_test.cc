/*
 * Table-driven checks of the path_text helpers. path_parent and path_extension are run over
 * relative, absolute, doubled-separator, dot-component and trailing-slash forms. join_repo_path,
 * project_name_from_path, parent_folder and path_file_name are checked as well.
 */
#include "common/path_text.h"

#include <gtest/gtest.h>

namespace veltra {
namespace {

TEST(PathTextTest, ParentExtensionAndJoin) {
  struct Case {
    std::string path;
    std::optional<std::string> parent;
    std::optional<std::string> extension;
  };
  // Per the table, doubled separators, '.' components and a trailing slash are ignored when
  // finding the parent. A name that starts with a dot has no extension, only the last dot counts,
  // and a trailing dot gives an empty extension. Only '' and '/' have no parent.
  const std::vector<Case> cases = {
      {"src/app.py", "src", "py"},
      {"/work/repo/src/app.tsx", "/work/repo/src", "tsx"},
      {"app.py", "", "py"},
      {"/app.py", "/", "py"},
      {"a//b.py", "a", "py"},
      {"a/./b.py", "a", "py"},
      {"a/b.py/", "a", "py"},
      {"./b.py", ".", "py"},
      {"Makefile", "", std::nullopt},
      {".env", "", std::nullopt},
      {"dir/.eslintrc.js", "dir", "js"},
      {"archive.tar.gz", "", "gz"},
      {"trailing.", "", ""},
      {"a/..", "a", std::nullopt},
      {"/", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parent = path_parent(c.path);
    const auto extension = path_extension(c.path);
    // Both results are converted to std::optional<std::string>, whatever their own type, so they
    // compare with the table directly.
    EXPECT_EQ(parent ? std::optional<std::string>(*parent) : std::nullopt, c.parent) << c.path;
    EXPECT_EQ(extension ? std::optional<std::string>(*extension) : std::nullopt, c.extension) << c.path;
  }
  EXPECT_EQ(join_repo_path("/r", "a.py"), "/r/a.py");
  EXPECT_EQ(join_repo_path("/r/", "a.py"), "/r/a.py");
  EXPECT_EQ(join_repo_path("", "a.py"), "a.py");
  // An absolute relative path replaces the root instead of being appended to it.
  EXPECT_EQ(join_repo_path("/r", "/abs/a.py"), "/abs/a.py");
}

TEST(PathTextTest, ProjectNameIsTheFinalComponentOrTheWholePath) {
  // Paths with no ordinary final component ('', '/', '//', '.', '..', 'a/..') come back whole. The
  // last case shows that an ill-formed byte in the name is replaced, not kept.
  const std::pair<std::string, std::string> cases[] = {
      {"/src/shop", "shop"},
      {"/src/shop/", "shop"},
      {"shop", "shop"},
      {"./shop", "shop"},
      {"shop/.", "shop"},
      {"/src//shop//", "shop"},
      {"", ""},
      {"/", "/"},
      {"//", "//"},
      {"..", ".."},
      {"a/..", "a/.."},
      {"../..", "../.."},
      {".", "."},
      {"./", "./"},
      {"/src/sh\xFFp", "sh\xEF\xBF\xBDp"},
  };
  for (const auto& [path, project] : cases) EXPECT_EQ(project_name_from_path(path), project) << path;
}

TEST(PathTextTest, ParentFolderOfRelativePaths) {
  EXPECT_EQ(parent_folder("a/b/c.py"), "a/b");
  EXPECT_EQ(parent_folder("a/b"), "a");
  // A file at the top level has the empty string as its folder.
  EXPECT_EQ(parent_folder("main.py"), "");
  EXPECT_EQ(path_file_name("a/b").value_or("?"), "b");
}

}  // namespace
}  // namespace veltra
