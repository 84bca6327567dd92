/*
 * Gives case mapping that uses an ASCII fast path and otherwise ICU's root locale, a rewrite of
 * RE2 patterns that swaps \s \w \d for explicit Unicode ranges, and trimming of White_Space
 * characters. The range bodies are built from ICU sets on first use and then reused. The rewrite
 * walks the pattern once and tracks whether it is inside brackets, because that decides how each
 * class can be spelt. Trimming decodes one code point at a time through windows of at most four
 * bytes.
 */
#include "common/unicode_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace veltra {
namespace {

// ICU's decoding macros take int32_t offsets; every decode below reads a window of at most four
// bytes, so views of any length are safe.
const uint8_t* bytes_of(std::string_view text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// True for empty text too, so empty input takes the fast path.
bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Parses an ICU set pattern written in invariant characters and prints each code point range as
// \x{HEX} or \x{start}-\x{end}. For example, the range U+0009..U+000D becomes "\x{9}-\x{D}". If
// ICU rejects the pattern, the body is empty.
std::string class_body_of(const char* set_pattern) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet set(icu::UnicodeString(set_pattern, -1, US_INV), status);
  std::string body;
  if (U_FAILURE(status)) return body;
  // The longest entry, "\x{10FFFF}-\x{10FFFF}", is 21 characters, so 40 bytes leave room for it
  // and the terminator.
  char buffer[40];
  for (int32_t range = 0; range < set.getRangeCount(); ++range) {
    const UChar32 start = set.getRangeStart(range);
    const UChar32 end = set.getRangeEnd(range);
    if (start == end) {
      std::snprintf(buffer, sizeof buffer, "\\x{%X}", static_cast<unsigned>(start));
    } else {
      std::snprintf(buffer, sizeof buffer, "\\x{%X}-\\x{%X}", static_cast<unsigned>(start),
                    static_cast<unsigned>(end));
    }
    body += buffer;
  }
  return body;
}

// RE2 character-class bodies (the part between '[' and ']') of the three classes.
const std::string& white_space_class_body() {
  // A function-local static is built once, on the first call, and its initialisation is
  // thread-safe.
  static const std::string body = class_body_of("[[:White_Space:]]");
  return body;
}

const std::string& word_class_body() {
  static const std::string body = class_body_of("[[:Alphabetic:][:M:][:Nd:][:Pc:][:Join_Control:]]");
  return body;
}

const std::string& digit_class_body() {
  static const std::string body = class_body_of("[[:Nd:]]");
  return body;
}

}  // namespace

std::string to_lower_unicode(std::string_view text) {
  if (is_ascii(text)) {
    std::string lowered(text);
    for (char& c : lowered) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
  }
  // Full mapping can change the length of the text, so the result is rebuilt through UTF-16 rather
  // than edited in place.
  std::string lowered;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(lowered);
  return lowered;
}

std::string to_upper_unicode(std::string_view text) {
  if (is_ascii(text)) {
    std::string uppered(text);
    for (char& c : uppered) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return uppered;
  }
  // Under full mapping, "ß" uppercases to "SS", so the output can be longer than the input.
  std::string uppered;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(uppered);
  return uppered;
}

std::string with_unicode_classes(std::string_view pattern) {
  // With npos as the limit the rewrite can never be refused, so the optional always holds a value.
  return *with_unicode_classes_within(pattern, std::string::npos);
}

