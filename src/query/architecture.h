// Architecture overview of a whole stored graph: its languages (by the extensions py, js, ts, tsx),
// the first 20 File paths in byte order, no entry points, the parent directories of every node's
// file path in either stored form, and "{n} nodes, {m} edges". `project` is only echoed back.
#pragma once

#include <string>

#include "common/result.h"
#include "model/result_records.h"
#include "store/graph_store.h"

namespace veltra {

Result<ArchitectureOverview> get_architecture(GraphStore& store, const std::string& project);

}  // namespace veltra
