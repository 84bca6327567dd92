/*
 * Checks read_line_window, which returns the lines from a zero-based first index up to an
 * exclusive end together with the file's total line count, on texts that put line endings and
 * multi-byte characters across the piece boundary; invalid UTF-8 must fail the read even past the
 * window.
 */
#include "query/source_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace veltra {
namespace {

using testing::TempDir;

// The file is read in 64 KiB pieces: these texts put a "\r\n" and a character of four bytes across
// the first boundary.
constexpr size_t kPiece = 64 * 1024;

TEST(SourceTextTest, LinesAndUtf8AreReadAcrossPieceBoundaries) {
  TempDir dir;
  const std::string long_line(kPiece - 1, 'a');
  const std::string emoji = "\xF0\x9F\x98\x80";
  struct Case {
    std::string text;
    uint64_t first, end;
    std::vector<std::string> lines;
    uint64_t line_count;
  };
  // An end past the last line is cut short; a trailing newline adds no line and a lone final "\r"
  // stays in its line. The long lines put the "\r" of "\r\n" as the last byte of the first piece,
  // and split the emoji two bytes to each side of it.
  const std::vector<Case> cases = {
      {"one\r\ntwo\nthree", 0, 9, {"one", "two", "three"}, 3},
      {"one\ntwo\n", 1, 9, {"two"}, 2},
      {"one\ntwo\r", 1, 2, {"two\r"}, 2},
      {"", 0, 1, {}, 0},
      {"\n\n", 0, 5, {"", ""}, 2},
      {long_line + "\r\nb\n", 0, 2, {long_line, "b"}, 2},
      {std::string(kPiece - 2, 'a') + emoji + "\nz", 0, 2, {std::string(kPiece - 2, 'a') + emoji, "z"}, 2},
      {"x\n" + std::string(3 * kPiece, 'y') + "\nlast\n", 2, 3, {"last"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    dir.write("f.py", c.text);
    Result<LineWindow> window = read_line_window(dir.file("f.py"), c.first, c.end);
    ASSERT_TRUE(window.ok()) << window.error().display();
    EXPECT_EQ(window->lines, c.lines);
    EXPECT_EQ(window->line_count, c.line_count);
  }
}

TEST(SourceTextTest, Utf8IsCheckedToTheEndOfTheFile) {
  TempDir dir;
  const std::string emoji = "\xF0\x9F\x98\x80";
  // The overlong pair starts on the last byte of the first piece; the third text ends the file
  // partway through the emoji.
  for (const std::string& bad : {std::string("ok\n") + std::string(2 * kPiece, 'x') + "\xff\n",
                                 std::string(kPiece - 1, 'a') + "\xC0\xAF",  // overlong, across pieces
                                 "ok\n" + emoji.substr(0, 3)}) {
    dir.write("f.py", bad);
    Result<LineWindow> window = read_line_window(dir.file("f.py"), 0, 1);
    ASSERT_FALSE(window.ok());
    EXPECT_EQ(window.error().display(), "IO error: stream did not contain valid UTF-8");
  }
}

}  // namespace
}  // namespace veltra
