#include "store/graph_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <unordered_map>

#include "common/path_text.h"
#include "store/batched_insert.h"
#include "store/codec.h"
#include "store/keys.h"
#include "store/row_order.h"
#include "store/sqlite_statement.h"

namespace veltra {
namespace {

constexpr const char* kLockMessage = "Database already open. Cannot acquire lock.";
// Pages of unjournaled (new, bulk-written) files: a whole-graph write measured faster with 16 KiB
// pages than with 4 KiB ones, at a file about 9% larger.
constexpr const char* kUnjournaledPageSize = "PRAGMA page_size=16384";

// SQL text is assembled only from these constant table names, never from keys or values.
constexpr std::string_view kNodes = "nodes";
constexpr std::string_view kNodeById = "node_by_id";
constexpr std::string_view kNodesByLabel = "nodes_by_label";
constexpr std::string_view kNodesByFile = "nodes_by_file";
constexpr std::string_view kEdges = "edges";
constexpr std::string_view kEdgesBySource = "edges_by_source";
constexpr std::string_view kEdgesByTarget = "edges_by_target";
constexpr std::string_view kFileHashes = "file_hashes";
constexpr std::string_view kProjects = "projects";

// Creation order at open.
constexpr std::array<std::string_view, 9> kTables = {kNodes,         kNodeById,   kNodesByLabel,
                                                     kNodesByFile,   kEdges,      kEdgesBySource,
                                                     kEdgesByTarget, kFileHashes, kProjects};

// "{before}\"{table}\"{after}". Appending piece by piece also keeps GCC 12's -Wrestrict quiet.
std::string table_sql(std::string_view before, std::string_view table, std::string_view after) {
  std::string sql;
  sql.reserve(before.size() + table.size() + after.size() + 2);
  sql.append(before).append("\"").append(table).append("\"").append(after);
  return sql;
}

std::string create_sql(std::string_view table) {
  return table_sql("CREATE TABLE IF NOT EXISTS ", table,
                   " (key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL) WITHOUT ROWID");
}
std::string lookup_sql(std::string_view table) {
  return table_sql("SELECT value FROM ", table, " WHERE key = ?1");
}
// The rows from ?1 on, in key order. Keys are texts; the upper bound (every text sorts below every
// blob) keeps a key stored as a blob, which no lookup of a text would find, out of the range.
std::string sweep_sql(std::string_view table) {
  return table_sql("SELECT key, value FROM ", table, " WHERE key >= ?1 AND key < x'' ORDER BY key");
}
std::string scan_sql(std::string_view table) {
  return table_sql("SELECT value FROM ", table, " ORDER BY key");
}
std::string count_sql(std::string_view table) { return table_sql("SELECT count(*) FROM ", table, ""); }

// Every answer of SQLite during open that means another connection holds the file is the lock
// failure: any step (a pragma, a prepare reading the schema, BEGIN) can be the first to meet it.
CoreError open_failure(sqlite3* connection, int code) {
  const int primary = code & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return CoreError::store(kLockMessage);
  return sqlite_failure(connection, code);
}

Result<void> execute_during_open(sqlite3* connection, const std::string& sql) {
  const int code = sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) return open_failure(connection, code);
  return {};
}

// Runs `body` inside BEGIN ... COMMIT. The transaction is rolled back when the body fails, when the
// commit fails, or when the body throws, so the file keeps what it held before.
// Without a journal (`rolls_back` false) nothing can be rolled back: a failed transaction is left as
// it is, and the file is the owner's to discard.
template <class Body>
Result<void> in_write_transaction(sqlite3* connection, bool rolls_back, Body&& body) {
  if (auto begun = execute(connection, "BEGIN"); !begun) return begun;
  struct RollbackUnlessCommitted {
    sqlite3* connection;
    bool rolls_back;
    ~RollbackUnlessCommitted() {
      if (rolls_back && sqlite3_get_autocommit(connection) == 0)
        sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  } guard{connection, rolls_back};
  if (auto written = body(); !written) return written;
  return execute(connection, "COMMIT");
}

// Looks `key` up with a prepared lookup statement; calls `use` with the value when present.
// Returns whether the key was present.
template <class Use>
Result<bool> lookup(Statement& lookup_statement, std::string_view key, Use&& use) {
  lookup_statement.bind_text(1, key);
  Result<bool> found = lookup_statement.step();
  if (found && *found) {
    if (auto used = use(lookup_statement.column_bytes(0)); !used) found = std::move(used).error();
  }
  lookup_statement.reset();
  return found;
}

// Counts the rows a write has put and asks, every few thousand rows, whether the run watching the
// write (if any) wants it to stop.
class WriteWatch {
 public:
  explicit WriteWatch(const RunControl* control) : control_(control) {}
  bool stop_requested() { return control_ != nullptr && ++rows_ % 4096 == 0 && !control_->keep_going(); }

 private:
  const RunControl* control_;
  uint64_t rows_ = 0;
};

// Edges are visited in key order, which is not their order in memory: asking for the edge a few
// places ahead in `order` lets its cache lines arrive while the ones before it are written. A hint
// only: it changes no result.
constexpr size_t kPrefetchDistance = 16;
void prefetch_ahead(std::span<const Edge> edges, std::span<const uint32_t> order, size_t index) {
  if (index + kPrefetchDistance >= order.size()) return;
  const Edge& ahead = edges[order[index + kPrefetchDistance]];
  __builtin_prefetch(&ahead);
  __builtin_prefetch(reinterpret_cast<const char*>(&ahead + 1) - 1);  // an edge may straddle two lines
}

// Writes one row per group of `groups`, in ascending order of the id texts: the keys of the group's
// edges in list order. Keys are formed as they are written rather than kept from the edge pass:
// on large graphs they would weigh as much as the edges themselves.
Result<void> write_edge_lists(BatchedInsert& insert, const EdgeGroups& groups, std::span<const Edge> edges,
                              const IdTexts& texts, WriteWatch& watch) {
  std::string value, key;
  for (uint32_t group : groups.groups_by_id_text(texts)) {
    const std::span<const uint32_t> members = groups.members(group);
    value.clear();
    encode_list_count(members.size(), value);
    for (size_t index = 0; index < members.size(); ++index) {
      prefetch_ahead(edges, members, index);
      key.clear();
      append_edge_key(edges[members[index]], texts, key);
      encode_text(key, value);
    }
    if (watch.stop_requested()) return cancelled_error();
    if (auto written = insert.add(texts.of(groups.id(group)), value); !written) return written;
  }
  return insert.flush();
}

// Decodes every value of `table` in key order.
template <class Record, class Decode>
Result<std::vector<Record>> scan_all(sqlite3* connection, std::string_view table, Decode&& decode) {
  auto scan = Statement::prepare(connection, scan_sql(table));
  if (!scan) return std::move(scan).error();
  std::vector<Record> records;
  while (true) {
    Result<bool> row = scan->step();
    if (!row) return std::move(row).error();
    if (!*row) break;
    Result<Record> record = decode(scan->column_bytes(0));
    if (!record) return std::move(record).error();
    records.push_back(std::move(record).value());
  }
  return records;
}

// Decodes the values of `table` one at a time, in key order, and hands each to `visit`.
template <class Record, class Decode>
Result<void> scan_each(sqlite3* connection, std::string_view table, Decode&& decode,
                       const std::function<Result<void>(Record&&)>& visit) {
  auto scan = Statement::prepare(connection, scan_sql(table));
  if (!scan) return std::move(scan).error();
  while (true) {
    Result<bool> row = scan->step();
    if (!row) return std::move(row).error();
    if (!*row) return {};
    Result<Record> record = decode(scan->column_bytes(0));
    if (!record) return std::move(record).error();
    if (auto visited = visit(std::move(record).value()); !visited) return visited;
  }
}

Result<uint64_t> count_entries(sqlite3* connection, std::string_view table) {
  auto count = Statement::prepare(connection, count_sql(table));
  if (!count) return std::move(count).error();
  Result<bool> row = count->step();
  if (!row) return std::move(row).error();
  return static_cast<uint64_t>(count->column_int64(0));
}

// The keys of the list that `find_list` finds under `id`, in list order; none when there is no list.
Result<std::vector<std::string>> listed_keys(Statement& find_list, uint64_t id) {
  std::vector<std::string> keys;
  Result<bool> listed = lookup(find_list, id_key(id), [&](std::string_view bytes) -> Result<void> {
    auto decoded = decode_text_list(bytes);
    if (!decoded) return std::move(decoded).error();
    keys = std::move(decoded).value();
    return {};
  });
  if (!listed) return std::move(listed).error();
  return keys;
}

// The edges stored under `keys`, in their order; keys without an entry in `edges` are skipped.
Result<std::vector<Edge>> named_edges(Statement& find_edge, const std::vector<std::string>& keys) {
  std::vector<Edge> edges;
  for (const std::string& key : keys) {
    Result<bool> found = lookup(find_edge, key, [&](std::string_view bytes) -> Result<void> {
      auto edge = decode_edge(bytes);
      if (!edge) return std::move(edge).error();
      edges.push_back(std::move(edge).value());
      return {};
    });
    if (!found) return std::move(found).error();
  }
  return edges;
}

// Reads rows by key with one range statement, moving forward: a key at or after the one before is
// reached by stepping over the rows in between (a few at most, else the range is started again at
// the key); a smaller key starts it again too. The cursor always rests on the first row whose key is
// not below the last key asked for, so a row there under a larger key means that no row is stored
// under the keys in between.
class KeySweep {
 public:
  explicit KeySweep(Statement& sweep) : sweep_(sweep) {}
  ~KeySweep() { sweep_.reset(); }
  KeySweep(const KeySweep&) = delete;
  KeySweep& operator=(const KeySweep&) = delete;

  // The value stored under `key`, as a lookup finds it: none when there is no row under it. The
  // bytes stay valid until the next call.
  Result<std::optional<std::string_view>> value_of(std::string_view key) {
    if (auto reached = reach(key); !reached) {
      started_ = false;
      return std::move(reached).error();
    }
    if (!on_row_ || row_key_ != key) return std::optional<std::string_view>();
    return std::optional<std::string_view>(sweep_.column_bytes(1));
  }

 private:
  // Rows stepped over before the range is started again at the wanted key instead.
  static constexpr int kMaxSkipped = 16;

  Result<void> reach(std::string_view key) {
    if (started_ && key >= std::string_view(last_)) {
      for (int skipped = 0; on_row_ && row_key_ < key; ++skipped) {
        if (skipped == kMaxSkipped) return start_at(key);
        if (auto stepped = step(); !stepped) return stepped;
      }
      last_.assign(key);
      return {};
    }
    return start_at(key);
  }

  Result<void> start_at(std::string_view key) {
    sweep_.reset();
    start_.assign(key);  // stays bound until the next reset
    last_.assign(key);
    sweep_.bind_text(1, start_);
    started_ = true;
    return step();
  }

  Result<void> step() {
    Result<bool> row = sweep_.step();
    if (!row) return std::move(row).error();
    on_row_ = *row;
    if (on_row_) row_key_ = sweep_.column_bytes(0);
    return {};
  }

  Statement& sweep_;
  std::string start_, last_;
  std::string_view row_key_;  // the key of the row the cursor is on, while on_row_
  bool started_ = false;
  bool on_row_ = false;
};

}  // namespace

void GraphStore::ConnectionCloser::operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }

