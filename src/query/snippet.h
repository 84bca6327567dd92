// Snippets: a definition's source lines with context, read from the current file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"
#include "common/result_records.h"
#include "store/graph_store.h"

namespace veltra {

Result<std::optional<Snippet>> get_snippet(GraphStore& store, const std::string& qualified_name,
                                           const std::string& repo_path, uint32_t context_lines);

}  // namespace veltra
