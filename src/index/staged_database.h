// StagedDatabase: a new database file written beside a project's database and moved over it only
// once complete, so that a failed index never costs the previous one.
//
// The staged file lives in the target's directory under the name ".index-{pid}-{16 hex}.partial":
// created exclusively, never through a symbolic link, mode 0600, and never ending in the database
// extension, so nothing lists or opens it as a project.
#pragma once

#include <string>

#include "common/result.h"
#include "store/graph_store.h"

namespace veltra {

class StagedDatabase {
 public:
  // Errors: the file cannot be created -> CoreError::Io.
  static Result<StagedDatabase> create(const std::string& target_path);

  // Removes from `directory` the staged files, with their store side files, that a process which no
  // longer exists has left behind (killed during an index): those whose process id kill(pid, 0)
  // reports as gone (ESRCH) and on which no process holds a lock. A staged file of a living process
  // is never touched. Best effort: what cannot be examined or removed stays.
  static void remove_abandoned(const std::string& directory);

  StagedDatabase(StagedDatabase&& other) noexcept;
  StagedDatabase& operator=(StagedDatabase&&) = delete;
  // Removes the staged file and its store side files unless it has replaced the target.
  ~StagedDatabase();

  const std::string& path() const { return path_; }

  // The store on the staged file. It is written without a journal and without syncs: a write that
  // fails there is not rolled back, the file is simply removed with the stage, and replace_target()
  // syncs it once before the rename.
  Result<GraphStore> open_store() const;

  // Syncs the staged file, renames it over the target and syncs the directory.
  // Requires: nothing holds the staged file open.
  // Errors -> CoreError::Io; the target is untouched unless the rename itself took place (only a
  // failed directory sync follows it).
  Result<void> replace_target();

 private:
  StagedDatabase(std::string path, std::string target_path, std::string directory);

  std::string path_;
  std::string target_path_;
  std::string directory_;
  bool owns_file_ = true;
};

}  // namespace veltra
