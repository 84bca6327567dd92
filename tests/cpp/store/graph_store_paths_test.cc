// What GraphStore::open does with paths that are not plain database files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>

#include "store/graph_store.h"
#include "store/store_test_support.h"

namespace veltra {
namespace {

namespace fs = std::filesystem;
using testing::directory_entries;
using testing::TempDir;

// Returns the error display of a failed open, or "(opened)". An unexpected success then shows as a
// plain string mismatch instead of reading error() from a value.
std::string error_of(const Result<GraphStore>& opened) {
  return opened.ok() ? "(opened)" : opened.error().display();
}

// A FIFO, a character device and a link to the FIFO must each be refused with the
// not-a-regular-file message. The directory listing afterwards must equal the one before, so no
// journal or other file was made beside them.
TEST(GraphStorePathsTest, FifoAndDeviceAreRefusedAndLeaveNothingBeside) {
  TempDir dir;
  const std::string fifo = dir.file("fifo.db");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::string> refused = {fifo};
  // A device node of our own needs the right to make one; /dev/null itself would take a journal
  // into /dev if the test failed.
  const std::string device = dir.file("null.db");
  // The device case runs only where mknod succeeds. Without that right, the list holds just the
  // FIFO and the link.
  if (mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) refused.push_back(device);
  const std::string link_to_fifo = dir.file("link.db");
  // The expected message names the link's own path, while the refusal comes from the FIFO the link
  // reaches.
  fs::create_symlink(fifo, link_to_fifo);
  refused.push_back(link_to_fifo);
  const std::vector<std::string> before = directory_entries(dir.path());

  for (const std::string& path : refused) {
    EXPECT_EQ(error_of(GraphStore::open(path)), "Store error: " + path + " is not a regular file");
  }
  EXPECT_EQ(directory_entries(dir.path()), before);
}

// A trailing slash asks for a directory. open fails with the system's directory error both before
// the file exists and after it has been created, and the failed open creates nothing.
TEST(GraphStorePathsTest, TrailingSlashIsADirectoryNotTheFileWithoutIt) {
  TempDir dir;
  const std::string db = dir.file("shop.db");
  EXPECT_EQ(error_of(GraphStore::open(db + "/")), "Store error: I/O error: Is a directory (os error 21)");
  EXPECT_TRUE(directory_entries(dir.path()).empty());
  ASSERT_TRUE(GraphStore::open(db).ok());
  EXPECT_EQ(error_of(GraphStore::open(db + "/")), "Store error: I/O error: Is a directory (os error 21)");
}

TEST(GraphStorePathsTest, NewDatabaseIsPrivateAndQueriesFollowALink) {
  TempDir dir;
  const std::string db = dir.file("shop.db");
  ASSERT_TRUE(GraphStore::open(db).ok());
  struct stat status;
  ASSERT_EQ(stat(db.c_str(), &status), 0);
  // A database created by open gets mode 0600: only its owner may read or write it.
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  const std::string link = dir.file("link.db");
  fs::create_symlink(db, link);
  // Plain open follows a link to an existing database and succeeds.
  EXPECT_TRUE(GraphStore::open(link).ok());
}

// For the database name and each SQLite side-file suffix, a link at that name makes open_no_follow
// fail, naming that exact path. The target stays empty, so nothing was written through the link.
TEST(GraphStorePathsTest, NoFollowOpenRefusesLinksAtTheDatabaseAndItsSideFiles) {
  TempDir dir;
  const std::string target = dir.file("target");
  std::ofstream(target) << "";
  const std::string db = dir.file("shop.db");
  for (const std::string suffix : {"", "-journal", "-wal", "-shm"}) {
    SCOPED_TRACE(suffix);
    // The side-file cases need the database itself beside the link, so it is created or reopened
    // first. Removing the link afterwards leaves the database for the next suffix.
    if (suffix != "") {
      ASSERT_TRUE(GraphStore::open(db).ok());
    }
    fs::create_symlink(target, db + suffix);
    EXPECT_EQ(error_of(GraphStore::open_no_follow(db)),
              "Store error: " + db + suffix +
                  " is a symbolic link; a project database is never opened through one");
    EXPECT_EQ(fs::file_size(target), 0u);
    fs::remove(db + suffix);
  }
  // With every link removed, the no-follow open succeeds on the real file.
  EXPECT_TRUE(GraphStore::open_no_follow(db).ok());
}

}  // namespace
}  // namespace veltra
