// Schema, status and the project databases of a cache directory.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "common/result_records.h"
#include "store/graph_store.h"

namespace veltra {

Result<GraphSchema> get_graph_schema(GraphStore& store);
// Decides itself whether to open the database (it never creates one).
Result<IndexStatus> index_status(const std::string& db_path);
Result<std::vector<ProjectEntry>> list_projects(const std::string& cache_dir);
Result<bool> delete_project(const std::string& db_path);

}  // namespace veltra
