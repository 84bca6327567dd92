/*
 * Wraps SQLite's C API for the store. prepare() compiles SQL into a Statement that owns its handle
 * through a finalizing unique_ptr. The bind calls record only their first failure, and the next
 * step() or run() returns it. step() asks the write-fault seam before any statement that is not
 * read-only, then maps SQLite's result to row, done or error. Every failure code passes through
 * sqlite_failure(), which prefers the operating-system errno for I/O and open failures. A stepped
 * statement must be reset before it is bound again; run() does this itself.
 */
#include "store/sqlite_statement.h"

#include <sqlite3.h>

#include <cerrno>

#include "store/write_faults.h"

namespace veltra {
namespace {

// SQLite treats a null pointer as SQL NULL even with a length of 0; an empty value must stay a value.
const char* non_null(std::string_view bytes) { return bytes.data() != nullptr ? bytes.data() : ""; }

// The error number behind an I/O failure, 0 when unknown. SQLite records it per connection, but
// not on every path (a failed commit keeps it only on the database file), so the file is asked too.
int os_error_of(sqlite3* connection) {
  if (const int os_error = sqlite3_system_errno(connection); os_error != 0) return os_error;
  int file_error = 0;
  if (sqlite3_file_control(connection, "main", SQLITE_FCNTL_LAST_ERRNO, &file_error) != SQLITE_OK) return 0;
  return file_error;
}

}  // namespace

CoreError sqlite_failure(sqlite3* connection, int code) {
  // Extended result codes keep the primary code in the low byte (SQLITE_IOERR_WRITE masks to
  // SQLITE_IOERR), so plain and extended codes both reach the errno branch.
  const int primary = code & 0xff;
  if (connection != nullptr && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN)) {
    // When no errno can be found, control falls through to SQLite's own message.
    if (const int os_error = os_error_of(connection); os_error != 0) {
      return CoreError::store("I/O error: " + os_error_text(os_error));
    }
  }
  // Without a connection only the code's generic text exists; with one, sqlite3_errmsg gives that
  // connection's latest message.
  return CoreError::store(connection != nullptr ? sqlite3_errmsg(connection) : sqlite3_errstr(code));
}

Result<void> execute(sqlite3* connection, const char* sql) {
  const int code = sqlite3_exec(connection, sql, nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) return sqlite_failure(connection, code);
  return {};
}

void Statement::Finalizer::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

Result<Statement> Statement::prepare(sqlite3* connection, std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  // The explicit byte count lets `sql` be a view that is not NUL-terminated;
  // SQLITE_PREPARE_PERSISTENT hints that the statement will be reused many times.
  const int code = sqlite3_prepare_v3(connection, sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
  if (code != SQLITE_OK) {
    // sqlite3_finalize does nothing on a null pointer, so this releases a statement only if one
    // was produced.
    sqlite3_finalize(statement);
    return sqlite_failure(connection, code);
  }
  return Statement(connection, statement);
}

void Statement::note_bind_result(int code) {
  // Later bind failures are dropped, so the reported error names the earliest one.
  if (code != SQLITE_OK && !bind_failure_) bind_failure_ = sqlite_failure(connection_, code);
}

void Statement::bind_text(int parameter, std::string_view text) {
  // SQLITE_STATIC makes SQLite point at the caller's bytes instead of copying them, which is why
  // the bytes must outlive the binding.
  note_bind_result(sqlite3_bind_text64(statement_.get(), parameter, non_null(text), text.size(),
                                       SQLITE_STATIC, SQLITE_UTF8));
}

void Statement::bind_blob(int parameter, std::string_view bytes) {
  note_bind_result(
      sqlite3_bind_blob64(statement_.get(), parameter, non_null(bytes), bytes.size(), SQLITE_STATIC));
}

Result<void> Statement::run() {
  Result<bool> stepped = step();
  // The reset runs whatever the outcome, so the statement is ready for new bindings even after a
  // failure.
  reset();
  if (!stepped) return std::move(stepped).error();
  return {};
}

Result<bool> Statement::step() {
  if (bind_failure_) {
    // The stored bind error is handed out once and cleared, so the following step() reaches
    // SQLite.
    CoreError failure = std::move(*bind_failure_);
    bind_failure_.reset();
    return failure;
  }
  // Only writing statements consume a countdown step. An armed failure returns before
  // sqlite3_step, so nothing is written.
  if (!sqlite3_stmt_readonly(statement_.get()) && write_step_must_fail()) {
    return CoreError::store("I/O error: " + os_error_text(EIO));
  }
  const int code = sqlite3_step(statement_.get());
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return sqlite_failure(connection_, code);
}

std::string_view Statement::column_bytes(int column) const {
  const void* bytes = sqlite3_column_blob(statement_.get(), column);
  const int size = sqlite3_column_bytes(statement_.get(), column);
  // An SQL NULL yields a null pointer, which becomes an empty view rather than a view over null.
  if (bytes == nullptr) return {};
  return {static_cast<const char*>(bytes), static_cast<size_t>(size)};
}

int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(statement_.get(), column); }

void Statement::reset() {
  // sqlite3_reset leaves bindings in place, so they are cleared explicitly. A pending bind error
  // is dropped with them, since the bindings it concerned are gone.
  sqlite3_reset(statement_.get());
  sqlite3_clear_bindings(statement_.get());
  bind_failure_.reset();
}

}  // namespace veltra
