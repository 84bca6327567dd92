// Change detection: files added, modified or deleted since the project was last indexed.
//
// Compares the full-mode discovery of `repo_path` with the stamps stored under its project name
// (modification second and size): a discovered file without a stamp is "added", one whose stamp
// differs is "modified", one that vanished before it could be examined is "deleted", and so is every
// stamped file that the walk no longer finds (removed or newly ignored). Unchanged files are not
// listed. The list is in byte order of path. Nothing is written.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "model/result_records.h"
#include "store/graph_store.h"

namespace veltra {

Result<std::vector<FileChange>> detect_changes(GraphStore& store, const std::string& repo_path);

}  // namespace veltra
