/*
 * Drives index_repository_in end to end against a small Python repository in a temporary
 * directory. Each test checks the result or the exact error text, and also what the run leaves in
 * the cache directory: its mode, the database file, removed or kept staged files, and the
 * INDEX_BUSY flag. Two helpers supply process ids for the staged-file cleanup: LivingChild keeps a
 * process alive, optionally holding a lock on a file, and gone_process_id returns the id of a
 * reaped process. The RunControl tests cover cancellation, the order of progress phases and the
 * naming of the file that failed.
 */
#include "index/index_request.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "support/temp_dir.h"

namespace veltra {
namespace {

namespace fs = std::filesystem;

// A child process that, once started, holds a write lock on `locked_path` (when given) and lives
// until the object goes away.
class LivingChild {
 public:
  // Two pipes order the handshake: the child writes one byte on ready once any lock is held, then
  // blocks on release until the parent closes its end. If a pipe cannot be made, pid stays -1 and
  // the object is not started.
  explicit LivingChild(const std::string& locked_path = "") {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      if (!locked_path.empty()) {
        const int fd = open(locked_path.c_str(), O_RDWR);
        // F_SETLK with zero start and length locks the whole file. If the open or the lock fails,
        // the child exits with status 1 before it signals, so the parent reads no byte and
        // started() is false.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0) _exit(1);
      }
      char byte = 'r';
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      // read returns 0 once the parent closes release, which ends the loop, and it repeats only
      // while the read fails.
      while (read(release[0], &byte, 1) < 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_fd_ = release[1];
    char byte;
    // Blocks until the child either signals or exits; a read of zero bytes means it ended without
    // signalling.
    started_ = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  // Closing release first lets the child exit; waiting before closing it would block forever.
  ~LivingChild() {
    if (release_fd_ >= 0) close(release_fd_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }
  bool started() const { return started_; }

 private:
  pid_t pid_ = -1;
  int release_fd_ = -1;
  bool started_ = false;
};

// The id of a process that has exited and been reaped.
pid_t gone_process_id() {
  // Once reaped, this id names no process until the system reuses it, so staged files that carry
  // it look like a gone process's files.
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

std::set<std::string> names_in(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
  return names;
}

class IndexRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = root_ / "shop";
    fs::create_directories(repo_ / "app");
    std::ofstream(repo_ / "app" / "models.py") << "class Order:\n    def total(self):\n        return 1\n";
  }

  testing::TempDir dir_;
  const fs::path root_ = dir_.path();
  fs::path repo_;
};

TEST_F(IndexRequestTest, IndexesIntoAPrivateCacheDirectoryItCreates) {
  const fs::path cache = root_ / "cache";
  // The cache directory does not exist beforehand, so this run creates it.
  auto result = index_repository_in(cache.string(), repo_.string(), false);
  ASSERT_TRUE(result.ok()) << result.error().display();
  EXPECT_EQ(result->project_name, "shop");
  EXPECT_EQ(result->node_count, 5u);  // project, file, folder, class, method
  struct stat status;
  ASSERT_EQ(lstat(cache.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  ASSERT_EQ(lstat((cache / "shop.db").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // Only shop.db is in the cache, so no staged or side file is left after a successful run.
  EXPECT_EQ(std::distance(fs::directory_iterator(cache), {}), 1);
  EXPECT_FALSE(INDEX_BUSY.load());
}

TEST_F(IndexRequestTest, ProjectNameWithSlashIsRefusedBeforeAnythingIsWritten) {
  const fs::path cache = root_ / "cache";
  // No final component qualifies in these paths, so each one is its own project name, and each
  // contains a slash, which would put the database outside the cache.
  for (const std::string path : {"a/..", "../..", "/"}) {
    auto refused = index_repository_in(cache.string(), path, false);
    ASSERT_FALSE(refused.ok()) << path;
    EXPECT_EQ(refused.error().kind(), CoreErrorKind::Walk);
    EXPECT_EQ(refused.error().display(), "Cannot index \"" + path + "\": its project name \"" + path +
                                             "\" contains '/', so its database would not lie inside " +
                                             cache.string() +
                                             "; pass the repository's own directory path instead");
  }
  // The explicit length keeps the NUL byte, which would end a C string literal.
  const std::string with_nul = (repo_ / "app").string() + std::string("\0.py", 4);
  auto nul = index_repository_in(cache.string(), with_nul, false);
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error().display(),
            "Cannot index a path whose last component contains a NUL byte: no file name can hold one");
  EXPECT_FALSE(fs::exists(cache));
}

TEST_F(IndexRequestTest, UnsafeCacheDirectoryIsRefusedAndNothingIsWritten) {
  const fs::path real = root_ / "real";
  fs::create_directory(real);
  const fs::path link = root_ / "link";
  fs::create_directory_symlink(real, link);
  auto through_link = index_repository_in(link.string(), repo_.string(), false);
  ASSERT_FALSE(through_link.ok());
  EXPECT_NE(through_link.error().display().find("is a symbolic link"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(real));

  if (geteuid() == 0) {
    ASSERT_EQ(chown(real.c_str(), 65534, 65534), 0);
    auto foreign = index_repository_in(real.string(), repo_.string(), false);
    ASSERT_FALSE(foreign.ok());
    EXPECT_NE(foreign.error().display().find("is owned by another user"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(real));
  }
  EXPECT_FALSE(INDEX_BUSY.load());
}

TEST_F(IndexRequestTest, BusyFlagRefusesASecondRunAndIsClearedAfterAFailure) {
  const fs::path cache = root_ / "cache";
  INDEX_BUSY.store(true);
  auto busy = index_repository_in(cache.string(), repo_.string(), false);
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error().display(), "Pipeline busy \u2014 another index is running");
  // The refused run leaves the flag as it found it: set by another run, it is not cleared here.
  EXPECT_TRUE(INDEX_BUSY.load());
  INDEX_BUSY.store(false);

  auto missing = index_repository_in(cache.string(), (root_ / "missing").string(), false);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), CoreErrorKind::Walk);
  EXPECT_FALSE(INDEX_BUSY.load());
  // The cache directory is created before the missing repository fails the walk, but it stays
  // empty, and the busy flag is cleared after the failure.
  EXPECT_TRUE(fs::is_empty(cache));
}

TEST_F(IndexRequestTest, StagedFilesOfGoneProcessesAreRemovedAndOthersKept) {
  const fs::path cache = root_ / "cache";
  fs::create_directory(cache);
  fs::permissions(cache, fs::perms::owner_all);
  const std::string gone = std::to_string(gone_process_id());
  // Builds a staged name from ".index-", a process id, a 16-digit zero-padded hex number,
  // ".partial" and an optional side suffix; for example, pid 42 and hex "1" give
  // ".index-42-0000000000000001.partial".
  const auto staged = [&](const std::string& pid, const std::string& hex, const std::string& suffix = "") {
    const std::string name =
        ".index-" + pid + "-" + std::string(16 - hex.size(), '0') + hex + ".partial" + suffix;
    std::ofstream(cache / name) << "staged";
    return name;
  };
  const LivingChild alive;
  ASSERT_TRUE(alive.started());
  const std::string living = std::to_string(alive.pid());

  // These files belong to a gone process and none is locked, so the run's cleanup removes them
  // together with their -journal and -wal side files.
  const std::set<std::string> removed = {staged(gone, "1"), staged(gone, "1", "-journal"),
                                         staged(gone, "2", "-wal")};
  const std::string locked_name = staged(gone, "3");
  // A living process locks this file, so it and its journal are kept even though its name carries
  // a gone process's id.
  const LivingChild locker((cache / locked_name).string());
  ASSERT_TRUE(locker.started());
  // Also kept are a living process's files, a number that is not 16 hex digits, and a suffix other
  // than the side-file ones.
  const std::set<std::string> kept = {locked_name,
                                      staged(gone, "3", "-journal"),
                                      staged(living, "4"),
                                      staged(living, "4", "-journal"),
                                      ".index-" + gone + "-xyz.partial",
                                      ".index-" + gone + "-0000000000000005.partial-other"};
  for (const std::string& name : kept) std::ofstream(cache / name) << "kept";

  auto result = index_repository_in(cache.string(), repo_.string(), false);
  ASSERT_TRUE(result.ok()) << result.error().display();
  std::set<std::string> expected = kept;
  expected.insert("shop.db");
  EXPECT_EQ(names_in(cache), expected);
}

TEST_F(IndexRequestTest, CacheDirectoryOthersCanWriteIsRefusedGroupWritableIsNot) {
  const fs::path cache = root_ / "cache";
  fs::create_directory(cache);
  // 0777, 01777 (with the sticky bit) and 0703 all let other users write; group write alone, as in
  // 0770, is accepted.
  for (const mode_t mode : {0777, 01777, 0703}) {
    ASSERT_EQ(chmod(cache.c_str(), mode), 0);
    auto refused = index_repository_in(cache.string(), repo_.string(), false);
    ASSERT_FALSE(refused.ok()) << mode;
    EXPECT_EQ(refused.error().display(),
              "Cache directory " + cache.string() +
                  " can be written by other users, who could plant files in it; make "
                  "it private with: chmod 700 " +
                  cache.string());
    EXPECT_TRUE(fs::is_empty(cache));
  }
  ASSERT_EQ(chmod(cache.c_str(), 0770), 0);
  EXPECT_TRUE(index_repository_in(cache.string(), repo_.string(), false).ok());
}

TEST_F(IndexRequestTest, LinkPlantedAtTheDatabaseOrItsJournalFailsTheIndexAndItsTargetIsUntouched) {
  const fs::path cache = root_ / "cache";
  fs::create_directory(cache);
  fs::permissions(cache, fs::perms::owner_all);
  const fs::path target = root_ / "target";
  // The first pass plants a link at shop.db itself; the second indexes once so that the database
  // exists, then plants the link at the journal's name.
  for (const std::string suffix : {"", "-journal"}) {
    SCOPED_TRACE(suffix);
    std::ofstream(target) << "";
    if (suffix != "") {
      ASSERT_TRUE(index_repository_in(cache.string(), repo_.string(), false).ok());
    }
    const fs::path link = cache / ("shop.db" + suffix);
    fs::create_symlink(target, link);
    auto refused = index_repository_in(cache.string(), repo_.string(), false);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(),
              "Store error: " + link.string() +
                  " is a symbolic link; a project database is never opened through one");
    // The target is still empty, so nothing was written through either link.
    EXPECT_EQ(fs::file_size(target), 0u);
    EXPECT_TRUE(fs::is_symlink(link));
    fs::remove(link);
  }
}

}  // namespace
}  // namespace veltra

namespace veltra {
namespace {

TEST_F(IndexRequestTest, AStoppedRunEndsCancelledLeavingThePreviousDatabaseAndNoStagedFile) {
  const fs::path cache = root_ / "cache";
  ASSERT_TRUE(index_repository_in(cache.string(), repo_.string(), false).ok());
  // A file is added after the first index, so a completed run would change the database; an
  // unchanged size shows the cancelled run did not.
  const auto size_before = fs::file_size(cache / "shop.db");
  std::ofstream(repo_ / "app" / "more.py") << "def more():\n    return 2\n";

  RunControl stopped;
  // The control is stopped before the run starts, so the run must end with "Index cancelled".
  stopped.stop();
  Result<IndexResult> cancelled = index_repository_in(cache.string(), repo_.string(), false, &stopped);
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().display(), "Index cancelled");
  EXPECT_EQ(names_in(cache), std::set<std::string>{"shop.db"});
  EXPECT_EQ(fs::file_size(cache / "shop.db"), size_before);
  EXPECT_FALSE(INDEX_BUSY.load());

  RunControl watched;
  ASSERT_TRUE(index_repository_in(cache.string(), repo_.string(), false, &watched).ok());
  std::vector<RunPhase> phases;
  // Consecutive reports of the same phase collapse into one entry, which leaves the phases in the
  // order the run passed through them.
  for (const RunProgress& report : watched.take_progress())
    if (phases.empty() || phases.back() != report.phase) phases.push_back(report.phase);
  EXPECT_EQ(phases, (std::vector<RunPhase>{RunPhase::Discover, RunPhase::Parse, RunPhase::Resolve,
                                           RunPhase::Enrich, RunPhase::Write}));
}

TEST_F(IndexRequestTest, TheFileWhoseFailureEndsTheRunIsNamedToTheControl) {
  // A source file holding a byte that is not valid UTF-8 makes the run fail, and the control
  // records that file's path relative to the repository.
  std::ofstream(repo_ / "app" / "bad.py") << "x = '\xff'\n";
  RunControl control;
  Result<IndexResult> failed =
      index_repository_in((root_ / "cache").string(), repo_.string(), false, &control);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(control.failed_file(), "app/bad.py");
}

}  // namespace
}  // namespace veltra
