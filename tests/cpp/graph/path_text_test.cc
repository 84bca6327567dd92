/*
 * Tests lossy UTF-8 conversion of raw bytes, then repeats the project-name and parent-folder cases
 * through this header.
 */
#include "graph/path_text.h"

#include <gtest/gtest.h>

#include "graph/index_request.h"

namespace veltra {
namespace {

TEST(PathTextTest, LossyUtf8ReplacesEachMaximalInvalidSequence) {
  // Valid sequences, including a four-byte one, pass through unchanged; an overlong two-byte form
  // counts as two invalid bytes and is replaced twice, while a sequence cut short at the end of
  // input is one replacement.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      // A truncated three-byte sequence is one replacement, the byte after it stays.
      {"\xE2\x82z", "\xEF\xBF\xBDz"},
      // An encoded surrogate is three invalid bytes.
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(lossy_utf8_text(bytes), text) << bytes;
}

TEST(PathTextTest, ProjectNameIsTheFinalComponentOrTheWholePath) {
  // An invalid byte in the final component is replaced the way lossy_utf8_text replaces it, so the
  // last case's name comes back as valid text.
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
  EXPECT_EQ(parent_folder("main.py"), "");
  // path_file_name returns an optional, and the '?' fallback makes a missing name fail the
  // comparison visibly.
  EXPECT_EQ(path_file_name("a/b").value_or("?"), "b");
}

}  // namespace
}  // namespace veltra
