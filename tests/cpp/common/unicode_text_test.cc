/*
 * Tests the Unicode helpers. Case mapping is full and locale-independent, so one letter may become
 * two. with_unicode_classes rewrites a pattern so that RE2's \w, \s, \d and \W follow Unicode.
 * trim_white_space strips only White_Space characters from both ends and stops at an ill-formed
 * byte.
 */
#include "common/unicode_text.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

namespace veltra {
namespace {

TEST(UnicodeTextTest, CaseMappingIsFullAndLocaleIndependent) {
  EXPECT_EQ(to_upper_unicode("get"), "GET");
  // Full mapping: the sharp s becomes two letters, so the output can be longer than the input.
  EXPECT_EQ(to_upper_unicode("straße"), "STRASSE");
  EXPECT_EQ(to_upper_unicode("i"), "I");
  EXPECT_EQ(to_lower_unicode("ÉCOLE Ⅷ"), "école ⅷ");
  EXPECT_EQ(to_lower_unicode("MixedCase_1"), "mixedcase_1");
}

TEST(UnicodeTextTest, RewrittenClassesMatchUnicode) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  // The last four cases check that a leading ']' in a class, POSIX classes and named groups keep
  // their meaning after the rewrite.
  const Case cases[] = {
      {"^\\w+$", "Ⅷ", true},  // letter number
      {"^\\w+$", "Ⓐ", true},  // other alphabetic symbol
      {"^\\w+$", "naïve_日本", true},
      {"^\\w+$", "a-b", false},
      {"^a\\sb$",
       "a\xC2\xA0"
       "b",
       true},  // non-breaking space
      {"^a\\sb$",
       "a\xE3\x80\x80"
       "b",
       true},  // ideographic space
      {"^\\d+$", "١٢٣", true},
      {"^[\\w-]+$", "日本-x", true},
      {"^\\W$", "-", true},
      {"^\\W$", "é", false},
      {"^[]a]+$", "]a", true},
      {"^[[:alpha:]\\d]+$", "a1", true},
      {"^(?<word>\\w+)$", "abc", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    // The compile result is asserted first, so a broken rewrite fails loudly instead of silently
    // not matching.
    RE2 compiled(with_unicode_classes(c.pattern));
    ASSERT_TRUE(compiled.ok()) << compiled.error();
    EXPECT_EQ(RE2::PartialMatch(c.text, compiled), c.matches);
  }
}

TEST(UnicodeTextTest, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // U+0085 counts as white space, so spaces around it trim to empty.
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
