// How the engine names paths: the final component of a path as the platform's path reader sees it
// (node names, extensions in queries, test-file pairing), and the folder part of a
// repository-relative path.
#pragma once

#include <optional>
#include <string_view>

namespace veltra {

// The final component of `path` read as a file-system path: separators and "." components at its
// end do not count ("a/." gives "a"); none when the path is empty, the root, a lone "." or ends
// in "..".
std::optional<std::string_view> path_file_name(std::string_view path);

// The folder part of a repository-relative path ("a/b" of "a/b/c.py"), "" at the top level.
// Requires: `rel_path` is '/'-separated without "." or ".." components (as discovery forms it).
std::string_view parent_folder(std::string_view rel_path);

}  // namespace veltra
