#include "index/index_request.h"

#include <optional>
#include <utility>

#include "common/path_text.h"
#include "index/cache_directory.h"
#include "index/index_pipeline.h"
#include "index/staged_database.h"

namespace veltra {

std::atomic<bool> INDEX_BUSY{false};

namespace {

// Holds INDEX_BUSY for one run and clears it however the run ends, exceptions included.
class IndexBusyFlag {
 public:
  static std::optional<IndexBusyFlag> take() {
    bool expected = false;
    if (!INDEX_BUSY.compare_exchange_strong(expected, true, std::memory_order_seq_cst)) return std::nullopt;
    return IndexBusyFlag();
  }
  IndexBusyFlag(IndexBusyFlag&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  IndexBusyFlag& operator=(IndexBusyFlag&&) = delete;
  ~IndexBusyFlag() {
    if (held_) INDEX_BUSY.store(false, std::memory_order_release);
  }

 private:
  IndexBusyFlag() = default;
  bool held_ = true;
};

}  // namespace

Result<IndexResult> index_repository_in(const std::string& cache_dir, const std::string& path, bool fast,
                                        RunControl* control) {
  const std::string project = project_name_from_path(path);
  // The database must lie directly inside the cache directory, whatever the path looked like.
  if (project.find('/') != std::string::npos) {
    return CoreError::walk("Cannot index \"" + path + "\": its project name \"" + project +
                           "\" contains '/', so its database would not lie inside " + cache_dir +
                           "; pass the repository's own directory path instead");
  }
  // A NUL would cut the database path short at that byte, naming another file.
  if (!is_os_path(project)) {
    return CoreError::walk(
        "Cannot index a path whose last component contains a NUL byte: no file name can hold one");
  }
  if (auto ready = ensure_private_directory(cache_dir); !ready) return std::move(ready).error();
  const std::string db_path = project_database_path(cache_dir, project);

  const std::optional<IndexBusyFlag> busy = IndexBusyFlag::take();
  if (!busy) return CoreError::pipeline_busy();
  StagedDatabase::remove_abandoned(cache_dir);
  return IndexPipeline::run(path, db_path, fast, control);
}

Result<IndexResult> index_repository(const std::string& path, bool fast) {
  return index_repository_in(CACHE_DIR, path, fast);
}

}  // namespace veltra
