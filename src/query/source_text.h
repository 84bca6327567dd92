// The current text of a repository's source files, read for bodies and snippets.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace veltra {

// The whole file at `path` (bytes used as given). Errors: the file cannot be opened or read ->
// CoreError::Io with the system's error; the content is not valid UTF-8 -> CoreError::Io
// "stream did not contain valid UTF-8".
Result<std::string> read_utf8_file(const std::string& path);

// Lines split at each "\n", a "\r" directly before it removed; a last line without "\n" counts, and
// text ending in "\n" has no empty last line. The views point into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

// lines[begin, end) joined with "\n", no trailing "\n". Requires: begin <= end <= lines.size().
std::string join_lines(const std::vector<std::string_view>& lines, size_t begin, size_t end);

}  // namespace veltra
