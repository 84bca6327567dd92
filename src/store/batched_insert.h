// BatchedInsert: the rows of one table handed to SQLite many at a time. One statement that inserts
// kBatchRows rows costs SQLite about a quarter of what kBatchRows single-row statements cost: the
// work around each execution (opening the table, checking the transaction, resetting) is paid once
// per batch. Rows are inserted with replacement, one after another in the order they were added,
// so a batch leaves exactly the rows that single-row statements would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "store/sqlite_statement.h"

struct sqlite3;

namespace veltra {

class BatchedInsert {
 public:
  // Rows per multi-row statement: measured fastest among 16, 64 and 256 on a graph of 3.5 M edges.
  static constexpr size_t kBatchRows = 64;

  // Statements inserting into `table`, a constant table name of the store.
  static Result<BatchedInsert> prepare(sqlite3* connection, std::string_view table);

  // Queues a copy of the row; runs a full batch once kBatchRows rows are queued.
  Result<void> add(std::string_view key, std::string_view value);
  // Runs the rows still queued. Requires: called before the transaction holding the rows ends; rows
  // never flushed are never written.
  Result<void> flush();

 private:
  BatchedInsert(Statement batch, Statement single) : batch_(std::move(batch)), single_(std::move(single)) {}
  struct QueuedRow {
    size_t key_start;
    size_t value_start;
    size_t value_end;
  };
  std::string_view key_of(const QueuedRow& row) const;
  std::string_view value_of(const QueuedRow& row) const;
  Result<void> run_batch();

  Statement batch_;    // kBatchRows rows
  Statement single_;   // one row, for the rows left over at the end
  std::string bytes_;  // the queued rows' keys and values, back to back
  std::vector<QueuedRow> rows_;
};

}  // namespace veltra
