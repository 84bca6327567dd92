// Schema, status and the project databases of a cache directory.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "model/result_records.h"
#include "store/graph_store.h"

namespace veltra {

Result<GraphSchema> get_graph_schema(GraphStore& store);
// Decides itself whether to open the database (it never creates one).
Result<IndexStatus> index_status(const std::string& db_path);
// The "*.db" entries of `cache_dir` in listing order, with counts 0 for any that cannot be opened or
// counted; [] when `cache_dir` is absent. Listing failures carry the system's text alone (Walk).
Result<std::vector<ProjectEntry>> list_projects(const std::string& cache_dir);
// Removes the file without opening it; false when nothing is there, the system's text alone (Walk)
// when removal fails.
Result<bool> delete_project(const std::string& db_path);

}  // namespace veltra
