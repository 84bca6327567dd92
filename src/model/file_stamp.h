// FileStamp: what the store records about one indexed file (no digest): its modification time in
// whole seconds since the Unix epoch (0 when unknown or before the epoch) and its size in bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veltra {

struct FileStamp {
  uint64_t mtime_secs = 0;
  uint64_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `os_path` as the system reports it now, links followed; none when
// nothing can be found there.
std::optional<FileStamp> stamp_of(const std::string& os_path);

}  // namespace veltra
