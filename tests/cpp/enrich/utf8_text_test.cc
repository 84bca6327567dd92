#include "enrich/utf8_text.h"

#include <gtest/gtest.h>

namespace veltra {
namespace {

TEST(Utf8TextTest, Validity) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"café ∑ 😀", true},
      {"\xc3", false},              // truncated
      {"\xc0\xaf", false},          // overlong '/'
      {"\xed\xa0\x80", false},      // a surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"ok\xff", false},
      {std::string("a\0b", 3), true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(Utf8TextTest, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"  a b \t\r\n", "a b"}, {"\u00a0\u2003x\u3000\u2029", "x"},
      {"\u200bx", "\u200bx"},  // ZERO WIDTH SPACE is not White_Space
      {" \xff ", "\xff"},      // an ill-formed byte stops the trim
      {" \u0085 ", ""},        {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace veltra
