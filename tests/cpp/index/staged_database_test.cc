#include "index/staged_database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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
    EXPECT_NE(path.extension(), ".db");
    struct stat status;
    ASSERT_EQ(lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    std::ofstream(path) << "new";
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
    ASSERT_TRUE(staged->replace_target().ok());
  }
  EXPECT_EQ(entry_count(), 1u);
  EXPECT_EQ(contents(target_), "new");
}

TEST_F(StagedDatabaseTest, MissingDirectoryIsAnIoError) {
  auto staged = StagedDatabase::create((root_ / "missing" / "shop.db").string());
  ASSERT_FALSE(staged.ok());
  EXPECT_EQ(staged.error().display(), "IO error: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace veltra
