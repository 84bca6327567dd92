// Path texts of stored nodes: joining a stored file path to a repository path, and reading a path's
// parent and extension. Paths are '/'-separated; nothing touches the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltra {

// An absolute `file_path` alone; otherwise `file_path` after `repo_path`, with one "/" between them
// unless `repo_path` is empty or already ends in "/".
std::string join_repo_path(std::string_view repo_path, std::string_view file_path);

// The path without its final component and the separators before it ("a//b.py" -> "a", "/a.py" ->
// "/", "a.py" -> ""); none for a path without a final component ("", "/").
std::optional<std::string_view> path_parent(std::string_view path);

// The text after the last "." of the final component, when that component has a "." that is not its
// first character ("app.py" -> "py", "a." -> "", ".env" and "Makefile" -> none).
std::optional<std::string_view> path_extension(std::string_view path);

// False for a text the operating system cannot take as one path (an embedded NUL would silently
// cut it short): callers treat it as a path where nothing can be found.
bool is_os_path(std::string_view path);

}  // namespace veltra
