// Reading a source file whole, as UTF-8 text for the parser.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"

namespace veltra {

// The parser addresses text with 32-bit byte offsets, so no larger file can be parsed.
inline constexpr uint64_t kMaxSourceBytes = 0xFFFFFFFFull;

// The whole content of the file at `os_path` (raw path bytes), read once.
// Errors (CoreError::Io): the system's error for an unreadable file; EFBIG ("File too large") for
// a file beyond kMaxSourceBytes; "stream did not contain valid UTF-8" for content that is not UTF-8.
Result<std::string> read_source_file(const std::string& os_path);

}  // namespace veltra