struct GraphStore::LookupStatements {
  std::array<std::optional<Statement>, kTables.size()> by_table;
  std::array<std::optional<Statement>, kTables.size()> sweeps;
};

GraphStore::GraphStore(std::unique_ptr<sqlite3, ConnectionCloser> connection)
    : connection_(std::move(connection)), lookups_(std::make_unique<LookupStatements>()) {}

Result<Statement*> GraphStore::lookup_statement(std::string_view table) {
  const auto index = static_cast<size_t>(std::find(kTables.begin(), kTables.end(), table) - kTables.begin());
  std::optional<Statement>& cached = lookups_->by_table.at(index);
  if (!cached) {
    auto prepared = Statement::prepare(connection_.get(), lookup_sql(table));
    if (!prepared) return std::move(prepared).error();
    cached.emplace(std::move(prepared).value());
  }
  return &*cached;
}

Result<Statement*> GraphStore::sweep_statement(std::string_view table) {
  const auto index = static_cast<size_t>(std::find(kTables.begin(), kTables.end(), table) - kTables.begin());
  std::optional<Statement>& cached = lookups_->sweeps.at(index);
  if (!cached) {
    auto prepared = Statement::prepare(connection_.get(), sweep_sql(table));
    if (!prepared) return std::move(prepared).error();
    cached.emplace(std::move(prepared).value());
  }
  return &*cached;
}

