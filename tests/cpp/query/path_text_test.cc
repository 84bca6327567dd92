/*
 * Tests the path helpers and lower-case substring matching used by queries. Each table case runs
 * `path_parent` and `path_extension` on one path and compares their optional results, where no
 * value and an empty value mean different things. `join_repo_path` is checked for slash handling
 * and absolute paths. `LowerCaseNeedle` is built from a needle and asked whether it occurs in a
 * text.
 */
#include "query/path_text.h"

#include <gtest/gtest.h>

#include "query/text_match.h"

namespace veltra {
namespace {

TEST(PathTextTest, ParentExtensionAndJoin) {
  struct Case {
    std::string path;
    std::optional<std::string> parent;
    std::optional<std::string> extension;
  };
  // The parent ignores repeated slashes, "." segments and a trailing slash. A bare name has an
  // empty parent, while "/" and "" have none. The extension is what follows the last dot, so a
  // leading-dot name like ".env" has none and a trailing dot gives an empty one.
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
    // The helpers' values are rebuilt as std::optional<std::string> so they can be compared with
    // the table.
    EXPECT_EQ(parent ? std::optional<std::string>(*parent) : std::nullopt, c.parent) << c.path;
    EXPECT_EQ(extension ? std::optional<std::string>(*extension) : std::nullopt, c.extension) << c.path;
  }
  // A trailing slash on the root is not doubled, an empty root leaves the relative path as it is,
  // and an absolute path ignores the root.
  EXPECT_EQ(join_repo_path("/r", "a.py"), "/r/a.py");
  EXPECT_EQ(join_repo_path("/r/", "a.py"), "/r/a.py");
  EXPECT_EQ(join_repo_path("", "a.py"), "a.py");
  EXPECT_EQ(join_repo_path("/r", "/abs/a.py"), "/abs/a.py");
}

TEST(TextMatchTest, LowerCaseContainment) {
  struct Case {
    std::string needle, text;
    bool expected;
  };
  // A space never matches an underscore, and an empty needle occurs even in empty text.
  const std::vector<Case> cases = {
      {"USER", "get_user", true},
      {"get user", "get_user", false},
      {"", "", true},
      {"x", "", false},
      {"\xC3\x84RGER", "\xC3\x84rger", true},  // non-ASCII text
      {"\xE2\x84\xAA"
       "ey",
       "KEY", true},             // KELVIN SIGN lower-cases to ASCII k
      {"\xC3\xA4", "a", false},  // non-ASCII needle, ASCII text
      {"stra\xC3\x9F"
       "e",
       "STRASSE", false},  // lower-casing, not case folding
  };
  for (const Case& c : cases) EXPECT_EQ(LowerCaseNeedle(c.needle).occurs_in(c.text), c.expected) << c.needle;
}

}  // namespace
}  // namespace veltra
