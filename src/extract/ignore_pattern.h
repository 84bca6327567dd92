// IgnorePattern: one line of an ignore file (.gitignore syntax), compiled.
//
// Line syntax: a leading '!' negates (re-includes); a trailing '/' matches directories only;
// a '/' anywhere else anchors the pattern to the directory of its ignore file, which it then
// matches against the whole path below that directory; without one it matches the final
// component at any depth. The rest is a glob (see ignore_glob.h). Blank lines, '#' comments and
// trailing-space trimming are the ignore file's business (ignore_file.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veltra {

class IgnorePattern {
 public:
  // `line` is one line already stripped of its line ending and unescaped trailing spaces.
  explicit IgnorePattern(std::string_view line);

  bool negated() const { return flags_ & kNegated; }
  bool directories_only() const { return flags_ & kDirectoriesOnly; }

  // `path` is the candidate's path relative to the ignore file's directory ('/'-separated, no
  // leading '/'), `name` its final component (a suffix of `path`).
  bool matches(std::string_view path, std::string_view name, bool is_dir) const;

 private:
  static constexpr uint8_t kNegated = 1, kDirectoriesOnly = 2, kNameOnly = 4, kStarSuffix = 8;

  bool matches_name(std::string_view name) const;
  bool matches_path(std::string_view path) const;

  std::string glob_;          // without the '!' and the trailing '/'
  uint32_t literal_len_ = 0;  // length of the wildcard-free prefix of glob_
  uint8_t flags_ = 0;
};

}  // namespace veltra
