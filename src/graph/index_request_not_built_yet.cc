// index_repository before the pipeline exists.
#include "common/not_implemented.h"
#include "graph/index_request.h"

namespace veltra {

std::atomic<bool> INDEX_BUSY{false};

std::string project_name_from_path(const std::string& path) { return path; }
Result<IndexResult> index_repository(const std::string&, bool) { throw NotImplemented(); }

}  // namespace veltra