GraphStore::GraphStore(GraphStore&&) noexcept = default;
GraphStore& GraphStore::operator=(GraphStore&&) noexcept = default;
GraphStore::~GraphStore() = default;

Result<GraphStore> GraphStore::open(const std::string& path) { return open_file(path, true, true); }

Result<GraphStore> GraphStore::open_no_follow(const std::string& path) {
  if (auto checked = check_no_links(path); !checked) return std::move(checked).error();
  return open_file(path, false, true);
}

Result<GraphStore> GraphStore::open_unjournaled(const std::string& path) {
  if (auto checked = check_no_links(path); !checked) return std::move(checked).error();
  return open_file(path, false, false);
}

Result<void> GraphStore::check_no_links(const std::string& path) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    const std::string name = path + suffix;
    struct stat status;
    if (is_os_path(name) && ::lstat(name.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
      return CoreError::store(name + " is a symbolic link; a project database is never opened through one");
    }
  }
  return {};
}

Result<GraphStore> GraphStore::open_file(const std::string& path, bool follow_links, bool journaled) {
  // Neither an empty path nor one with a NUL (the system would be handed a cut-off prefix of it,
  // which may name another file) names a file.
  if (path.empty() || !is_os_path(path)) return CoreError::store("I/O error: " + os_error_text(ENOENT));
  // SQLite would drop the slash and open the file without it.
  if (path.back() == '/') return CoreError::store("I/O error: " + os_error_text(EISDIR));
  // SQLite would leave a journal beside a device or a FIFO (and a device's directory may accept it).
  struct stat status;
  const int looked = follow_links ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
  if (looked == 0 && S_ISDIR(status.st_mode)) return CoreError::store("I/O error: " + os_error_text(EISDIR));
  if (looked == 0 && !S_ISREG(status.st_mode)) return CoreError::store(path + " is not a regular file");
  if (looked != 0 && errno == ENOENT) {
    // A new database is private like every file of an index; SQLite gives its side files its mode.
    const int created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (created >= 0) ::close(created);
  }
  // SQLite gives some names a meaning of their own (":memory:", and "file:" URIs where enabled); a
  // relative path anchored at the working directory always names a file.
  const std::string file_name = path.front() == '/' ? path : "./" + path;
  sqlite3* raw_connection = nullptr;
  const int opened = sqlite3_open_v2(file_name.c_str(), &raw_connection,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX |
                                         (follow_links ? 0 : SQLITE_OPEN_NOFOLLOW),
                                     nullptr);
  std::unique_ptr<sqlite3, ConnectionCloser> connection(raw_connection);
  if (opened != SQLITE_OK) return open_failure(raw_connection, opened);
  sqlite3_extended_result_codes(raw_connection, 1);
  sqlite3_busy_timeout(raw_connection, 0);

  // The exclusive lock is taken by BEGIN EXCLUSIVE and, in exclusive locking mode, kept until the
  // connection closes. A rollback journal with full syncs makes each commit durable when it returns;
  // an unjournaled file writes each page once and leaves syncing to its owner. The page size only
  // takes effect on a file that holds nothing yet.
  const std::vector<const char*> settings =
      journaled
          ? std::vector<const char*>{"PRAGMA locking_mode=EXCLUSIVE", "PRAGMA journal_mode=DELETE",
                                     "PRAGMA synchronous=FULL", "BEGIN EXCLUSIVE"}
          : std::vector<const char*>{"PRAGMA locking_mode=EXCLUSIVE", kUnjournaledPageSize,
                                     "PRAGMA journal_mode=OFF", "PRAGMA synchronous=OFF", "BEGIN EXCLUSIVE"};
  for (const char* setting : settings) {
    if (auto applied = execute_during_open(raw_connection, setting); !applied)
      return std::move(applied).error();
  }
  for (std::string_view table : kTables) {
    if (auto created = execute_during_open(raw_connection, create_sql(table)); !created) {
      return std::move(created).error();
    }
  }
  if (auto committed = execute_during_open(raw_connection, "COMMIT"); !committed) {
    return std::move(committed).error();
  }
  GraphStore store(std::move(connection));
  store.rolls_back_ = journaled;
  return store;
}

