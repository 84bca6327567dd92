#include "query/change_detection.h"

#include <algorithm>
#include <unordered_set>

#include "common/path_text.h"
#include "extract/discovery.h"
#include "model/file_stamp.h"

namespace veltra {
namespace {

FileChange change(std::string path, const char* change_type) {
  return FileChange{std::move(path), change_type};
}

}  // namespace

Result<std::vector<FileChange>> detect_changes(GraphStore& store, const std::string& repo_path) {
  // A NUL would cut the path short and walk another directory than the one named.
  if (!is_os_path(repo_path)) return CoreError::walk("file name contained an unexpected NUL byte");
  const std::string project = project_name_from_path(repo_path);
  Result<std::vector<DiscoveredFile>> files = discover_files(repo_path, /*fast=*/false);
  if (!files.ok()) return std::move(files).error();

  std::vector<FileChange> changes;
  std::unordered_set<std::string_view> discovered;
  for (const DiscoveredFile& file : files.value()) {
    discovered.insert(file.rel_path);
    const std::optional<FileStamp> now = stamp_of(file.os_path);
    if (!now) {
      // Vanished between the walk and this look.
      changes.push_back(change(file.rel_path, "deleted"));
      continue;
    }
    Result<std::optional<FileStamp>> stamp = store.get_file_hash(project, file.rel_path);
    if (!stamp.ok()) return std::move(stamp).error();
    if (!stamp.value()) {
      changes.push_back(change(file.rel_path, "added"));
    } else if (*stamp.value() != *now) {
      changes.push_back(change(file.rel_path, "modified"));
    }
  }

  // A file indexed before but no longer found by the walk (removed, or newly ignored) is a change
  // the host must hear of, or it would wrongly conclude that the index is current.
  Result<std::vector<std::pair<std::string, FileStamp>>> stamps = store.file_hashes_of_project(project);
  if (!stamps.ok()) return std::move(stamps).error();
  for (auto& [rel_path, stamp] : stamps.value()) {
    if (discovered.count(rel_path) == 0) changes.push_back(change(std::move(rel_path), "deleted"));
  }
  std::stable_sort(changes.begin(), changes.end(),
                   [](const FileChange& a, const FileChange& b) { return a.path < b.path; });
  return changes;
}

}  // namespace veltra
