// Snippets: a node's source lines widened by `context_lines` on each side (clamped to the file),
// read from the current file (`file_path` joined to `repo_path` unless absolute). None when the
// node is missing or has no file; CoreError::Io when the file cannot be read as UTF-8 or is not a
// regular file (read_line_window). A range that starts past the end of the file gives empty content
// with line_start = line_end + 1 at its end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"
#include "model/result_records.h"
#include "store/graph_store.h"

namespace veltra {

Result<std::optional<Snippet>> get_snippet(GraphStore& store, const std::string& qualified_name,
                                           const std::string& repo_path, uint32_t context_lines);

}  // namespace veltra