Result<void> GraphStore::write_graph(std::span<const Node> graph_nodes, std::span<const Edge> graph_edges,
                                     const RunControl* control) {
  sqlite3* connection = connection_.get();
  WriteWatch watch(control);
  return in_write_transaction(connection, rolls_back_, [&]() -> Result<void> {
    auto nodes = BatchedInsert::prepare(connection, kNodes);
    auto node_by_id = BatchedInsert::prepare(connection, kNodeById);
    auto nodes_by_label = BatchedInsert::prepare(connection, kNodesByLabel);
    auto nodes_by_file = BatchedInsert::prepare(connection, kNodesByFile);
    auto edges = BatchedInsert::prepare(connection, kEdges);
    auto edges_by_source = BatchedInsert::prepare(connection, kEdgesBySource);
    auto edges_by_target = BatchedInsert::prepare(connection, kEdgesByTarget);
    for (auto* prepared :
         {&nodes, &node_by_id, &nodes_by_label, &nodes_by_file, &edges, &edges_by_source, &edges_by_target}) {
      if (!*prepared) return std::move(*prepared).error();
    }

    // One table at a time, each in ascending key order: every insert then appends to the one b-tree
    // being filled, and of several rows under one key only the one that would win is written.
    std::string value;
    std::vector<std::string_view> keys;
    keys.reserve(graph_nodes.size());
    for (const Node& node : graph_nodes) keys.push_back(node.qualified_name);
    for (uint32_t position : positions_by_key(keys)) {
      if (watch.stop_requested()) return cancelled_error();
      value.clear();
      encode_node(graph_nodes[position], value);
      if (auto written = nodes->add(keys[position], value); !written) return written;
    }
    if (auto written = nodes->flush(); !written) return written;

    std::vector<std::string> key_texts;
    const auto write_node_keys = [&](BatchedInsert& insert, auto&& append_key) -> Result<void> {
      key_texts.assign(graph_nodes.size(), std::string());
      keys.clear();
      for (size_t position = 0; position < graph_nodes.size(); ++position) {
        append_key(graph_nodes[position], key_texts[position]);
        keys.push_back(key_texts[position]);
      }
      for (uint32_t position : positions_by_key(keys)) {
        if (watch.stop_requested()) return cancelled_error();
        if (auto written = insert.add(keys[position], graph_nodes[position].qualified_name); !written)
          return written;
      }
      return insert.flush();
    };
    if (auto written = write_node_keys(
            *node_by_id, [](const Node& node, std::string& key) { append_id_key(node.id, key); });
        !written)
      return written;
    // Later nodes of a (label, name) replace earlier ones.
    if (auto written = write_node_keys(
            *nodes_by_label,
            [](const Node& node, std::string& key) { append_label_key(node.label, node.name, key); });
        !written)
      return written;
    key_texts = {};

    std::unordered_map<std::string_view, std::vector<const std::string*>> names_by_file;
    for (const Node& node : graph_nodes) {
      if (node.file_path) names_by_file[*node.file_path].push_back(&node.qualified_name);
    }
    std::vector<std::string_view> files;
    files.reserve(names_by_file.size());
    for (const auto& entry : names_by_file) files.push_back(entry.first);
    std::sort(files.begin(), files.end());
    for (std::string_view file : files) {
      if (watch.stop_requested()) return cancelled_error();
      const auto& names = names_by_file.at(file);
      value.clear();
      encode_list_count(names.size(), value);
      for (const std::string* name : names) encode_text(*name, value);
      if (auto written = nodes_by_file->add(file, value); !written) return written;
    }
    if (auto written = nodes_by_file->flush(); !written) return written;
    names_by_file = {};

    const IdTexts texts(graph_edges);
    std::optional<EdgeGroups> by_source(std::in_place, graph_edges, EdgeGroups::End::Source);
    const EdgeGroups by_target(graph_edges, EdgeGroups::End::Target);
    std::string key;
    const Positions edge_order = edge_positions_by_key(graph_edges, *by_source, by_target, texts);
    for (size_t index = 0; index < edge_order.size(); ++index) {
      if (watch.stop_requested()) return cancelled_error();
      prefetch_ahead(graph_edges, edge_order, index);
      const uint32_t position = edge_order[index];
      key.clear();
      append_edge_key(graph_edges[position], texts, key);
      value.clear();
      encode_edge(graph_edges[position], value);
      if (auto written = edges->add(key, value); !written) return written;
    }
    if (auto written = edges->flush(); !written) return written;
    if (auto written = write_edge_lists(*edges_by_source, *by_source, graph_edges, texts, watch); !written)
      return written;
    by_source.reset();
    return write_edge_lists(*edges_by_target, by_target, graph_edges, texts, watch);
  });
}

