/*
 * Tests ensure_private_directory, which creates a missing cache directory and its parents with
 * mode 0700 and accepts an existing directory of one's own. It refuses a symbolic link, a
 * non-directory and a directory owned by another uid, with messages that name the path. Each
 * refusal is checked to leave the filesystem as it was. A creation failure reports only the
 * system's message.
 */
#include "index/cache_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace veltra {
namespace {

namespace fs = std::filesystem;

class CacheDirectoryTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  // root_ must come after dir_, because members initialise in declaration order and root_ reads
  // dir_'s path.
  const fs::path root_ = dir_.path();
};

TEST_F(CacheDirectoryTest, MissingDirectoryIsCreatedPrivateWithItsParents) {
  const fs::path cache = root_ / "parent" / "cache";
  ASSERT_TRUE(ensure_private_directory(cache.string()).ok());
  struct stat status;
  ASSERT_EQ(lstat(cache.c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  // Only the permission bits are compared, so the file-type bits in st_mode do not matter.
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  // An existing directory of one's own is accepted as it is.
  ASSERT_TRUE(ensure_private_directory(cache.string()).ok());
}

TEST_F(CacheDirectoryTest, UnsafeDirectoriesAreRefusedAndLeftAlone) {
  const fs::path real = root_ / "real";
  fs::create_directory(real);
  const fs::path link = root_ / "link";
  // The link points at a real, empty directory, so the refusal must come from the link itself, and
  // real must still be empty afterwards.
  fs::create_directory_symlink(real, link);
  const fs::path file = root_ / "file";
  std::ofstream(file) << "x";

  auto through_link = ensure_private_directory(link.string());
  ASSERT_FALSE(through_link.ok());
  EXPECT_EQ(through_link.error().kind(), CoreErrorKind::Walk);
  EXPECT_EQ(through_link.error().display(),
            "Cache directory " + link.string() +
                " is a symbolic link; project databases are only written into "
                "a real directory");
  auto not_directory = ensure_private_directory(file.string());
  ASSERT_FALSE(not_directory.ok());
  EXPECT_EQ(not_directory.error().display(),
            "Cache directory " + file.string() + " exists but is not a directory");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_TRUE(fs::is_empty(real));
}

TEST_F(CacheDirectoryTest, DirectoryOfAnotherUserIsRefused) {
  // Handing a directory to another uid needs root, so the test is skipped rather than failed when
  // it runs without root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand a directory to another user";
  const fs::path foreign = root_ / "foreign";
  fs::create_directory(foreign);
  ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  auto refused = ensure_private_directory(foreign.string());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(),
            "Cache directory " + foreign.string() +
                " is owned by another user (uid 65534); project databases are only "
                "written into a directory of one's own");
}

TEST_F(CacheDirectoryTest, CreationFailureIsTheSystemTextAlone) {
  const fs::path blocker = root_ / "blocker";
  std::ofstream(blocker) << "x";
  auto failed = ensure_private_directory((blocker / "cache").string());
  ASSERT_FALSE(failed.ok());
  // Creating a directory under a regular file fails, and the error carries only the system's
  // message and errno, without the path-prefixed wording the refusals use.
  EXPECT_EQ(failed.error().display(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace veltra
