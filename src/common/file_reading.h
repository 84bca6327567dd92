// Reading a file or pipe whole. Every reader goes through one loop, so each retries interrupted
// reads and bounds its memory the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"

namespace veltra {

// Reads `fd` from its current position to its end into `content` (replacing what it held).
// Returns 0, or the errno of the failed fstat/read; EFBIG when the content is longer than
// `max_bytes`, as soon as that is known. With a bound, a size the file announces within it sizes the
// buffer up front (only a hint: the file may change while it is read, some files announce 0);
// without one, the buffer grows with what is actually read, never with an announced size.
// Requires: max_bytes < SIZE_MAX.
int read_to_end(int fd, std::optional<uint64_t> max_bytes, std::string& content);

// The whole file at `os_path` (raw path bytes) as text.
// Errors (CoreError::Io): "file name contained an unexpected NUL byte"; the system's error for a
// file that cannot be opened or read; EFBIG
// ("File too large") beyond `max_bytes`; "stream did not contain valid UTF-8" for content that is
// not strict UTF-8.
Result<std::string> read_utf8_file(const std::string& os_path, std::optional<uint64_t> max_bytes);

}  // namespace veltra
