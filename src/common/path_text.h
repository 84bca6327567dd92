// How the engine reads path texts: final components, parents and extensions, joining a stored file
// path to a repository path, the project name of a repository path and where its database lives.
// Paths are '/'-separated; nothing here touches the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veltra {

inline constexpr const char* CACHE_DIR = "/tmp/veltra";
inline constexpr const char* DB_FILE_EXTENSION = "db";

// The final component of `path` read as a file-system path: separators and "." components at its
// end do not count ("a/." gives "a"); none when the path is empty, the root, a lone "." or ends
// in "..".
std::optional<std::string_view> path_file_name(std::string_view path);

// The last '/'-separated component of `path`, trailing separators ignored; none for "", "/",
// "." and "..". Unlike path_file_name, a final "." is not skipped ("a/." has none): a file that
// discovery names is never spelled that way, and such a name is never a file.
std::optional<std::string_view> final_component(std::string_view path);

// The folder part of a repository-relative path ("a/b" of "a/b/c.py"), "" at the top level.
// Requires: `rel_path` is '/'-separated without "." or ".." components (as discovery forms it).
std::string_view parent_folder(std::string_view rel_path);

// The path without its final component and the separators before it ("a//b.py" -> "a", "/a.py" ->
// "/", "a.py" -> ""); none for a path without a final component ("", "/").
std::optional<std::string_view> path_parent(std::string_view path);

// The text after the last "." of the final component, when that component has a "." that is not its
// first character ("app.py" -> "py", "a." -> "", ".env" and "Makefile" -> none).
std::optional<std::string_view> path_extension(std::string_view path);

// An absolute `file_path` alone; otherwise `file_path` after `repo_path`, with one "/" between them
// unless `repo_path` is empty or already ends in "/".
std::string join_repo_path(std::string_view repo_path, std::string_view file_path);

// False for a text the operating system cannot take as one path (an embedded NUL would silently
// cut it short). Every function that hands a caller's path to the OS asks this first.
bool is_os_path(std::string_view path);

// The final component of `path` (lossy UTF-8); the whole path when it has none ("", "/", "..").
std::string project_name_from_path(const std::string& path);

// "{cache_dir}/{project}.{DB_FILE_EXTENSION}".
std::string project_database_path(std::string_view cache_dir, std::string_view project);

}  // namespace veltra
