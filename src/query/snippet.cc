/*
 * Looks a node up by qualified name and reads its lines, plus context on each side, from the file
 * as it is now. It returns them with 1-based bounds. Store and read failures pass through as
 * errors.
 */
#include "query/snippet.h"

#include <algorithm>

#include "common/path_text.h"
#include "query/source_text.h"

namespace veltra {

Result<std::optional<Snippet>> get_snippet(GraphStore& store, const std::string& qualified_name,
                                           const std::string& repo_path, uint32_t context_lines) {
  Result<std::optional<Node>> found = store.get_node_by_qualified_name(qualified_name);
  if (!found.ok()) return std::move(found).error();
  if (!found.value() || !found.value()->file_path) return std::optional<Snippet>();
  const Node& node = *found.value();

  const std::string path = join_repo_path(repo_path, *node.file_path);
  // line_start is 1-based, and a stored 0 is treated as the first line. The result is a 0-based
  // index.
  const uint64_t first = node.line_start == 0 ? 0 : node.line_start - 1;
  const uint64_t wanted_start = first > context_lines ? first - context_lines : 0;
  // The 1-based inclusive line_end equals the 0-based exclusive end. It is widened to 64 bits so
  // adding the context cannot wrap.
  const uint64_t wanted_end = uint64_t{node.line_end} + context_lines;
  Result<LineWindow> window = read_line_window(path, wanted_start, wanted_end);
  if (!window.ok()) return std::move(window).error();

  const uint64_t end = std::min(wanted_end, window->line_count);
  // A range that starts past the end of the file (the file shrank since the index) is clamped to an
  // empty range at the file's end.
  const uint64_t start = std::min(wanted_start, end);

  Snippet snippet;
  snippet.qualified_name = qualified_name;
  snippet.file_path = *node.file_path;
  snippet.line_start = static_cast<uint32_t>(start + 1);
  snippet.line_end = static_cast<uint32_t>(end);
  snippet.content = window->join(start, end);
  // A path with no extension gives an empty language.
  snippet.language = std::string(path_extension(path).value_or(""));
  return std::optional<Snippet>(std::move(snippet));
}

}  // namespace veltra
