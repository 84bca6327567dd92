// index_repository: derives the project and its database path inside CACHE_DIR, takes INDEX_BUSY
// for the run and runs the index pipeline.
#pragma once

#include <atomic>
#include <string>

#include "common/path_text.h"
#include "common/result.h"
#include "common/run_control.h"
#include "model/result_records.h"

namespace veltra {

// The process-wide flag: true exactly while one index run is in its pipeline.
extern std::atomic<bool> INDEX_BUSY;

// Refuses a project name containing '/' and an unsafe CACHE_DIR (see ensure_private_directory)
// before anything is written, with CoreError::Walk saying why. Staged files that killed index runs
// left in the cache directory are removed first (StagedDatabase::remove_abandoned).
Result<IndexResult> index_repository(const std::string& path, bool fast);
// The same with another directory in place of CACHE_DIR, watched by `control` when given (see
// IndexPipeline::run).
Result<IndexResult> index_repository_in(const std::string& cache_dir, const std::string& path, bool fast,
                                        RunControl* control = nullptr);

}  // namespace veltra
