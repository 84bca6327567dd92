/*
 * Reads path names as text only, without the file system: the final component skips trailing
 * slashes and "." components, and the parent folder is what precedes the last slash.
 */
#include "graph/path_names.h"

namespace veltra {

std::optional<std::string_view> path_file_name(std::string_view path) {
  size_t end = path.size();
  for (;;) {
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return std::nullopt;
    const size_t slash = path.rfind('/', end - 1);
    const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view component = path.substr(start, end - start);
    if (component == "..") return std::nullopt;
    if (component == ".") {
      // A leading "." names the current directory; any later one is no component at all.
      if (start == 0) return std::nullopt;
      // E.g. "a/b/./" trims to "a/b/.", finds ".", moves end before it and yields "b".
      end = start;
      continue;
    }
    return component;
  }
}

std::string_view parent_folder(std::string_view rel_path) {
  const size_t slash = rel_path.rfind('/');
  if (slash == std::string_view::npos) return {};
  std::string_view folder = rel_path.substr(0, slash);
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  return folder;
}

}  // namespace veltra
