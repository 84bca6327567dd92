// GraphStore: one project's graph in one SQLite database file.
//
// Tables (each `key TEXT PRIMARY KEY, value BLOB`, WITHOUT ROWID, created at open in this order):
//   nodes, node_by_id, nodes_by_label, nodes_by_file, edges, edges_by_source, edges_by_target,
//   file_hashes, projects.
// Lock: the handle holds SQLite's exclusive lock on the file from open until it is destroyed, so a
// second open of the same file, from this or another process, fails at once with
// "Database already open. Cannot acquire lock.".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "common/run_control.h"
#include "model/edge.h"
#include "model/file_stamp.h"
#include "model/node.h"

struct sqlite3;

namespace veltra {

class Statement;

class GraphStore {
 public:
  // Opens (creating when missing, with mode 0600, never truncating) the database at `path` and
  // creates the nine tables. A missing directory is an error and creates nothing; so is a path that
  // names no file (empty, or holding a NUL): "I/O error: No such file or directory (os error 2)".
  // Refused before anything is opened or created: a directory or a path ending in "/" ("I/O error:
  // Is a directory (os error 21)"), and anything else at `path` (symbolic links followed) that is
  // not a regular file ("{path} is not a regular file").
  static Result<GraphStore> open(const std::string& path);
  // The same for a database the caller writes or replaces, opened without following a symbolic
  // link: first fails as check_no_links does.
  static Result<GraphStore> open_no_follow(const std::string& path);
  // Fails with "{name} is a symbolic link; a project database is never opened through one" when
  // `path` or a file the store keeps beside it ("-journal", "-wal", "-shm") is a symbolic link.
  static Result<void> check_no_links(const std::string& path);
  // As open_no_follow, for a new file that is kept only once it has been written completely, and
  // otherwise removed by its owner: it is written without a rollback journal and without syncs, so
  // a write that fails is not rolled back and leaves the file unusable. Whoever keeps the file syncs
  // it. Closed, it is an ordinary rollback-journal database that open() serves like any other.
  static Result<GraphStore> open_unjournaled(const std::string& path);

  GraphStore(GraphStore&&) noexcept;
  GraphStore& operator=(GraphStore&&) noexcept;
  ~GraphStore();

  // Writes a whole graph (its nodes and edges, as CodeGraph holds them) in one transaction; on
  // error the file keeps what it held before.
  // Nothing is cleared first: entries under the same keys are replaced and all others stay, so
  // the graph alone is stored only in a fresh database (as the index writes it).
  // With a `control`, a write that it stops ends (within a few thousand rows) with cancelled_error(),
  // writing nothing.
  Result<void> write_graph(std::span<const Node> nodes, std::span<const Edge> edges,
                           const RunControl* control = nullptr);
  // One transaction: each entry under "{project}::{rel_path}".
  Result<void> write_file_hashes(std::string_view project,
                                 const std::vector<std::pair<std::string, FileStamp>>& entries);
  Result<std::optional<FileStamp>> get_file_hash(std::string_view project, std::string_view rel_path);
  // Every stamp stored for `project`, as (rel_path, stamp), in byte order of rel_path.
  Result<std::vector<std::pair<std::string, FileStamp>>> file_hashes_of_project(std::string_view project);

  Result<std::optional<Node>> get_node(uint64_t id);
  Result<std::optional<Node>> get_node_by_qualified_name(std::string_view qualified_name);
  // Ascending by qualified name (byte order).
  Result<std::vector<Node>> all_nodes();
  // The nodes whose file_path is exactly `file_path`, in the order they were written; names listed
  // without a node are skipped.
  Result<std::vector<Node>> nodes_in_file(std::string_view file_path);
  // The nodes whose qualified name starts with `prefix`, ascending by qualified name; one range
  // read of the nodes table.
  Result<std::vector<Node>> nodes_with_name_prefix(std::string_view prefix);
  // Ascending by edge key "{source}:{target}:{STORE_NAME}" (byte order).
  Result<std::vector<Edge>> all_edges();
  // The same two scans one record at a time, for callers whose answer is smaller than the graph:
  // `visit` sees each decoded record in key order; an error it returns stops the scan and is
  // returned. Only the record being visited is held.
  Result<void> for_each_node(const std::function<Result<void>(Node&&)>& visit);
  Result<void> for_each_edge(const std::function<Result<void>(Edge&&)>& visit);
  Result<std::vector<Edge>> edges_from(uint64_t id);
  Result<std::vector<Edge>> edges_to(uint64_t id);
  // The same reads in two steps: the keys a node's outgoing (incoming) list names, in list order
  // (none when the node has no list), then the stored edges of such keys in their order, keys with
  // no edge skipped. edges_from(id) answers exactly as edges_named(edge_keys_from(id)) does.
  // edges_named fails when the lookup of any of its keys fails (a failed read, a value that does not
  // decode), and otherwise holds the edge of each key that has one.
  Result<std::vector<std::string>> edge_keys_from(uint64_t id);
  Result<std::vector<std::string>> edge_keys_to(uint64_t id);
  Result<std::vector<Edge>> edges_named(const std::vector<std::string>& keys);
  // The list reads of many nodes in one go: `visit(position, keys)` gets, for each of `ids` in turn,
  // exactly what edge_keys_from(ids[position]) (edge_keys_to) would answer, and returns whether to
  // go on. Ids in ascending byte order of their key texts are found by one cursor stepping forward
  // through the table, each at about the cost of a row of a scan instead of a lookup from the root;
  // any other order gets the same answers. `visit` may make any other read of this store but these
  // two.
  using ListedKeysVisit = std::function<bool(size_t, Result<std::vector<std::string>>&&)>;
  void edge_keys_from_each(std::span<const uint64_t> ids, const ListedKeysVisit& visit);
  void edge_keys_to_each(std::span<const uint64_t> ids, const ListedKeysVisit& visit);
  // The lookups of many edge keys in one go: `visit(position, edge)` gets, for each of `keys` in turn,
  // what edges_named({keys[position]}) would answer: its edge, none when no edge is stored under it,
  // or the error. Keys in ascending byte order are found by one cursor stepping forward through the
  // edges, as the lists above are; any other order gets the same answers. `visit` may make any
  // other read of this store but this one.
  using NamedEdgeVisit = std::function<bool(size_t, Result<std::optional<Edge>>&&)>;
  void edge_named_each(std::span<const std::string_view> keys, const NamedEdgeVisit& visit);
  Result<uint64_t> node_count();
  Result<uint64_t> edge_count();

 private:
  struct ConnectionCloser {
    void operator()(sqlite3* connection) const;
  };
  struct LookupStatements;
  explicit GraphStore(std::unique_ptr<sqlite3, ConnectionCloser> connection);
  static Result<GraphStore> open_file(const std::string& path, bool follow_links, bool journaled);
  // The key lookup of `table`, prepared on first use and reused for the handle's life.
  Result<Statement*> lookup_statement(std::string_view table);
  // The same for the forward range read of an adjacency table.
  Result<Statement*> sweep_statement(std::string_view table);
  void listed_keys_each(std::string_view table, std::span<const uint64_t> ids, const ListedKeysVisit& visit);

  std::unique_ptr<sqlite3, ConnectionCloser> connection_;
  // False for an unjournaled file: a failed write is left as it is.
  bool rolls_back_ = true;
  // Declared after the connection, so the statements are finalized before it closes.
  std::unique_ptr<LookupStatements> lookups_;
};

}  // namespace veltra