Result<void> GraphStore::write_file_hashes(std::string_view project,
                                           const std::vector<std::pair<std::string, FileStamp>>& entries) {
  sqlite3* connection = connection_.get();
  return in_write_transaction(connection, rolls_back_, [&]() -> Result<void> {
    auto insert = BatchedInsert::prepare(connection, kFileHashes);
    if (!insert) return std::move(insert).error();
    std::string value;
    for (const auto& [rel_path, stamp] : entries) {
      value.clear();
      encode_file_stamp(stamp, value);
      if (auto written = insert->add(file_stamp_key(project, rel_path), value); !written) return written;
    }
    return insert->flush();
  });
}

Result<std::optional<FileStamp>> GraphStore::get_file_hash(std::string_view project,
                                                           std::string_view rel_path) {
  auto find = lookup_statement(kFileHashes);
  if (!find) return std::move(find).error();
  std::optional<FileStamp> stamp;
  Result<bool> found =
      lookup(**find, file_stamp_key(project, rel_path), [&](std::string_view bytes) -> Result<void> {
        auto decoded = decode_file_stamp(bytes);
        if (!decoded) return std::move(decoded).error();
        stamp = *decoded;
        return {};
      });
  if (!found) return std::move(found).error();
  return stamp;
}

Result<std::vector<std::pair<std::string, FileStamp>>> GraphStore::file_hashes_of_project(
    std::string_view project) {
  // Every key of the project lies in [prefix, prefix with its final ':' raised to ';'), in byte order.
  const std::string prefix = file_stamp_prefix(project);
  std::string past_prefix = prefix;
  past_prefix.back() = ':' + 1;
  auto scan = Statement::prepare(connection_.get(), table_sql("SELECT key, value FROM ", kFileHashes,
                                                              " WHERE key >= ?1 AND key < ?2 ORDER BY key"));
  if (!scan) return std::move(scan).error();
  scan->bind_text(1, prefix);
  scan->bind_text(2, past_prefix);
  std::vector<std::pair<std::string, FileStamp>> stamps;
  while (true) {
    Result<bool> row = scan->step();
    if (!row) return std::move(row).error();
    if (!*row) break;
    auto stamp = decode_file_stamp(scan->column_bytes(1));
    if (!stamp) return std::move(stamp).error();
    stamps.emplace_back(std::string(scan->column_bytes(0).substr(prefix.size())), *stamp);
  }
  return stamps;
}

