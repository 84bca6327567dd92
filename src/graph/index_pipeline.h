// IndexPipeline: discovery -> extraction -> graph -> enrichment -> store, for one repository.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"
#include "common/result_records.h"

namespace veltra {

class IndexPipeline {
 public:
  static Result<IndexResult> run(const std::string& repo_path, const std::string& db_path, bool fast);
};

}  // namespace veltra
