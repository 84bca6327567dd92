/*
 * Tests StagedDatabase, which creates a private file beside a target database path for a new
 * database to be written into. Destroying the object removes the staged file and its side files,
 * and replace_target moves the stage over the target. A store opened on the stage whose write
 * fails leaves the target as it was. Creating a stage in a missing directory reports the system
 * error.
 */
#include "index/staged_database.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "graph/code_graph.h"
#include "support/temp_dir.h"

namespace veltra {
namespace {

namespace fs = std::filesystem;

class StagedDatabaseTest : public ::testing::Test {
 protected:
  static std::string contents(const fs::path& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
  }
  // Counts every entry in the temporary directory, so any leftover staged or side file shows up.
  size_t entry_count() const { return static_cast<size_t>(std::distance(fs::directory_iterator(root_), {})); }

  testing::TempDir dir_;
  const fs::path root_ = dir_.path();
  const fs::path target_ = root_ / "shop.db";
};

TEST_F(StagedDatabaseTest, DroppedStageLeavesTheTargetAndNothingElse) {
  std::ofstream(target_) << "previous";
  {
    auto staged = StagedDatabase::create(target_.string());
    ASSERT_TRUE(staged.ok());
    const fs::path path = staged->path();
    EXPECT_EQ(path.parent_path(), root_);
    // The staged file lies in the target's directory but its name does not end in .db.
    EXPECT_NE(path.extension(), ".db");
    struct stat status;
    ASSERT_EQ(lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    std::ofstream(path) << "new";
    // A journal beside the stage is removed along with it when the object is destroyed.
    std::ofstream(path.string() + "-journal") << "side";
    EXPECT_EQ(entry_count(), 3u);
  }
  EXPECT_EQ(entry_count(), 1u);
  EXPECT_EQ(contents(target_), "previous");
}

TEST_F(StagedDatabaseTest, ReplaceMovesTheStageOverTheTarget) {
  std::ofstream(target_) << "previous";
  {
    auto staged = StagedDatabase::create(target_.string());
    ASSERT_TRUE(staged.ok());
    std::ofstream(staged->path()) << "new";
    // After replace_target no staged file remains; only the target does.
    ASSERT_TRUE(staged->replace_target().ok());
  }
  EXPECT_EQ(entry_count(), 1u);
  EXPECT_EQ(contents(target_), "new");
}

TEST_F(StagedDatabaseTest, FailedWriteRemovesTheStageAndKeepsTheTarget) {
  std::ofstream(target_) << "previous";
  // In a child whose files may not grow past 64 KiB: the tests may run as root, so permission bits
  // would not stop the write.
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG instead of killing
    CodeGraph graph("p");
    for (int i = 0; i < 2000; ++i) {
      graph.add_node(Node::make(NodeLabel::Function, "f", "p::f" + std::to_string(i), "a.py", 1, 2));
    }
    // Each step that fails exits with its own code; the outcome is 0 only when the write fails
    // with the expected file-size error.
    int outcome = 10;
    {
      auto staged = StagedDatabase::create(target_.string());
      if (!staged.ok()) _exit(11);
      auto store = staged->open_store();
      if (!store.ok()) _exit(12);
      // The limit is set only after the store is open, so only writing the graph can run past 64
      // KiB, and 2000 nodes take it past that.
      const rlimit limit{64 << 10, 64 << 10};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(13);
      auto written = store->write_graph(graph.nodes(), graph.edges());
      if (!written.ok() &&
          written.error().display() == "Store error: I/O error: File too large (os error 27)")
        outcome = 0;
    }  // the store closes, then the stage goes
    _exit(outcome);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The child's stage was removed when its scope ended, so only the target remains.
  EXPECT_EQ(entry_count(), 1u);
  EXPECT_EQ(contents(target_), "previous");
}

TEST_F(StagedDatabaseTest, MissingDirectoryIsAnIoError) {
  auto staged = StagedDatabase::create((root_ / "missing" / "shop.db").string());
  ASSERT_FALSE(staged.ok());
  EXPECT_EQ(staged.error().display(), "IO error: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace veltra
