// IndexPipeline: discovery -> extraction -> graph -> enrichment -> store, for one repository.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "extract/discovered_file.h"
#include "graph/code_graph.h"
#include "model/result_records.h"

namespace veltra {

class IndexPipeline {
 public:
  // Rebuilds the project's graph from scratch and stores it at `db_path`. An empty discovery
  // returns zero counts and touches nothing. The new database is written beside `db_path` and
  // renamed over it only when complete; on any failure (discovery, extraction, enrichment, store,
  // or an existing database that is held elsewhere or is no database) the file at `db_path` stays
  // exactly as it was, and a first index leaves none.
  static Result<IndexResult> run(const std::string& repo_path, const std::string& db_path, bool fast);

  // The two halves of a run, for measuring them apart. build_graph: the graph run() stores for
  // `files` as discovered under `repo_path` (structure, extraction, definitions, routes, calls,
  // enrichment); it touches no database. store_graph: writes the graph and the files' stamps into a
  // new database that replaces `db_path` once complete.
  static Result<CodeGraph> build_graph(const std::string& repo_path,
                                       const std::vector<DiscoveredFile>& files);
  static Result<void> store_graph(const CodeGraph& graph, const std::vector<DiscoveredFile>& files,
                                  const std::string& db_path);
};

}  // namespace veltra
