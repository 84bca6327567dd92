// The store's thin layer over SQLite's C API: prepared statements that bind texts and blobs without
// copying, and the translation of SQLite's failures into CoreError.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "common/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace veltra {

// The Store error for SQLite's result code `code` from a call on `connection` (null when there is
// no connection): an operating-system failure reads "I/O error: {system message} (os error {n})",
// anything else carries SQLite's own message.
CoreError sqlite_failure(sqlite3* connection, int code);

// Runs SQL text that takes no parameters, to completion.
Result<void> execute(sqlite3* connection, const char* sql);

// One prepared statement, reused for every row of an operation.
class Statement {
 public:
  static Result<Statement> prepare(sqlite3* connection, std::string_view sql);

  // Parameters are 1-based. Requires: the bytes stay alive and unchanged until reset() (or run()).
  // A failure to bind is reported by the next run() or step().
  void bind_text(int parameter, std::string_view text);
  void bind_blob(int parameter, std::string_view bytes);

  // Runs a statement that yields no rows, then resets it for new bindings.
  Result<void> run();
  // Advances to the next row: true when a row is available, false when the statement is done.
  Result<bool> step();
  // Columns of the current row, valid until the next step() or reset().
  std::string_view column_bytes(int column) const;
  int64_t column_int64(int column) const;
  // Ends the current execution and clears the bindings.
  void reset();

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* statement) const;
  };
  Statement(sqlite3* connection, sqlite3_stmt* statement) : connection_(connection), statement_(statement) {}
  void note_bind_result(int code);

  sqlite3* connection_;
  std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
  std::optional<CoreError> bind_failure_;
};

}  // namespace veltra
