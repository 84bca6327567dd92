// Rows handed over a batch at a time land exactly as one-row inserts with replacement would leave
// them, at every count around the batch size, with repeated keys inside a batch and across two.
#include "store/batched_insert.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "store/store_test_support.h"
#include "store/write_faults.h"

namespace veltra {
namespace {

using testing::RawDatabase;
using testing::TempDir;

constexpr size_t kBatch = BatchedInsert::kBatchRows;

// A database holding one empty table "t" of the store's shape.
std::string new_table(TempDir& dir, const std::string& name) {
  const std::string path = dir.file(name);
  sqlite3* connection = nullptr;
  sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  sqlite3_exec(connection,
               "CREATE TABLE t (key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL) WITHOUT ROWID", nullptr,
               nullptr, nullptr);
  sqlite3_close_v2(connection);
  return path;
}

TEST(BatchedInsertTest, LeavesWhatOneRowInsertsWithReplacementLeave) {
  struct Case {
    size_t rows;
    size_t distinct_keys;  // row i has key i % distinct_keys: later rows replace earlier ones
  };
  const Case cases[] = {{0, 1},
                        {1, 1},
                        {kBatch - 1, kBatch},
                        {kBatch, kBatch},
                        {kBatch + 1, 1000},
                        {2 * kBatch + 3, 1000},
                        {3 * kBatch, 5},
                        {2 * kBatch + 1, kBatch + 1}};
  TempDir dir;
  for (const Case& test : cases) {
    std::string name = std::to_string(test.rows);
    name.append("-").append(std::to_string(test.distinct_keys)).append(".db");
    RawDatabase database(new_table(dir, name));
    std::map<std::string, std::string> expected;
    {
      auto insert = BatchedInsert::prepare(database.connection(), "t");
      ASSERT_TRUE(insert) << insert.error().display();
      for (size_t row = 0; row < test.rows; ++row) {
        std::string key = "k";
        key.append(std::to_string(row % test.distinct_keys));
        std::string value("v\0", 2);  // values are bytes, NUL included
        value.append(std::to_string(row));
        expected[key] = value;
        ASSERT_TRUE(insert->add(key, value));
      }
      ASSERT_TRUE(insert->flush());
    }
    const auto rows = database.entries("t");
    const std::map<std::string, std::string> stored(rows.begin(), rows.end());
    EXPECT_EQ(stored, expected) << name;
    EXPECT_EQ(rows.size(), expected.size()) << name;
  }
}

TEST(BatchedInsertTest, AFailedBatchOrTailIsReported) {
  TempDir dir;
  // Step 1 is the full batch, step 2 the first row of the tail.
  for (uint64_t failing_step : {1, 2}) {
    RawDatabase database(new_table(dir, std::to_string(failing_step).append("-fault.db")));
    auto insert = BatchedInsert::prepare(database.connection(), "t");
    ASSERT_TRUE(insert);
    WriteFault fault(failing_step);
    Result<void> outcome;
    for (size_t row = 0; row < kBatch + 2 && outcome; ++row) outcome = insert->add(std::to_string(row), "v");
    if (outcome) outcome = insert->flush();
    ASSERT_TRUE(fault.fired());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().display(), "Store error: I/O error: Input/output error (os error 5)");
  }
}

}  // namespace
}  // namespace veltra
