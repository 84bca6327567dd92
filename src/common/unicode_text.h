// Unicode text helpers shared by extraction, enrichment and queries.
//
// Case mapping is full Unicode mapping with ICU's root locale (never the process locale, under
// which "i" might not become "I"), with an ASCII fast path.
//
// RE2 gives \s, \w and \d ASCII meanings and has no White_Space or Alphabetic property, so patterns
// that mean the Unicode classes are rewritten with explicit ranges generated once from ICU:
//   \s  White_Space
//   \w  Alphabetic, marks, decimal digits, connector punctuation, join controls
//   \d  decimal digits (Nd)
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace veltra {

std::string to_lower_unicode(std::string_view text);
std::string to_upper_unicode(std::string_view text);

// Rewrites \s \w \d (and \S \W \D outside brackets) to the Unicode classes above, and the named
// group "(?<name>" to RE2's "(?P<name>". Everything else is copied unchanged.
std::string with_unicode_classes(std::string_view pattern);
// The same, or none as soon as the rewritten text would be longer than `max_bytes`.
std::optional<std::string> with_unicode_classes_within(std::string_view pattern, size_t max_bytes);

// `text` without the characters of the Unicode White_Space property at either end. A byte sequence
// that is not well-formed UTF-8 counts as a non-space character and stops the trim.
std::string_view trim_white_space(std::string_view text);

}  // namespace veltra
