#include "index/index_request.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace veltra {
namespace {

namespace fs = std::filesystem;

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
  auto result = index_repository_in(cache.string(), repo_.string(), false);
  ASSERT_TRUE(result.ok()) << result.error().display();
  EXPECT_EQ(result->project_name, "shop");
  EXPECT_EQ(result->node_count, 5u);  // project, file, folder, class, method
  struct stat status;
  ASSERT_EQ(lstat(cache.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  ASSERT_EQ(lstat((cache / "shop.db").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(cache), {}), 1);
  EXPECT_FALSE(INDEX_BUSY.load());
}

TEST_F(IndexRequestTest, ProjectNameWithSlashIsRefusedBeforeAnythingIsWritten) {
  const fs::path cache = root_ / "cache";
  for (const std::string path : {"a/..", "../..", "/"}) {
    auto refused = index_repository_in(cache.string(), path, false);
    ASSERT_FALSE(refused.ok()) << path;
    EXPECT_EQ(refused.error().kind(), CoreErrorKind::Walk);
    EXPECT_EQ(refused.error().display(), "Cannot index \"" + path + "\": its project name \"" + path +
                                             "\" contains '/', so its database would not lie inside " +
                                             cache.string() +
                                             "; pass the repository's own directory path instead");
  }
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
  EXPECT_TRUE(INDEX_BUSY.load());
  INDEX_BUSY.store(false);

  auto missing = index_repository_in(cache.string(), (root_ / "missing").string(), false);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), CoreErrorKind::Walk);
  EXPECT_FALSE(INDEX_BUSY.load());
  EXPECT_TRUE(fs::is_empty(cache));
}

}  // namespace
}  // namespace veltra
