/*
 * Collects rows in one byte buffer with their offsets, and runs the prepared multi-row statement
 * each time kBatchRows rows are queued. flush writes any remaining rows with the prepared
 * single-row statement. Both statements are prepared together in prepare, so a failure in either
 * yields no BatchedInsert.
 */
#include "store/batched_insert.h"

#include <utility>

namespace veltra {
namespace {

// "INSERT OR REPLACE INTO \"{table}\" (key, value) VALUES (?, ?), ... (?, ?)" with `rows` rows. SQL
// text is assembled only from the store's constant table names, never from keys or values.
std::string insert_rows_sql(std::string_view table, size_t rows) {
  std::string sql = "INSERT OR REPLACE INTO \"";
  sql.append(table).append("\" (key, value) VALUES (?, ?)");
  for (size_t row = 1; row < rows; ++row) sql.append(", (?, ?)");
  return sql;
}

}  // namespace

Result<BatchedInsert> BatchedInsert::prepare(sqlite3* connection, std::string_view table) {
  auto batch = Statement::prepare(connection, insert_rows_sql(table, kBatchRows));
  if (!batch) return std::move(batch).error();
  auto single = Statement::prepare(connection, insert_rows_sql(table, 1));
  if (!single) return std::move(single).error();
  BatchedInsert insert(std::move(batch).value(), std::move(single).value());
  // Reserves space for one full batch; the queue is cleared after each run, so it never holds more
  // rows than that.
  insert.rows_.reserve(kBatchRows);
  return insert;
}

std::string_view BatchedInsert::key_of(const QueuedRow& row) const {
  return std::string_view(bytes_).substr(row.key_start, row.value_start - row.key_start);
}

std::string_view BatchedInsert::value_of(const QueuedRow& row) const {
  return std::string_view(bytes_).substr(row.value_start, row.value_end - row.value_start);
}

Result<void> BatchedInsert::add(std::string_view key, std::string_view value) {
  // Offsets rather than views are kept, because appending can reallocate bytes_ and would leave
  // earlier views dangling.
  const size_t key_start = bytes_.size();
  bytes_.append(key);
  const size_t value_start = bytes_.size();
  bytes_.append(value);
  rows_.push_back({key_start, value_start, bytes_.size()});
  if (rows_.size() < kBatchRows) return {};
  return run_batch();
}

Result<void> BatchedInsert::run_batch() {
  // Parameters are 1-based, with the key then the value for each row, so row r binds 2r-1 and 2r.
  int parameter = 1;
  for (const QueuedRow& row : rows_) {
    batch_.bind_text(parameter++, key_of(row));
    batch_.bind_blob(parameter++, value_of(row));
  }
  Result<void> ran = batch_.run();
  // The queue is cleared even when the run fails, so a failed batch is not retried by flush.
  rows_.clear();
  bytes_.clear();
  return ran;
}

Result<void> BatchedInsert::flush() {
  Result<void> ran;
  for (const QueuedRow& row : rows_) {
    single_.bind_text(1, key_of(row));
    single_.bind_blob(2, value_of(row));
    // Stops at the first failure, and the rows after it are discarded with the rest of the queue.
    // With nothing queued, the default-constructed Result<void> is returned.
    if (ran = single_.run(); !ran) break;
  }
  rows_.clear();
  bytes_.clear();
  return ran;
}

}  // namespace veltra
