#include <algorithm>
#include <map>

#include "common/path_text.h"
#include "query/source_text.h"
#include "query/traversal.h"

namespace veltra {
namespace {

// The 0-based lines [start, end) of a node's body before the file is known; end is cut at the end
// of the file afterwards.
uint64_t body_start(const Node& node) { return node.line_start == 0 ? 0 : node.line_start - 1; }

std::optional<std::string> body_from(const LineWindow& window, const Node& node) {
  const uint64_t start = body_start(node);
  const uint64_t end = std::min<uint64_t>(node.line_end, window.line_count);
  if (start >= end) return std::nullopt;
  return window.join(start, end);
}

}  // namespace

std::optional<std::string> read_body_lines(const std::string& repo_path, const Node& node) {
  if (!node.file_path) return std::nullopt;
  Result<LineWindow> window =
      read_line_window(join_repo_path(repo_path, *node.file_path), body_start(node), node.line_end);
  if (!window.ok()) return std::nullopt;
  return body_from(*window, node);
}

void attach_bodies(const std::string& repo_path, std::vector<FanEntry>& entries) {
  // Joined path -> the entries whose node lies in that file, so that each file is read once.
  std::map<std::string, std::vector<FanEntry*>> by_file;
  for (FanEntry& entry : entries) {
    if (entry.node.file_path) by_file[join_repo_path(repo_path, *entry.node.file_path)].push_back(&entry);
  }
  for (auto& [path, readers] : by_file) {
    uint64_t first = UINT64_MAX;
    uint64_t end = 0;
    for (const FanEntry* entry : readers) {
      first = std::min(first, body_start(entry->node));
      end = std::max<uint64_t>(end, entry->node.line_end);
    }
    if (first >= end) continue;
    Result<LineWindow> window = read_line_window(path, first, end);
    if (!window.ok()) continue;
    for (FanEntry* entry : readers) entry->body = body_from(*window, entry->node);
  }
}

}  // namespace veltra
