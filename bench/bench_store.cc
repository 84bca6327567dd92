// GraphStore on a synthetic graph: 1,000,000 nodes (20 per file) and 3,000,000 edges.
//
// Measures write_graph against its floor, the same key/value inserts issued as a bare loop of
// prepared SQLite statements in one transaction with the same settings, then all_nodes and random
// get_node / edges_from, and the database bytes per node and per edge.
//
//   bench_store [node_count] [directory] [rounds]     (defaults: 1000000, /tmp, 3)
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "graph/code_graph.h"
#include "store/codec.h"
#include "store/graph_store.h"
#include "store/keys.h"

namespace veltra {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Either a point in time or a span, in seconds: wall time from the steady clock and CPU time of
// the whole process.
struct Timing {
  double wall;
  double cpu;
};

// The wall reading counts from the steady clock's epoch and the CPU reading from
// CLOCK_PROCESS_CPUTIME_ID, so a single reading means nothing alone; only the difference taken by
// since is used.
Timing now() {
  timespec cpu{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  return {std::chrono::duration<double>(Clock::now().time_since_epoch()).count(),
          static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) * 1e-9};
}
Timing since(const Timing& start) {
  const Timing end = now();
  return {end.wall - start.wall, end.cpu - start.cpu};
}
// Takes the minimum of each field on its own, so the wall and CPU figures kept may come from
// different rounds.
Timing fastest(const Timing& a, const Timing& b) {
  return {std::min(a.wall, b.wall), std::min(a.cpu, b.cpu)};
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_store: %s\n", what.c_str());
  std::exit(1);
}

void checked(Result<void> result) {
  if (!result) die(result.error().display());
}

// Unwraps a successful result, or prints its error and exits with status 1, so callers never see a
// failed Result.
template <class T>
T checked(Result<T> result) {
  if (!result) die(result.error().display());
  return std::move(result).value();
}

// Deterministic pseudo-random numbers (SplitMix64).
struct Random {
  uint64_t state;
  // One SplitMix64 step: the state advances by a fixed increment and is then mixed. A given seed
  // always yields the same sequence, so seeds 7 and 11 give repeatable graphs and lookups.
  uint64_t next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
};

CodeGraph synthetic_graph(uint64_t node_count) {
  CodeGraph graph("bench");
  const NodeLabel labels[] = {NodeLabel::Function, NodeLabel::Method, NodeLabel::Class};
  for (uint64_t i = 0; i < node_count; ++i) {
    const uint64_t file = i / 20;
    const std::string path = "pkg" + std::to_string(file / 100) + "/module_" + std::to_string(file) + ".py";
    const std::string name = "handler_" + std::to_string(i % 5000);
    Node node = Node::make(
        labels[i % 3], name,
        "bench::" + path + "::Service" + std::to_string(i % 7) + "." + name + "_" + std::to_string(i), path,
        static_cast<uint32_t>(i % 900 + 1), static_cast<uint32_t>(i % 900 + 30));
    if (i % 4 == 0) node.properties["route_path"] = "/api/items/" + std::to_string(i);
    graph.add_node(std::move(node));
  }
  Random random{7};
  const EdgeType types[] = {EdgeType::Calls, EdgeType::Imports, EdgeType::SimilarTo};
  for (uint64_t i = 0; i < node_count; ++i) {
    for (int k = 0; k < 3; ++k) {
      // Every node is the source of exactly three edges, one of each type, numbered i + 1. Targets
      // are drawn at random in 1..node_count, so self-edges and repeated pairs can occur.
      Edge edge{i + 1, random.next() % node_count + 1, types[k], std::nullopt, {}};
      // Imports edges keep no confidence; the others get 0.5 to 0.995 in steps of 0.005. This
      // makes two draws per such edge, five per node in all, which fixes the random sequence.
      if (k != 1) edge.confidence = 0.5 + 0.5 * static_cast<double>(random.next() % 100) / 100.0;
      graph.add_edge(std::move(edge));
    }
  }
  return graph;
}

// Key/value pairs of one table, packed into one buffer.
struct Batch {
  std::string table;
  std::string bytes;
  // These sizes are the only way to split bytes back into pairs, so they must be appended in the
  // same order as the data.
  std::vector<std::pair<uint32_t, uint32_t>> sizes;  // (key size, value size), in insert order
  void add(std::string_view key, std::string_view value) {
    bytes.append(key).append(value);
    sizes.emplace_back(static_cast<uint32_t>(key.size()), static_cast<uint32_t>(value.size()));
  }
};

// Sorting the (node id, edge position) pairs groups each node's edges together, with ties kept in
// edge order. Each group becomes one row: the count, then the edge keys. For members (5,0), (3,1),
// (5,2), row "3" lists edge 1 and row "5" lists edges 0 and 2. Nodes with no edges in this
// direction get no row.
void add_edge_lists(Batch& batch, std::vector<std::pair<uint64_t, size_t>>& members,
                    const std::vector<Edge>& edges) {
  std::sort(members.begin(), members.end());
  std::string value;
  for (size_t begin = 0; begin < members.size();) {
    size_t end = begin;
    while (end < members.size() && members[end].first == members[begin].first) ++end;
    value.clear();
    encode_list_count(end - begin, value);
    for (size_t m = begin; m < end; ++m) encode_text(edge_key(edges[members[m].second]), value);
    batch.add(id_key(members[begin].first), value);
    begin = end;
  }
}

// Exactly the inserts write_graph issues, in its order, table by table.
std::vector<Batch> inserts_of(const CodeGraph& graph) {
  // The batch order fixes the order in which floor_seconds prepares statements and inserts rows.
  std::vector<Batch> batches(7);
  const char* tables[] = {"nodes", "node_by_id",      "nodes_by_label", "nodes_by_file",
                          "edges", "edges_by_source", "edges_by_target"};
  for (int t = 0; t < 7; ++t) batches[t].table = tables[t];
  // The keys view the nodes' own file_path strings and the values point at their qualified names,
  // so graph must outlive this map. Nodes without a file are left out.
  std::unordered_map<std::string_view, std::vector<const std::string*>> names_by_file;
  for (const Node& node : graph.nodes()) {
    batches[0].add(node.qualified_name, encode_node(node));
    batches[1].add(id_key(node.id), node.qualified_name);
    batches[2].add(label_key(node.label, node.name), node.qualified_name);
    if (node.file_path) names_by_file[*node.file_path].push_back(&node.qualified_name);
  }
  std::vector<std::string_view> files;
  for (const auto& entry : names_by_file) files.push_back(entry.first);
  // Files are inserted in sorted key order; within a file, names keep node order.
  std::sort(files.begin(), files.end());
  for (std::string_view file : files) {
    std::string value;
    encode_list_count(names_by_file[file].size(), value);
    for (const std::string* name : names_by_file[file]) encode_text(*name, value);
    batches[3].add(file, value);
  }
  std::vector<std::pair<uint64_t, size_t>> by_source, by_target;
  const auto& edges = graph.edges();
  for (size_t position = 0; position < edges.size(); ++position) {
    batches[4].add(edge_key(edges[position]), encode_edge(edges[position]));
    by_source.emplace_back(edges[position].source_id, position);
    by_target.emplace_back(edges[position].target_id, position);
  }
  add_edge_lists(batches[5], by_source, edges);
  add_edge_lists(batches[6], by_target, edges);
  return batches;
}

void execute(sqlite3* connection, const std::string& sql) {
  if (sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    die(sqlite3_errmsg(connection));
}

// The floor: a fresh database set up as GraphStore sets it up, then one transaction of bare inserts.
Timing floor_seconds(const std::string& path, const std::vector<Batch>& batches) {
  sqlite3* connection = nullptr;
  if (sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    die("cannot open the floor database");
  }
  execute(connection, "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL");
  // All nine tables are created, but only the seven that have batches receive rows; file_hashes
  // and projects stay empty.
  for (const char* table : {"nodes", "node_by_id", "nodes_by_label", "nodes_by_file", "edges",
                            "edges_by_source", "edges_by_target", "file_hashes", "projects"}) {
    execute(connection, std::string("CREATE TABLE \"") + table +
                            "\" (key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL) WITHOUT ROWID");
  }
  std::vector<sqlite3_stmt*> statements;
  for (const Batch& batch : batches) {
    sqlite3_stmt* statement = nullptr;
    const std::string sql = "INSERT OR REPLACE INTO \"" + batch.table + "\" (key, value) VALUES (?1, ?2)";
    // Statements are prepared before the clock starts, so preparation is not part of the floor.
    if (sqlite3_prepare_v3(connection, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
        SQLITE_OK) {
      die(sqlite3_errmsg(connection));
    }
    statements.push_back(statement);
  }
  // Only BEGIN through COMMIT is timed. Finalizing and closing fall outside the measurement.
  const Timing start = now();
  execute(connection, "BEGIN");
  for (size_t b = 0; b < batches.size(); ++b) {
    sqlite3_stmt* statement = statements[b];
    const char* cursor = batches[b].bytes.data();
    for (const auto& [key_size, value_size] : batches[b].sizes) {
      // SQLITE_STATIC is enough because the batch buffers outlive each step. The cursor advances
      // by key size plus value size, mirroring Batch::add.
      sqlite3_bind_text64(statement, 1, cursor, key_size, SQLITE_STATIC, SQLITE_UTF8);
      sqlite3_bind_blob64(statement, 2, cursor + key_size, value_size, SQLITE_STATIC);
      if (sqlite3_step(statement) != SQLITE_DONE) die(sqlite3_errmsg(connection));
      sqlite3_reset(statement);
      cursor += key_size + value_size;
    }
  }
  execute(connection, "COMMIT");
  const Timing elapsed = since(start);
  for (sqlite3_stmt* statement : statements) sqlite3_finalize(statement);
  sqlite3_close_v2(connection);
  return elapsed;
}

// Bytes of the b-trees of the node tables and of the edge tables.
std::pair<double, double> table_bytes(const std::string& path) {
  sqlite3* connection = nullptr;
  sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* statement = nullptr;
  double node_bytes = 0, edge_bytes = 0;
  if (sqlite3_prepare_v2(connection, "SELECT name, sum(pgsize) FROM dbstat GROUP BY name", -1, &statement,
                         nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      const double bytes = sqlite3_column_double(statement, 1);
      if (name.rfind("node", 0) == 0) node_bytes += bytes;
      if (name.rfind("edge", 0) == 0) edge_bytes += bytes;
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close_v2(connection);
  return {node_bytes, edge_bytes};
}

int run(uint64_t node_count, const std::filesystem::path& directory, int rounds) {
  // The process id in the names keeps concurrent runs in one directory from sharing files. Both
  // files are removed before and after the run.
  const std::string store_path = (directory / ("bench_store_" + std::to_string(getpid()) + ".db")).string();
  const std::string floor_path =
      (directory / ("bench_store_floor_" + std::to_string(getpid()) + ".db")).string();
  std::filesystem::remove(store_path);
  std::filesystem::remove(floor_path);

  auto start = Clock::now();
  const CodeGraph graph = synthetic_graph(node_count);
  std::printf("graph: %zu nodes, %zu edges, built in %.2f s\n", graph.nodes().size(), graph.edges().size(),
              seconds_since(start));

  // The machine may be busy with other work: write_graph and its floor alternate, and the fastest
  // of each is kept. CPU time is shown beside wall time because it is far less noisy.
  Timing write_time{1e300, 1e300}, floor_time{1e300, 1e300};
  // Encoding happens once, outside the rounds, so the floor times only the SQLite inserts.
  const std::vector<Batch> batches = inserts_of(graph);
  for (int round = 0; round < rounds; ++round) {
    // Each round writes into an empty database. The inner scope closes the store, releasing its
    // exclusive lock, before the floor runs.
    std::filesystem::remove(store_path);
    {
      GraphStore store = checked(GraphStore::open(store_path));
      // Opening the store is excluded; only write_graph itself is timed.
      const Timing start = now();
      checked(store.write_graph(graph.nodes(), graph.edges()));
      write_time = fastest(write_time, since(start));
    }
    std::filesystem::remove(floor_path);
    floor_time = fastest(floor_time, floor_seconds(floor_path, batches));
  }
  std::printf("write_graph        %8.2f s wall %8.2f s cpu\n", write_time.wall, write_time.cpu);
  std::printf("floor (bare)       %8.2f s wall %8.2f s cpu\n", floor_time.wall, floor_time.cpu);
  std::printf("write_graph/floor  %8.2f wall %11.2f cpu\n", write_time.wall / floor_time.wall,
              write_time.cpu / floor_time.cpu);

  {
    // Reads what the last round wrote.
    GraphStore store = checked(GraphStore::open(store_path));
    start = Clock::now();
    const std::vector<Node> nodes = checked(store.all_nodes());
    const double all_nodes_seconds = seconds_since(start);
    std::printf("all_nodes          %8.2f s, %.0f nodes/s\n", all_nodes_seconds,
                static_cast<double>(nodes.size()) / all_nodes_seconds);

    constexpr int kLookups = 100000;
    Random random{11};
    size_t found = 0;
    start = Clock::now();
    // Ids drawn in 1..node_count match the ids the synthetic edges use. Each such node is the
    // source of three edges, so edges_from should average about 3.
    for (int i = 0; i < kLookups; ++i)
      found += checked(store.get_node(random.next() % node_count + 1)).has_value();
    const double get_node_seconds = seconds_since(start);
    size_t edge_total = 0;
    start = Clock::now();
    for (int i = 0; i < kLookups; ++i)
      edge_total += checked(store.edges_from(random.next() % node_count + 1)).size();
    const double edges_from_seconds = seconds_since(start);
    std::printf("get_node           %8.2f us (%zu found)\n", get_node_seconds * 1e6 / kLookups, found);
    std::printf("edges_from         %8.2f us (%.2f edges each)\n", edges_from_seconds * 1e6 / kLookups,
                static_cast<double>(edge_total) / kLookups);
  }

  const auto [node_bytes, edge_bytes] = table_bytes(store_path);
  std::printf("file               %8.1f MB\n",
              static_cast<double>(std::filesystem::file_size(store_path)) / 1e6);
  std::printf("bytes per node     %8.1f (nodes, node_by_id, nodes_by_label, nodes_by_file)\n",
              node_bytes / static_cast<double>(graph.nodes().size()));
  std::printf("bytes per edge     %8.1f (edges, edges_by_source, edges_by_target)\n",
              edge_bytes / static_cast<double>(graph.edges().size()));
  std::filesystem::remove(store_path);
  std::filesystem::remove(floor_path);
  return 0;
}

}  // namespace
}  // namespace veltra

// Defaults are 1,000,000 nodes, /tmp and 3 rounds. std::stoull and std::stoi throw on text that is
// not a number.
int main(int argc, char** argv) {
  const uint64_t node_count = argc > 1 ? std::stoull(argv[1]) : 1000000;
  const std::filesystem::path directory = argc > 2 ? argv[2] : "/tmp";
  const int rounds = argc > 3 ? std::stoi(argv[3]) : 3;
  return veltra::run(node_count, directory, rounds);
}
