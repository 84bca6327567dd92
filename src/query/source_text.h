// Source text as lines, for bodies and snippets.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veltra {

// Lines split at each "\n", a "\r" directly before it removed; a last line without "\n" counts, and
// text ending in "\n" has no empty last line. The views point into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

// lines[begin, end) joined with "\n", no trailing "\n". Requires: begin <= end <= lines.size().
std::string join_lines(const std::vector<std::string_view>& lines, size_t begin, size_t end);

}  // namespace veltra
