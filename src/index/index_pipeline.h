// IndexPipeline: discovery -> extraction -> graph -> enrichment -> store, for one repository.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"
#include "common/run_control.h"
#include "model/result_records.h"

namespace veltra {

class IndexPipeline {
 public:
  // Rebuilds the project's graph from scratch and stores it at `db_path`. An empty discovery
  // returns zero counts and touches nothing. The new database is written beside `db_path` and
  // renamed over it only when complete; on any failure (discovery, extraction, enrichment, store,
  // or an existing database that is held elsewhere or is no database) the file at `db_path` stays
  // exactly as it was, and a first index leaves none. Whether the existing database is held is
  // checked once, before any work; the final rename then replaces it even if a reader has opened it
  // since.
  // With a `control`, the run reports its phases and counts to it, ends with cancelled_error() soon
  // after it is stopped (leaving the database as on any failure), and names there the file whose
  // failure ends the run.
  static Result<IndexResult> run(const std::string& repo_path, const std::string& db_path, bool fast,
                                 RunControl* control = nullptr);
};

}  // namespace veltra
