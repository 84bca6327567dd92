// The file lock a GraphStore holds for its whole life, against handles in this process, in another
// process and of any other SQLite client.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "store/graph_store.h"
#include "store/store_test_support.h"

namespace veltra {
namespace {

using testing::RawDatabase;
using testing::TempDir;

constexpr const char* kLockMessage = "Database already open. Cannot acquire lock.";

void expect_lock_failure(const std::string& path) {
  auto second = GraphStore::open(path);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind(), CoreErrorKind::Store);
  EXPECT_EQ(second.error().display(), std::string("Store error: ") + kLockMessage);
}

TEST(GraphStoreLockTest, SecondOpenFailsWhileTheFirstLives) {
  TempDir dir;
  const std::string path = dir.file("p.db");
  {
    auto first = GraphStore::open(path);
    ASSERT_TRUE(first);
    expect_lock_failure(path);
    GraphStore moved = std::move(first).value();  // the lock moves with the handle
    expect_lock_failure(path);
    // Another SQLite client can neither read nor write meanwhile.
    RawDatabase raw(path);
    EXPECT_EQ(raw.execute("SELECT count(*) FROM nodes"), SQLITE_BUSY);
  }
  // Dropped: no journal is left behind and any client may take the file.
  EXPECT_EQ(testing::directory_entries(dir.path()), std::vector<std::string>{"p.db"});
  {
    RawDatabase raw(path);
    EXPECT_EQ(raw.execute("BEGIN EXCLUSIVE"), SQLITE_OK);
    EXPECT_EQ(raw.execute("COMMIT"), SQLITE_OK);
  }
  EXPECT_TRUE(GraphStore::open(path));
}

// A file another tool left in write-ahead-log mode goes back to a rollback journal, so nothing
// beside the database file outlives the handle.
TEST(GraphStoreLockTest, WriteAheadLogFilesAreNotLeftBehind) {
  TempDir dir;
  const std::string path = dir.file("p.db");
  std::ofstream(path).flush();  // an empty file is an empty database
  {
    RawDatabase raw(path);
    ASSERT_EQ(raw.execute("PRAGMA journal_mode=WAL; CREATE TABLE other (x)"), SQLITE_OK);
  }
  {
    auto store = GraphStore::open(path);
    ASSERT_TRUE(store) << store.error().display();
    ASSERT_TRUE(store->write_file_hashes("p", {{"a.py", {1, 2}}}));
  }
  EXPECT_EQ(testing::directory_entries(dir.path()), std::vector<std::string>{"p.db"});
  RawDatabase raw(path);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(raw.connection(), "PRAGMA journal_mode", -1, &statement, nullptr);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "delete");
  sqlite3_finalize(statement);
}

TEST(GraphStoreLockTest, AnyLockOfAnotherClientFailsOpenAtOnce) {
  TempDir dir;
  const std::string path = dir.file("p.db");
  ASSERT_TRUE(GraphStore::open(path));
  // From a reader's shared lock up to an exclusive writer.
  for (const char* hold : {"BEGIN; SELECT count(*) FROM nodes;", "BEGIN IMMEDIATE", "BEGIN EXCLUSIVE"}) {
    SCOPED_TRACE(hold);
    RawDatabase raw(path);
    ASSERT_EQ(raw.execute(hold), SQLITE_OK);
    expect_lock_failure(path);
    ASSERT_EQ(raw.execute("COMMIT"), SQLITE_OK);
    EXPECT_TRUE(GraphStore::open(path));
  }
}

TEST(GraphStoreLockTest, AHandleInAnotherProcessFailsOpenAtOnce) {
  TempDir dir;
  const std::string path = dir.file("p.db");
  int opened[2], release[2];
  ASSERT_EQ(pipe(opened), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto store = GraphStore::open(path);
    const char status = store ? 'y' : 'n';
    char ignored;
    if (write(opened[1], &status, 1) != 1 || read(release[0], &ignored, 1) < 0) _exit(2);
    _exit(store ? 0 : 1);
  }
  char status = 0;
  ASSERT_EQ(read(opened[0], &status, 1), 1);
  ASSERT_EQ(status, 'y');
  expect_lock_failure(path);
  ASSERT_EQ(write(release[1], "x", 1), 1);
  int child_status = 0;
  ASSERT_EQ(waitpid(child, &child_status, 0), child);
  EXPECT_TRUE(WIFEXITED(child_status) && WEXITSTATUS(child_status) == 0);
  for (int fd : {opened[0], opened[1], release[0], release[1]}) close(fd);
  EXPECT_TRUE(GraphStore::open(path));
}

}  // namespace
}  // namespace veltra
