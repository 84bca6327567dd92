/*
 * Checks the project-name, parent-folder and file-name path helpers through the names header,
 * using the same cases the path text tests use.
 */
#include "graph/path_names.h"

#include <gtest/gtest.h>

#include "graph/index_request.h"

namespace veltra {
namespace {

TEST(PathNamesTest, ProjectNameIsTheFinalComponentOrTheWholePath) {
  // A name is the last component that is neither empty nor '.'; when that component is '..' or
  // there is none, as for the root or the empty path, the whole input comes back unchanged.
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
  // Streaming the path names the failing case in the report.
  for (const auto& [path, project] : cases) EXPECT_EQ(project_name_from_path(path), project) << path;
}

TEST(PathNamesTest, ParentFolderOfRelativePaths) {
  EXPECT_EQ(parent_folder("a/b/c.py"), "a/b");
  EXPECT_EQ(parent_folder("a/b"), "a");
  EXPECT_EQ(parent_folder("main.py"), "");
  EXPECT_EQ(path_file_name("a/b").value_or("?"), "b");
}

}  // namespace
}  // namespace veltra
