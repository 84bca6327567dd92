/*
 * Pure string work on '/'-separated paths: joining a stored file path onto a repository path, and
 * cutting a path down to its parent or its extension. The parent and extension come back as views
 * into the caller's text, so they are valid only while that text lives.
 */
#include "query/path_text.h"

#include "graph/path_names.h"

namespace veltra {
namespace {

// Drops trailing separators and "." components, keeping a lone root "/" and a leading ".".
std::string_view without_trailing_separators(std::string_view path) {
  // The size guard keeps a lone "/" or "." intact. For example, "a/b/./" loses "/" to give
  // "a/b/.", then "." to give "a/b/", then "/" to give "a/b".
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

}  // namespace

std::string join_repo_path(std::string_view repo_path, std::string_view file_path) {
  if (!file_path.empty() && file_path.front() == '/') return std::string(file_path);
  std::string joined(repo_path);
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += file_path;
  return joined;
}

std::optional<std::string_view> path_parent(std::string_view path) {
  path = without_trailing_separators(path);
  if (path.empty() || path == "/") return std::nullopt;
  const size_t slash = path.rfind('/');
  // A bare name with no slash has the empty view as its parent, which callers can tell apart from
  // none.
  if (slash == std::string_view::npos) return std::string_view();
  // The only slash is the leading one, so the parent is the root "/" itself.
  if (slash == 0) return path.substr(0, 1);
  // The prefix is trimmed again so repeated separators go. For "a//b.py" the slash is at index 2,
  // and "a/" becomes "a".
  return without_trailing_separators(path.substr(0, slash));
}

std::optional<std::string_view> path_extension(std::string_view path) {
  const std::optional<std::string_view> name = path_file_name(path);
  if (!name) return std::nullopt;
  const size_t dot = name->rfind('.');
  // A dot at index 0 marks a hidden name, not an extension, so ".env" has none.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

bool is_os_path(std::string_view path) { return path.find('\0') == std::string_view::npos; }

}  // namespace veltra
