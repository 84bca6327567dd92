// Source text as lines, for bodies and snippets, read from the current files of a repository.
//
// Lines are split at each "\n", a "\r" directly before it removed; a last line without "\n" counts,
// and text ending in "\n" has no empty last line. Only regular files are read, in pieces: whatever
// the file's size, memory holds the lines asked for and one piece, and the whole file is still
// checked to be UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"

namespace veltra {

// The most bytes of lines one read keeps (256 MiB): a larger window fails as "File too large".
inline constexpr uint64_t kMaxLineWindowBytes = uint64_t{256} * 1024 * 1024;

// Lines [first, end) of a file, by 0-based index, and the number of lines of the whole file.
struct LineWindow {
  uint64_t first = 0;
  // The lines whose index lies in [first, min(end, line_count)), in order.
  std::vector<std::string> lines;
  uint64_t line_count = 0;

  // Lines [begin, stop) joined with "\n", no trailing "\n"; "" when begin >= stop.
  // Requires: first <= begin and stop <= first + lines.size() whenever begin < stop.
  std::string join(uint64_t begin, uint64_t stop) const;
};

// Reads the file at `os_path` (raw path bytes) once, keeping the lines of [first, end).
// The file is opened without blocking (a FIFO never waits for a writer) and must be a regular file.
// Errors (CoreError::Io): "file name contained an unexpected NUL byte"; the system's error when the
// file cannot be opened or read; "{os_path} is not a regular file"; "File too large" when the kept
// lines exceed kMaxLineWindowBytes; "stream did not contain valid UTF-8" when any of the file is not
// strict UTF-8.
Result<LineWindow> read_line_window(const std::string& os_path, uint64_t first, uint64_t end);

}  // namespace veltra
