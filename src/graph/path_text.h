// Path texts as the index names things: final components, parent folders and the lossy UTF-8 form
// of operating-system bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltra {

// The bytes with every maximal invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8_text(std::string_view bytes);

// The final component of `path` read as a file-system path: separators and "." components at its
// end do not count; none when the path is empty, the root, a lone ".", or ends in "..".
std::optional<std::string_view> path_file_name(std::string_view path);

// The folder part of a repository-relative path ("a/b" of "a/b/c.py"), "" at the top level.
// Requires: `rel_path` is '/'-separated without "." or ".." components (as discovery forms it).
std::string_view parent_folder(std::string_view rel_path);

}  // namespace veltra
