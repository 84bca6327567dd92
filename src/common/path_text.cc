/*
 * Reads '/'-separated paths purely as text. The returned views point into the caller's string and
 * stay valid only while it lives. path_file_name skips trailing separators and "." components, and
 * both path_extension and project_name_from_path build on it. path_parent trims with
 * without_trailing_separators on both sides of its cut. The remaining functions build new strings
 * by joining texts.
 */
#include "common/path_text.h"

#include "common/require.h"
#include "common/utf8.h"

namespace veltra {
namespace {

// Drops trailing separators and "." components, keeping a lone root "/" and a leading ".".
std::string_view without_trailing_separators(std::string_view path) {
  // "a/./" loses its '/' to give "a/.", then "/." loses only its '.', giving "a/", then that '/'
  // goes, leaving "a". The size > 1 bound keeps a lone "/" or "." intact.
  while (path.size() > 1) {
    if (path.back() == '/') {
      path.remove_suffix(1);
    } else if (path.size() >= 2 && path.substr(path.size() - 2) == "/.") {
      path.remove_suffix(1);
    } else {
      break;
    }
  }
  return path;
}

// True when no '/'-separated component of `path` is "." or "..". Used only by checks that release
// builds compile out.
[[maybe_unused]] bool has_no_dot_components(std::string_view path) {
  // start <= size means the empty component after a trailing '/' is also checked; the loop ends
  // once start passes the end.
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (component == "." || component == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::optional<std::string_view> path_file_name(std::string_view path) {
  size_t end = path.size();
  for (;;) {
    while (end > 0 && path[end - 1] == '/') --end;
    // end reaches 0 only when the path is empty or nothing but separators remains before the
    // current cut.
    if (end == 0) return std::nullopt;
    // For "a/b/." the first pass finds "." at start 4 and sets end to 4. The next pass strips the
    // '/' to end 3 and returns "b".
    const size_t slash = path.rfind('/', end - 1);
    const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view component = path.substr(start, end - start);
    if (component == "..") return std::nullopt;
    if (component == ".") {
      // A leading "." names the current directory; any later one is no component at all.
      if (start == 0) return std::nullopt;
      end = start;
      continue;
    }
    return component;
  }
}

std::optional<std::string_view> final_component(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

std::string_view parent_folder(std::string_view rel_path) {
  VELTRA_REQUIRE(has_no_dot_components(rel_path));
  // Only the last separator counts, and repeated separators before it are trimmed: "a//b" gives
  // "a".
  const size_t slash = rel_path.rfind('/');
  if (slash == std::string_view::npos) return {};
  std::string_view folder = rel_path.substr(0, slash);
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  return folder;
}

std::optional<std::string_view> path_parent(std::string_view path) {
  path = without_trailing_separators(path);
  if (path.empty() || path == "/") return std::nullopt;
  const size_t slash = path.rfind('/');
  // No separator: the parent is the empty relative path, which is different from having no parent.
  if (slash == std::string_view::npos) return std::string_view();
  // The only separator is the first character, so the parent is the root: "/a.py" gives "/".
  if (slash == 0) return path.substr(0, 1);
  // The cut can leave separators behind, as "a//b.py" leaves "a/"; the second trim removes them.
  return without_trailing_separators(path.substr(0, slash));
}

std::optional<std::string_view> path_extension(std::string_view path) {
  const std::optional<std::string_view> name = path_file_name(path);
  if (!name) return std::nullopt;
  const size_t dot = name->rfind('.');
  // A dot at position 0 is a leading-dot name such as ".env", which counts as having no extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

std::string join_repo_path(std::string_view repo_path, std::string_view file_path) {
  // An absolute file path ignores the repository path entirely.
  if (!file_path.empty() && file_path.front() == '/') return std::string(file_path);
  std::string joined(repo_path);
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += file_path;
  return joined;
}

bool is_os_path(std::string_view path) { return path.find('\0') == std::string_view::npos; }

std::string project_name_from_path(const std::string& path) {
  // With no final component the whole path is used, so "/" gives the project name "/".
  return lossy_utf8(path_file_name(path).value_or(path));
}

std::string project_database_path(std::string_view cache_dir, std::string_view project) {
  std::string path(cache_dir);
  path += '/';
  path += project;
  path += '.';
  path += DB_FILE_EXTENSION;
  return path;
}

}  // namespace veltra
