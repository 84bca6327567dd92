/*
 * Builds a FileStamp from stat(), which follows links; a path that is_os_path rejects, or that
 * stat cannot read, gives none.
 */
#include "model/file_stamp.h"

#include <sys/stat.h>

#include "common/path_text.h"

namespace veltra {

std::optional<FileStamp> stamp_of(const std::string& os_path) {
  struct stat status;
  if (!is_os_path(os_path) || ::stat(os_path.c_str(), &status) != 0) return std::nullopt;
  // Sub-second precision is dropped, and a negative time becomes 0.
  const uint64_t mtime_secs = status.st_mtim.tv_sec > 0 ? static_cast<uint64_t>(status.st_mtim.tv_sec) : 0;
  return FileStamp{mtime_secs, static_cast<uint64_t>(status.st_size)};
}

}  // namespace veltra