Result<std::optional<Node>> GraphStore::get_node(uint64_t id) {
  std::optional<std::string> qualified_name;
  {
    auto find = lookup_statement(kNodeById);
    if (!find) return std::move(find).error();
    Result<bool> found = lookup(**find, id_key(id), [&](std::string_view bytes) -> Result<void> {
      qualified_name.emplace(bytes);
      return {};
    });
    if (!found) return std::move(found).error();
  }
  if (!qualified_name) return std::optional<Node>();
  return get_node_by_qualified_name(*qualified_name);
}

Result<std::optional<Node>> GraphStore::get_node_by_qualified_name(std::string_view qualified_name) {
  auto find = lookup_statement(kNodes);
  if (!find) return std::move(find).error();
  std::optional<Node> node;
  Result<bool> found = lookup(**find, qualified_name, [&](std::string_view bytes) -> Result<void> {
    auto decoded = decode_node(bytes);
    if (!decoded) return std::move(decoded).error();
    node = std::move(decoded).value();
    return {};
  });
  if (!found) return std::move(found).error();
  return node;
}

Result<std::vector<Node>> GraphStore::nodes_in_file(std::string_view file_path) {
  auto find_list = lookup_statement(kNodesByFile);
  if (!find_list) return std::move(find_list).error();
  std::vector<std::string> names;
  Result<bool> listed = lookup(**find_list, file_path, [&](std::string_view bytes) -> Result<void> {
    auto decoded = decode_text_list(bytes);
    if (!decoded) return std::move(decoded).error();
    names = std::move(decoded).value();
    return {};
  });
  if (!listed) return std::move(listed).error();
  std::vector<Node> nodes;
  nodes.reserve(names.size());
  for (const std::string& name : names) {
    Result<std::optional<Node>> node = get_node_by_qualified_name(name);
    if (!node) return std::move(node).error();
    if (node.value()) nodes.push_back(std::move(*node.value()));
  }
  return nodes;
}

