// IgnoreRules: the ignore files in force while a walk lists one directory, and what they decide
// for each entry.
//
// Sources, by precedence; the first source holding a pattern that matches decides, and within
// one file the last matching pattern does:
//   1. .ignore files, the deepest directory first — in every directory, in or out of git;
//   2. inside a git work tree only: .gitignore files from the deepest directory up to the work
//      tree's top, then the repository's info/exclude, then the user's global excludes file.
// The directories above the walk's root take part as well: their .ignore files up to the file
// system's root, their .gitignore files up to the work tree's top. A directory holding a .git
// directory or file is the top of a work tree; a work tree nested in another starts afresh.
// Every ignore file is read and compiled once, when its directory is entered.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "extract/ignore_file.h"

namespace veltra {

// What a directory listing showed about a directory, before its entries are judged.
struct DirectoryMarkers {
  bool has_git = false;         // a ".git" entry (directory, file, or a link to one)
  bool has_gitignore = false;   // a ".gitignore" entry
  bool has_dot_ignore = false;  // an ".ignore" entry
};

class IgnoreRules {
 public:
  // Loads the sources of the parent directories of `root`, an absolute path without symbolic
  // links, and finds the work tree (if any) that holds it. Fails with CoreError::walk when an
  // ignore file there exists but cannot be read.
  static Result<IgnoreRules> for_root(const std::string& root);

  // Makes the directory open as `dir_fd`, `depth` levels below the root (0: the root itself),
  // the deepest directory in force; deeper ones are dropped. Candidate paths given to
  // is_ignored for its entries are its path followed by the entry's name, and that path is
  // `dir_path_len` bytes long including its trailing '/'. An ignore file of a directory inside
  // the walk that cannot be read is passed over.
  void enter_directory(int dir_fd, size_t depth, size_t dir_path_len, const DirectoryMarkers& markers);

  // True when the sources in force ignore the entry at `path`, an absolute path in the form
  // described above.
  bool is_ignored(std::string_view path, bool is_dir) const;

 private:
  struct Frame {
    size_t dir_path_len = 0;  // patterns see the candidate path from this offset on
    IgnoreFile dot_ignore;
    IgnoreFile gitignore;
    IgnoreFile info_exclude;     // only on a work tree's top
    IgnoreFile global_excludes;  // only on a work tree's top
    int work_tree_top = -1;      // index of the frame of the work tree holding this directory
  };

  void load_work_tree_sources(int top_fd, Frame& frame);

  std::vector<Frame> frames_;  // the root's parents from "/" down, then the walked directories
  size_t parent_count_ = 0;
  std::optional<std::optional<std::string>> global_excludes_path_;  // looked up once, on demand
};

}  // namespace veltra
