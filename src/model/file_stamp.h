// FileStamp: what the store records about one indexed file (no digest): its modification time in
// whole seconds since the Unix epoch (0 when unknown or before the epoch) and its size in bytes.
#pragma once

#include <cstdint>

namespace veltra {

struct FileStamp {
  uint64_t mtime_secs = 0;
  uint64_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

}  // namespace veltra