std::optional<std::string> with_unicode_classes_within(std::string_view pattern, size_t max_bytes) {
  std::string out;
  out.reserve(std::min(pattern.size(), max_bytes));
  bool in_class = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // Each step below adds at most one class body.
    if (out.size() > max_bytes) return std::nullopt;
    const char c = pattern[i];
    // The escaped character is consumed together with the backslash, so "\\s" (an escaped
    // backslash followed by s) stays as written. A backslash that ends the pattern falls through
    // and is copied as a plain character.
    if (c == '\\' && i + 1 < pattern.size()) {
      const char escaped = pattern[++i];
      const std::string* body = nullptr;
      bool negated = false;
      switch (escaped) {
        case 's':
          body = &white_space_class_body();
          break;
        case 'w':
          body = &word_class_body();
          break;
        case 'd':
          body = &digit_class_body();
          break;
        case 'S':
          body = &white_space_class_body();
          negated = true;
          break;
        case 'W':
          body = &word_class_body();
          negated = true;
          break;
        case 'D':
          body = &digit_class_body();
          negated = true;
          break;
        default:
          break;
      }
      // Outside brackets, "\d" becomes "[<digits>]" and "\D" becomes "[^<digits>]". Inside
      // brackets, "[\sx]" becomes "[<spaces>x]", but "\S" stays "\S".
      if (body == nullptr || (in_class && negated)) {
        // A negated class cannot be spelled inside brackets: it keeps RE2's own meaning there.
        out += '\\';
        out += escaped;
      } else if (in_class) {
        out += *body;
      } else {
        out += negated ? "[^" : "[";
        out += *body;
        out += ']';
      }
      continue;
    }
    if (in_class) {
      if (c == '[' && i + 1 < pattern.size() && pattern[i + 1] == ':') {
        // A POSIX class such as [:alpha:] is copied whole.
        const size_t close = pattern.find(":]", i + 2);
        if (close != std::string_view::npos) {
          out.append(pattern.substr(i, close + 2 - i));
          i = close + 1;
          continue;
        }
      }
      // An escaped "\]" never reaches this test, because the backslash branch has already consumed
      // it, so it does not end the class.
      if (c == ']') in_class = false;
      out += c;
      continue;
    }
    if (c == '[') {
      in_class = true;
      out += c;
      // A ']' right after "[" or "[^" is a literal member, not the end of the class.
      if (i + 1 < pattern.size() && pattern[i + 1] == '^') out += pattern[++i];
      // For example, in "[]a]" and "[^]a]" the first ']' is copied here and the class stays open.
      if (i + 1 < pattern.size() && pattern[i + 1] == ']') out += pattern[++i];
      continue;
    }
    // Lookbehinds "(?<=" and "(?<!" are excluded. "(?<year>\d+)" becomes "(?P<year>[<digits>]+)".
    // Skipping "?<" lets the next iterations copy the name as ordinary characters.
    if (c == '(' && pattern.substr(i, 3) == "(?<" && i + 3 < pattern.size() && pattern[i + 3] != '=' &&
        pattern[i + 3] != '!') {
      out += "(?P<";
      i += 2;
      continue;
    }
    out += c;
  }
  // The check inside the loop runs before each step, so this catches growth from the final step.
  if (out.size() > max_bytes) return std::nullopt;
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const std::string_view window = text.substr(begin, 4);
    int32_t position = 0;
    UChar32 code_point = 0;
    // U8_NEXT advances `position` by the bytes it read and sets a negative code point for an
    // ill-formed sequence, which ends the trim.
    U8_NEXT(bytes_of(window), position, static_cast<int32_t>(window.size()), code_point);
    if (code_point < 0 || !u_isUWhiteSpace(code_point)) break;
    begin += static_cast<size_t>(position);
  }
  size_t end = text.size();
  while (end > begin) {
    // The last character starts at most four bytes before `end`.
    const size_t window_start = end - begin > 4 ? end - 4 : begin;
    const std::string_view window = text.substr(window_start, end - window_start);
    int32_t position = static_cast<int32_t>(window.size());
    UChar32 code_point = 0;
    // U8_PREV steps back from the window's end to the start of its last character. For text ending
    // in U+00A0 (C2 A0), `position` moves back by 2, so `end` drops by two bytes.
    U8_PREV(bytes_of(window), 0, position, code_point);
    if (code_point < 0 || !u_isUWhiteSpace(code_point)) break;
    end = window_start + static_cast<size_t>(position);
  }
  return text.substr(begin, end - begin);
}

}  // namespace veltra
