/*
 * Drops trailing slashes and takes what follows the last remaining slash: "a/b/" gives "b", while
 * empty, "." and ".." give none.
 */
#include "extract/path_text.h"

namespace veltra {

std::optional<std::string_view> final_component(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

}  // namespace veltra
