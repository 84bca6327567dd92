#include <algorithm>

#include "common/file_reading.h"
#include "common/path_text.h"
#include "query/source_text.h"
#include "query/traversal.h"

namespace veltra {

std::optional<std::string> read_body_lines(const std::string& repo_path, const Node& node) {
  if (!node.file_path) return std::nullopt;
  Result<std::string> text = read_utf8_file(join_repo_path(repo_path, *node.file_path), std::nullopt);
  if (!text.ok()) return std::nullopt;
  const std::vector<std::string_view> lines = split_lines(text.value());
  const size_t start = node.line_start == 0 ? 0 : node.line_start - 1;
  const size_t end = std::min<size_t>(node.line_end, lines.size());
  if (start >= end) return std::nullopt;
  return join_lines(lines, start, end);
}

}  // namespace veltra
