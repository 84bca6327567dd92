// Shared by the store's tests: a plain SQLite connection for looking at (and damaging) a database
// file without going through GraphStore, and the listing of a directory.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace veltra::testing {

// Names in `directory`, sorted.
inline std::vector<std::string> directory_entries(const std::filesystem::path& directory) {
  // directory_iterator gives no set order, so names are sorted to make listings comparable.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Owns one SQLite connection opened on an existing file; it is closed on destruction and cannot be
// copied.
class RawDatabase {
 public:
  explicit RawDatabase(const std::string& path) {
    // Without SQLITE_OPEN_CREATE, a missing file fails to open instead of being created empty.
    if (sqlite3_open_v2(path.c_str(), &connection_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(connection_));
    }
  }
  ~RawDatabase() { sqlite3_close_v2(connection_); }
  // Copies are deleted because two owners would close the same connection twice.
  RawDatabase(const RawDatabase&) = delete;
  RawDatabase& operator=(const RawDatabase&) = delete;

  sqlite3* connection() const { return connection_; }

  // SQLite's result code of running `sql`.
  int execute(const std::string& sql) {
    // Returns the code instead of throwing, so tests can expect failures such as on a damaged
    // file.
    return sqlite3_exec(connection_, sql.c_str(), nullptr, nullptr, nullptr);
  }

  // Every (key, value) of `table` in the table's own key order; values as raw bytes.
  std::vector<std::pair<std::string, std::string>> entries(const std::string& table) {
    std::vector<std::pair<std::string, std::string>> rows;
    sqlite3_stmt* statement = nullptr;
    // Quoting the table name lets any name be used as an identifier; ORDER BY key gives the
    // table's key order.
    const std::string sql = std::string("SELECT key, value FROM \"").append(table).append("\" ORDER BY key");
    if (sqlite3_prepare_v2(connection_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(connection_));
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
      rows.emplace_back(column(statement, 0), column(statement, 1));
    }
    sqlite3_finalize(statement);
    return rows;
  }

  void set_value(const std::string& table, const std::string& key, const std::string& value) {
    sqlite3_stmt* statement = nullptr;
    // Parameters are numbered, so ?1 takes the key and ?2 the value, whatever their order in the
    // text.
    const std::string sql = std::string("UPDATE \"").append(table).append("\" SET value = ?2 WHERE key = ?1");
    sqlite3_prepare_v2(connection_, sql.c_str(), -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    // SQLITE_TRANSIENT makes SQLite copy the bytes before the strings can go out of scope.
    sqlite3_bind_blob(statement, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    const int code = sqlite3_step(statement);
    sqlite3_finalize(statement);
    // Requiring exactly one changed row makes a missing key throw instead of passing silently.
    if (code != SQLITE_DONE || sqlite3_changes(connection_) != 1) throw std::runtime_error("update failed");
  }

 private:
  static std::string column(sqlite3_stmt* statement, int index) {
    // A NULL value or empty blob gives a null pointer, read here as an empty string. The blob is
    // fetched before its length, as SQLite requires.
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, index));
    return bytes == nullptr ? std::string() : std::string(bytes, sqlite3_column_bytes(statement, index));
  }

  sqlite3* connection_ = nullptr;
};

}  // namespace veltra::testing