Result<std::vector<Node>> GraphStore::nodes_with_name_prefix(std::string_view prefix) {
  auto scan =
      Statement::prepare(connection_.get(), "SELECT key, value FROM nodes WHERE key >= ?1 ORDER BY key");
  if (!scan) return std::move(scan).error();
  scan->bind_text(1, prefix);
  std::vector<Node> nodes;
  while (true) {
    Result<bool> row = scan->step();
    if (!row) return std::move(row).error();
    if (!*row || !scan->column_bytes(0).starts_with(prefix)) break;
    Result<Node> node = decode_node(scan->column_bytes(1));
    if (!node) return std::move(node).error();
    nodes.push_back(std::move(node).value());
  }
  return nodes;
}

Result<std::vector<Node>> GraphStore::all_nodes() {
  return scan_all<Node>(connection_.get(), kNodes, [](std::string_view bytes) { return decode_node(bytes); });
}

Result<std::vector<Edge>> GraphStore::all_edges() {
  return scan_all<Edge>(connection_.get(), kEdges, [](std::string_view bytes) { return decode_edge(bytes); });
}

Result<void> GraphStore::for_each_node(const std::function<Result<void>(Node&&)>& visit) {
  return scan_each<Node>(
      connection_.get(), kNodes, [](std::string_view bytes) { return decode_node(bytes); }, visit);
}

