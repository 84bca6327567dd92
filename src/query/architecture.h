// Architecture overview: languages, largest files, entry points and packages of a stored graph.
#pragma once

#include <string>

#include "common/result.h"
#include "common/result_records.h"
#include "store/graph_store.h"

namespace veltra {

Result<ArchitectureOverview> get_architecture(GraphStore& store, const std::string& project);

}  // namespace veltra
