/*
 * Tests the UTF-8 helpers. is_utf8 must reject truncated, overlong, surrogate and out-of-range
 * sequences, while accepting an embedded NUL. find_utf8_fault reports the first ill-formed maximal
 * subpart by index and length. lossy_utf8 replaces each such subpart with one replacement
 * character.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace veltra {
namespace {

TEST(Utf8Test, Validity) {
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
  for (const Case& c : cases) EXPECT_EQ(is_utf8(c.text), c.valid) << c.text;
}

TEST(Utf8Test, FaultsNameTheMaximalSubpart) {
  struct Case {
    std::string text;
    size_t index;
    std::optional<size_t> length;
  };
  // The length covers a lead byte plus the continuation bytes that could still complete it. A lead
  // that no following byte can make valid gives length 1. A sequence cut off by the end of the
  // input has no length.
  const Case cases[] = {
      {"ab\xff", 2, 1},       {"\xc0\xaf", 0, 1},         {"\xe0\x80", 0, 1},
      {"x\xe2\x82(", 1, 2},   {"\xf0\x9f\x98z", 0, 3},    {"ok\xf0\x9f\x98", 2, std::nullopt},
      {"\xed\xa0\x80", 0, 1}, {"\xf4\x90\x80\x80", 0, 1},
  };
  for (const Case& c : cases) {
    const std::optional<Utf8Fault> fault = find_utf8_fault(c.text);
    ASSERT_TRUE(fault.has_value()) << c.text;
    EXPECT_EQ(fault->index, c.index) << c.text;
    EXPECT_EQ(fault->length, c.length) << c.text;
  }
  // Past the eight-byte ASCII blocks, at every alignment.
  for (size_t prefix = 0; prefix < 20; ++prefix) {
    // The stray byte must be found at `prefix` for every offset from 0 to 19, which covers both
    // the eight-byte block scan and the tail after it.
    const std::optional<Utf8Fault> fault = find_utf8_fault(std::string(prefix, 'a') + "\x80" + "bcdefghij");
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(fault->index, prefix);
  }
}

TEST(Utf8Test, LossyReplacesEachMaximalSubpartOnce) {
  struct Case {
    std::string bytes;
    std::string expected;
  };
  // The replacement character's UTF-8 encoding.
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain/é", "plain/é"},
      {"a\xff-z", "a" + r + "-z"},
      {"\xe2\x82(", r + "("},       // one truncated sequence, one replacement
      {"\xc0\xaf", r + r},          // no prefix of an overlong form is valid
      {"\xed\xa0\x80", r + r + r},  // nor of a surrogate
      {"\xf0\x9f\x98", r},          // cut short at the end
      {"\xf0\x9f\x98\x80\xff", "\xf0\x9f\x98\x80" + r},
  };
  for (const Case& c : cases) EXPECT_EQ(lossy_utf8(c.bytes), c.expected) << c.bytes;
}

}  // namespace
}  // namespace veltra
