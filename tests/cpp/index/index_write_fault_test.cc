// An index whose store write fails at any one step, through the write-fault seam: the staged
// database is discarded (nothing is left beside the project's database) and the previous database
// stays byte for byte as it was; a first index leaves no database at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "index/index_request.h"
#include "model/qualified_name.h"
#include "store/graph_store.h"
#include "store/write_faults.h"
#include "support/temp_dir.h"

namespace veltra {
namespace {

namespace fs = std::filesystem;

std::string bytes_of(const fs::path& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

std::vector<std::string> entries_of(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs the index of `repo` into `cache` with its `n`th write step failed; true when the step was
// reached (and the index must then have failed with the injected error).
bool index_with_failed_step(const fs::path& cache, const fs::path& repo, uint64_t n) {
  WriteFault fault(n);
  Result<IndexResult> indexed = index_repository_in(cache.string(), repo.string(), false);
  if (!fault.fired()) {
    EXPECT_TRUE(indexed.ok()) << indexed.error().display();
    return false;
  }
  EXPECT_FALSE(indexed.ok()) << "step " << n;
  if (!indexed.ok()) {
    EXPECT_EQ(indexed.error().display(), "Store error: I/O error: Input/output error (os error 5)");
  }
  return true;
}

TEST(IndexWriteFaultTest, AFailedWriteDiscardsTheStagedDatabaseAndKeepsThePreviousOne) {
  testing::TempDir dir;
  const fs::path repo = dir.path() / "shop";
  const fs::path cache = dir.path() / "cache";
  dir.write("shop/app/models.py", "class Order:\n    def total(self):\n        return price()\n");
  dir.write("shop/app/pricing.py", "def price():\n    return 1\n");
  ASSERT_TRUE(index_repository_in(cache.string(), repo.string(), false).ok());
  const std::string previous = bytes_of(cache / "shop.db");
  const std::string previous_extractions = bytes_of(cache / "shop.db.extractions");

  dir.write("shop/app/added.py", "def added():\n    return price()\n");
  uint64_t n = 1;
  for (; index_with_failed_step(cache, repo, n); ++n) {
    ASSERT_LT(n, 1000u);
    ASSERT_EQ(entries_of(cache), (std::vector<std::string>{"shop.db", "shop.db.extractions"}))
        << "step " << n;
    ASSERT_EQ(bytes_of(cache / "shop.db"), previous) << "step " << n;
    ASSERT_EQ(bytes_of(cache / "shop.db.extractions"), previous_extractions) << "step " << n;
  }
  EXPECT_GT(n, 10u) << "every write step of the index was failed once";
  EXPECT_EQ(entries_of(cache), (std::vector<std::string>{"shop.db", "shop.db.extractions"}));
  EXPECT_NE(bytes_of(cache / "shop.db.extractions"), previous_extractions);
  auto store = GraphStore::open((cache / "shop.db").string());
  ASSERT_TRUE(store) << store.error().display();
  auto added = store->get_node_by_qualified_name(file_qualified_name("shop", "app/added.py"));
  ASSERT_TRUE(added);
  EXPECT_TRUE(added->has_value());
}

TEST(IndexWriteFaultTest, AFailedFirstIndexLeavesNoDatabase) {
  testing::TempDir dir;
  dir.write("fresh/main.py", "def main():\n    pass\n");
  const fs::path cache = dir.path() / "cache";
  for (const uint64_t n : {1, 3}) {
    ASSERT_TRUE(index_with_failed_step(cache, dir.path() / "fresh", n));
    EXPECT_TRUE(fs::is_empty(cache)) << "step " << n;
  }
}

}  // namespace
}  // namespace veltra
