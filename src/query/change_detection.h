// Change detection: files added, modified or deleted since the project was last indexed.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "common/result_records.h"
#include "store/graph_store.h"

namespace veltra {

Result<std::vector<FileChange>> detect_changes(GraphStore& store, const std::string& repo_path);

}  // namespace veltra
