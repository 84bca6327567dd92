#include "query/text_match.h"

#include <algorithm>

#include "common/unicode_text.h"

namespace veltra {
namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

LowerCaseNeedle::LowerCaseNeedle(std::string_view needle) : lowered_(to_lower_unicode(needle)) {}

bool LowerCaseNeedle::occurs_in(std::string_view text) const {
  if (lowered_.empty()) return true;
  if (is_ascii(text)) {
    // Lower-casing ASCII text only folds A-Z, so compare on the fly instead of allocating. A needle
    // with non-ASCII bytes cannot occur in it, and the byte comparison says so.
    return std::search(text.begin(), text.end(), lowered_.begin(), lowered_.end(),
                       [](char haystack, char needle) { return ascii_lower(haystack) == needle; }) !=
           text.end();
  }
  return to_lower_unicode(text).find(lowered_) != std::string::npos;
}

}  // namespace veltra
