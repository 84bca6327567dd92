// UTF-8 as the engine accepts it: well-formed sequences only (no overlong forms, no surrogates, nothing
// above U+10FFFF). One validator serves every layer: paths and file names from the file system, source
// text, git output and stored strings.
//
// Lossy conversion replaces each maximal ill-formed subsequence with one U+FFFD (the Unicode
// "substitution of maximal subparts" practice), so the same bytes always give the same text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace veltra {

// The first ill-formed sequence of a text: where it starts and how many bytes of it could still have
// begun a well-formed character (its maximal subpart, at least 1). No length when the text ends
// inside a sequence that more bytes could have completed.
struct Utf8Fault {
  size_t index;
  std::optional<size_t> length;
};

// None when all of `text` is well-formed. ASCII runs are skipped eight bytes at a time.
std::optional<Utf8Fault> find_utf8_fault(std::string_view text);
inline bool is_utf8(std::string_view text) { return !find_utf8_fault(text).has_value(); }

// Appends `bytes` to `out`, well-formed sequences unchanged, each maximal ill-formed one as U+FFFD.
void append_lossy_utf8(std::string& out, std::string_view bytes);
std::string lossy_utf8(std::string_view bytes);

}  // namespace veltra
