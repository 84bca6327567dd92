// IgnoreFile: the compiled patterns of one ignore file (.gitignore, .ignore, info/exclude, the
// global excludes file).
//
// File syntax, line by line (LF or CRLF endings, an optional UTF-8 byte-order mark):
//   - an empty line, or one starting with '#', holds no pattern ("\#" starts a literal '#');
//   - trailing spaces are dropped unless escaped ("a\ " keeps one);
//   - every other line is one IgnorePattern. Bytes after a NUL in a line are not part of it.
// Within one file the last pattern that matches a path decides.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "extract/ignore_pattern.h"

namespace veltra {

enum class IgnoreMatch : uint8_t { None, Ignore, Include };

// How loading an ignore file ended: read, absent (no such file, or not a regular file), or an
// error with its errno.
struct IgnoreLoad {
  enum class Status { Read, Absent, Failed } status = Status::Absent;
  int error = 0;
};

class IgnoreFile {
 public:
  static IgnoreFile parse(std::string_view text);

  // Reads and parses `name` relative to the directory `dir_fd` (AT_FDCWD for a plain path).
  // `follow_links` false treats a symbolic link as absent. On anything but Status::Read the
  // result holds no patterns.
  static IgnoreFile load(int dir_fd, const char* name, bool follow_links, IgnoreLoad* load);

  bool empty() const { return patterns_.empty(); }
  // `path` relative to this file's directory, `name` its final component.
  IgnoreMatch match(std::string_view path, std::string_view name, bool is_dir) const;

 private:
  std::vector<IgnorePattern> patterns_;
};

}  // namespace veltra
