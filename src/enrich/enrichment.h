// The enrichment step: passes that add test, route, similarity and co-change knowledge to a built
// graph before it is stored. Advisory: a pass that cannot do its work adds nothing.
#pragma once

#include <string>

#include "common/result.h"
#include "common/run_control.h"
#include "graph/code_graph.h"

namespace veltra {

// Runs link_tests, link_routes, link_similar_functions, then link_co_changes when
// `repo_path` + "/.git" exists. `repo_path` is exactly as index_repository received it.
// With a `control`: enters RunPhase::Enrich with the number of passes to run, counts each pass done,
// and runs no further pass once stopped (the caller then discards the graph).
Result<void> run_enrichment(CodeGraph& graph, const std::string& repo_path, RunControl* control = nullptr);

}  // namespace veltra
