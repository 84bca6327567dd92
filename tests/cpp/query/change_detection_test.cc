/*
 * Tests detect_changes, which walks a repository and compares each file's FileStamp with the
 * stamps stored under the project name derived from the repository path. It reports added,
 * modified and deleted files in byte order of path. The helpers read stamps with stat and pin
 * modification times with utimensat, so a change is seen only through the seconds of the
 * modification time and the size.
 */
#include "query/change_detection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/path_text.h"
#include "query/query_test_support.h"

namespace veltra {
namespace {

using testing::TempDir;

// A stamp holds the whole seconds of the modification time and the size; nanoseconds are dropped.
FileStamp stamp_of(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return FileStamp{static_cast<uint64_t>(status.st_mtim.tv_sec), static_cast<uint64_t>(status.st_size)};
}

void set_mtime(const std::string& path, time_t seconds) {
  // Sets the access and modification times to the same whole second.
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Renders each change as "type path". On an error it records a failure and returns no lines.
std::vector<std::string> describe(const Result<std::vector<FileChange>>& changes) {
  EXPECT_TRUE(changes.ok()) << (changes.ok() ? "" : changes.error().display());
  std::vector<std::string> lines;
  if (changes.ok()) {
    for (const FileChange& change : changes.value()) lines.push_back(change.change_type + " " + change.path);
  }
  return lines;
}

TEST(DetectChangesTest, AddedModifiedAndDeletedInByteOrderOfPath) {
  TempDir scratch;
  const std::string repo = scratch.file("shop");
  const std::vector<std::string> indexed = {"B.py",    "a.py",     "ignored_later.py", "old.py",
                                            "same.py", "src/b.py", "touched.py"};
  for (const std::string& path : indexed) scratch.write("shop/" + path, "x = 1\n");
  // A fixed time makes the stored stamps equal to what a later walk sees.
  for (const std::string& path : indexed) set_mtime(repo + "/" + path, 1'600'000'000);

  Result<GraphStore> store = GraphStore::open(scratch.file("shop.db"));
  ASSERT_TRUE(store.ok());
  std::vector<std::pair<std::string, FileStamp>> stamps;
  for (const std::string& path : indexed) stamps.emplace_back(path, stamp_of(repo + "/" + path));
  // Stamps are kept under the project name that detect_changes derives from the repository path.
  ASSERT_TRUE(store->write_file_hashes(project_name_from_path(repo), stamps).ok());
  // Stamps under another project must not show up as deletions here.
  ASSERT_TRUE(store->write_file_hashes("other", {{"zzz.py", FileStamp{1, 1}}}).ok());

  EXPECT_EQ(describe(detect_changes(*store, repo)), std::vector<std::string>{});

  scratch.write("shop/src/b.py", "x = 12\n");  // size changes
  set_mtime(repo + "/src/b.py", 1'600'000'000);
  set_mtime(repo + "/touched.py", 1'600'000'001);  // only the time changes
  // Both "x = 1\n" and "y = 2\n" are 6 bytes, and the time is restored, so the stamp is unchanged
  // and the edit goes unreported.
  scratch.write("shop/same.py", "y = 2\n");        // same size, time set back
  set_mtime(repo + "/same.py", 1'600'000'000);
  scratch.write("shop/new.py", "");
  ASSERT_EQ(std::remove((repo + "/old.py").c_str()), 0);
  // Once ignored, the file leaves the walk and is reported deleted.
  scratch.write("shop/.ignore", "ignored_later.py\n");

  // Changes are ordered by path alone, not grouped by type.
  EXPECT_EQ(describe(detect_changes(*store, repo)),
            (std::vector<std::string>{"deleted ignored_later.py", "added new.py", "deleted old.py",
                                      "modified src/b.py", "modified touched.py"}));

  // The same files under another directory name belong to another project: all added, none deleted.
  for (const char* path : {"B.py", "a.py"}) scratch.write(std::string("copy/") + path, "x = 1\n");
  // "copy" gives another project name, so none of the stored stamps apply.
  EXPECT_EQ(describe(detect_changes(*store, scratch.file("copy"))),
            (std::vector<std::string>{"added B.py", "added a.py"}));
}

TEST(DetectChangesTest, AWalkFailureIsTheCallsError) {
  TempDir scratch;
  Result<GraphStore> store = GraphStore::open(scratch.file("x.db"));
  ASSERT_TRUE(store.ok());
  Result<std::vector<FileChange>> changes = detect_changes(*store, scratch.file("no-such-repo"));
  ASSERT_FALSE(changes.ok());
  EXPECT_EQ(changes.error().kind(), CoreErrorKind::Walk);
  scratch.write("repo/a.py", "");
  Result<std::vector<FileChange>> cut =
      detect_changes(*store, scratch.file("repo") + std::string(1, '\0') + "x");
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().kind(), CoreErrorKind::Walk);
}

}  // namespace
}  // namespace veltra