Result<void> GraphStore::for_each_edge(const std::function<Result<void>(Edge&&)>& visit) {
  return scan_each<Edge>(
      connection_.get(), kEdges, [](std::string_view bytes) { return decode_edge(bytes); }, visit);
}

// The exclusive lock held for the handle's life keeps every other writer out, so each of these reads
// sees one committed state without a transaction of its own.
Result<std::vector<Edge>> GraphStore::edges_from(uint64_t id) {
  auto keys = edge_keys_from(id);
  if (!keys) return std::move(keys).error();
  return edges_named(*keys);
}

Result<std::vector<Edge>> GraphStore::edges_to(uint64_t id) {
  auto keys = edge_keys_to(id);
  if (!keys) return std::move(keys).error();
  return edges_named(*keys);
}

Result<std::vector<std::string>> GraphStore::edge_keys_from(uint64_t id) {
  auto find_list = lookup_statement(kEdgesBySource);
  if (!find_list) return std::move(find_list).error();
  return listed_keys(**find_list, id);
}

Result<std::vector<std::string>> GraphStore::edge_keys_to(uint64_t id) {
  auto find_list = lookup_statement(kEdgesByTarget);
  if (!find_list) return std::move(find_list).error();
  return listed_keys(**find_list, id);
}

void GraphStore::edge_keys_from_each(std::span<const uint64_t> ids, const ListedKeysVisit& visit) {
  listed_keys_each(kEdgesBySource, ids, visit);
}

void GraphStore::edge_keys_to_each(std::span<const uint64_t> ids, const ListedKeysVisit& visit) {
  listed_keys_each(kEdgesByTarget, ids, visit);
}

void GraphStore::listed_keys_each(std::string_view table, std::span<const uint64_t> ids,
                                  const ListedKeysVisit& visit) {
  auto sweep = sweep_statement(table);
  if (!sweep) {
    for (size_t position = 0; position < ids.size(); ++position) {
      if (!visit(position, CoreError(sweep.error()))) return;
    }
    return;
  }
  KeySweep lists(**sweep);
  std::string key;
  for (size_t position = 0; position < ids.size(); ++position) {
    key.clear();
    append_id_key(ids[position], key);
    Result<std::optional<std::string_view>> value = lists.value_of(key);
    Result<std::vector<std::string>> keys =
        !value   ? Result<std::vector<std::string>>(std::move(value).error())
        : *value ? decode_text_list(**value)
                 : Result<std::vector<std::string>>(std::vector<std::string>{});
    if (!visit(position, std::move(keys))) return;
  }
}

void GraphStore::edge_named_each(std::span<const std::string_view> keys, const NamedEdgeVisit& visit) {
  auto sweep = sweep_statement(kEdges);
  if (!sweep) {
    for (size_t position = 0; position < keys.size(); ++position) {
      if (!visit(position, CoreError(sweep.error()))) return;
    }
    return;
  }
  KeySweep edges(**sweep);
  for (size_t position = 0; position < keys.size(); ++position) {
    Result<std::optional<std::string_view>> value = edges.value_of(keys[position]);
    Result<std::optional<Edge>> edge = std::optional<Edge>();
    if (!value) {
      edge = std::move(value).error();
    } else if (*value) {
      Result<Edge> decoded = decode_edge(**value);
      if (decoded) {
        edge = std::optional<Edge>(std::move(decoded).value());
      } else {
        edge = std::move(decoded).error();
      }
    }
    if (!visit(position, std::move(edge))) return;
  }
}

Result<std::vector<Edge>> GraphStore::edges_named(const std::vector<std::string>& keys) {
  auto find_edge = lookup_statement(kEdges);
  if (!find_edge) return std::move(find_edge).error();
  return named_edges(**find_edge, keys);
}

Result<uint64_t> GraphStore::node_count() { return count_entries(connection_.get(), kNodes); }

Result<uint64_t> GraphStore::edge_count() { return count_entries(connection_.get(), kEdges); }

}  // namespace veltra
