// The enrichment step: passes that add test, route, similarity and co-change knowledge to a built
// graph before it is stored. Advisory: a pass that cannot do its work adds nothing.
#pragma once

#include <string>

#include "common/result.h"
#include "graph/code_graph.h"

namespace veltra {

// Runs link_tests, link_routes, link_similar_functions, then link_co_changes when
// `repo_path` + "/.git" exists. `repo_path` is exactly as index_repository received it.
Result<void> run_enrichment(CodeGraph& graph, const std::string& repo_path);

}  // namespace veltra
