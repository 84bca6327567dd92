#include "query/text_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltra {
namespace {

TEST(TextMatchTest, LowerCaseContainment) {
  struct Case {
    std::string needle, text;
    bool expected;
  };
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
