// Path bytes as text: the file system hands out raw bytes, the graph stores UTF-8.
//
// Lossy conversion replaces each maximal ill-formed subsequence with one U+FFFD (the Unicode
// "substitution of maximal subparts" practice), so the same bytes always give the same text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltra {

bool is_utf8(std::string_view bytes);
// Appends `bytes` to `out`, well-formed sequences unchanged, ill-formed ones as U+FFFD.
void append_lossy_utf8(std::string& out, std::string_view bytes);
std::string lossy_utf8(std::string_view bytes);

// The last '/'-separated component of `path`, trailing separators ignored; none for "", "/",
// "." and "..".
std::optional<std::string_view> final_component(std::string_view path);

}  // namespace veltra
