// Graph traversal: shortest call paths and breadth-first fan-in/fan-out over a stored graph.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/result_records.h"
#include "store/graph_store.h"

namespace veltra {

Result<std::vector<FanEntry>> trace_path(GraphStore& store, const std::string& from_qn, const std::string& to_qn,
                                         uint32_t max_depth);
Result<std::vector<FanEntry>> trace_fan(GraphStore& store, const std::string& qualified_name,
                                        const std::string& direction, uint32_t depth);
Result<std::vector<FanEntry>> trace_fan_with_body(GraphStore& store, const std::string& function_name,
                                                  const std::string& repo_path, const std::string& direction,
                                                  uint32_t depth, bool include_body);

}  // namespace veltra
