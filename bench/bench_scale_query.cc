// Scale benchmark of the queries: each query on an indexed database beside a bare scan-and-decode
// of what it reads. Prints one JSON object (bench/bench_scale.py prints the ratios).
//
//   bench_scale_query DB [QN]   QN: where trace_fan starts (default: the Method with the most edges)
//   bench_scale_query --degree-only DB   only the degree search (best of 3) and its floor
//   bench_scale_query --relationship-only DB   only the relationship search (best of 3) and its floors
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_clock.h"
#include "query/architecture.h"
#include "query/graph_reads.h"
#include "query/node_search.h"
#include "query/projects.h"
#include "query/traversal.h"
#include "store/codec.h"

using bench::Mark;
using bench::mark;
using bench::since;

int bench_query(const std::string& db_path, const std::string& start_qn);
int bench_degree(const std::string& db_path);
int bench_relationship(const std::string& db_path);

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--degree-only") == 0) return bench_degree(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--relationship-only") == 0) return bench_relationship(argv[2]);
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: bench_scale_query DB [QN] | bench_scale_query --degree-only DB | "
                 "bench_scale_query --relationship-only DB\n");
    return 2;
  }
  return bench_query(argv[1], argc > 2 ? argv[2] : "");
}

namespace {

// Best CPU seconds of `runs` calls of `work`.
template <class Work>
double best_cpu(int runs, Work&& work) {
  double best = 1e300;
  for (int run = 0; run < runs; ++run) {
    const Mark start = mark();
    work();
    best = std::min(best, since(start).cpu);
  }
  return best;
}

// Calls `use` with every value of `table` (raw SQLite, in key order).
template <class Use>
void scan_values(sqlite3* db, const char* table, Use&& use) {
  const std::string sql = std::string("SELECT value FROM ") + table + " ORDER BY key";
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
  while (sqlite3_step(statement) == SQLITE_ROW) {
    use(std::string_view(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                         static_cast<size_t>(sqlite3_column_bytes(statement, 0))));
  }
  sqlite3_finalize(statement);
}

// Point lookups in one table through one prepared statement, as the store makes them.
class ValueLookup {
 public:
  ValueLookup(sqlite3* db, const char* table) {
    const std::string sql = std::string("SELECT value FROM ") + table + " WHERE key = ?1";
    sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr);
  }
  ~ValueLookup() { sqlite3_finalize(statement_); }
  ValueLookup(const ValueLookup&) = delete;
  ValueLookup& operator=(const ValueLookup&) = delete;

  // Calls `use` with the value under `key`; false when there is none.
  template <class Use>
  bool find(const std::string& key, Use&& use) {
    sqlite3_bind_text(statement_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    const bool found = sqlite3_step(statement_) == SQLITE_ROW;
    if (found) {
      use(std::string_view(static_cast<const char*>(sqlite3_column_blob(statement_, 0)),
                           static_cast<size_t>(sqlite3_column_bytes(statement_, 0))));
    }
    sqlite3_reset(statement_);
    return found;
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace

// The store's reads, counted: lists read, edges they held (each one decoded), nodes read by id or
// name.
class CountedReads final : public veltra::GraphReads {
 public:
  veltra::Result<std::optional<veltra::Node>> node(uint64_t id) override {
    ++nodes;
    return store->get_node(id);
  }
  veltra::Result<std::optional<veltra::Node>> node_by_qualified_name(std::string_view name) override {
    ++nodes;
    return store->get_node_by_qualified_name(name);
  }
  veltra::Result<std::vector<veltra::Node>> all_nodes() override { return store->all_nodes(); }
  veltra::Result<std::vector<veltra::Edge>> edges_from(uint64_t id) override {
    return counted(store->edges_from(id));
  }
  veltra::Result<std::vector<veltra::Edge>> edges_to(uint64_t id) override {
    return counted(store->edges_to(id));
  }
  veltra::Result<std::vector<std::string>> edge_keys_from(uint64_t id) override {
    ++lists;
    return store->edge_keys_from(id);
  }
  veltra::Result<std::vector<std::string>> edge_keys_to(uint64_t id) override {
    ++lists;
    return store->edge_keys_to(id);
  }
  veltra::Result<std::vector<veltra::Edge>> edges_named(const std::vector<std::string>& keys) override {
    auto named = store->edges_named(keys);
    if (named.ok()) edges += named->size();
    return named;
  }
  void edge_keys_from_each(std::span<const uint64_t> ids, const ListedKeysVisit& visit) override {
    store->edge_keys_from_each(ids, [&](size_t position, veltra::Result<std::vector<std::string>>&& keys) {
      ++lists;
      return visit(position, std::move(keys));
    });
  }
  void edge_keys_to_each(std::span<const uint64_t> ids, const ListedKeysVisit& visit) override {
    store->edge_keys_to_each(ids, [&](size_t position, veltra::Result<std::vector<std::string>>&& keys) {
      ++lists;
      return visit(position, std::move(keys));
    });
  }

  void edge_named_each(std::span<const std::string_view> keys, const NamedEdgeVisit& visit) override {
    store->edge_named_each(keys, [&](size_t position, veltra::Result<std::optional<veltra::Edge>>&& edge) {
      if (edge.ok() && edge->has_value()) ++edges;
      return visit(position, std::move(edge));
    });
  }

  veltra::GraphStore* store = nullptr;
  uint64_t nodes = 0, lists = 0, edges = 0;

 private:
  veltra::Result<std::vector<veltra::Edge>> counted(veltra::Result<std::vector<veltra::Edge>> listed) {
    ++lists;
    if (listed.ok()) edges += listed->size();
    return listed;
  }
};

namespace {

double adjacency_floor_of(sqlite3* db, uint64_t& sink) {
  return best_cpu(3, [&] {
    scan_values(db, "nodes", [&](std::string_view bytes) { sink += veltra::decode_node(bytes).ok(); });
    for (const char* table : {"edges_by_source", "edges_by_target"}) {
      scan_values(db, table, [&](std::string_view bytes) { sink += veltra::decode_text_list(bytes).ok(); });
    }
  });
}

veltra::SearchParams every_node_by_degree() {
  veltra::SearchParams params;
  params.max_degree = 1'000'000'000;
  params.limit = UINT32_MAX;
  return params;
}

veltra::SearchParams every_node_touching_calls() {
  veltra::SearchParams params;
  params.relationship = "CALLS";
  params.limit = UINT32_MAX;
  return params;
}

double edges_floor_of(sqlite3* db, uint64_t& sink) {
  return best_cpu(3, [&] {
    scan_values(db, "edges", [&](std::string_view bytes) { sink += veltra::decode_edge(bytes).ok(); });
  });
}

// One search, best of 3, with what its last run found and read.
struct TimedSearch {
  double seconds = 0;
  size_t found = 0;
  unsigned long long lists = 0, edges = 0;
};

TimedSearch time_search(veltra::GraphStore& store, const veltra::SearchParams& params) {
  CountedReads reads;
  reads.store = &store;
  TimedSearch timed;
  timed.seconds = best_cpu(3, [&] {
    reads.lists = reads.edges = 0;
    timed.found = veltra::search_nodes(reads, params)->size();
  });
  timed.lists = reads.lists;
  timed.edges = reads.edges;
  return timed;
}

}  // namespace

// The degree search alone beside its floor, both best of 3.
int bench_degree(const std::string& db_path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
  uint64_t sink = 0;
  const double adjacency_floor = adjacency_floor_of(db, sink);
  sqlite3_close_v2(db);
  auto store = veltra::GraphStore::open(db_path);
  if (!store.ok()) return 1;
  const TimedSearch search = time_search(*store, every_node_by_degree());
  std::printf(
      "{\"adjacency_floor_s\":%.3f,\"degree_search_s\":%.3f,\"degree_search_found\":%zu,"
      "\"degree_search_lists\":%llu,\"degree_search_edges\":%llu,\"sink\":%llu}\n",
      adjacency_floor, search.seconds, search.found, search.lists, search.edges,
      static_cast<unsigned long long>(sink));
  return 0;
}

// The relationship search alone beside its floors (the adjacency floor, and the edges floor: a
// scan-and-decode of the edges), all best of 3.
int bench_relationship(const std::string& db_path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
  uint64_t sink = 0;
  const double adjacency_floor = adjacency_floor_of(db, sink);
  const double edges_floor = edges_floor_of(db, sink);
  sqlite3_close_v2(db);
  auto store = veltra::GraphStore::open(db_path);
  if (!store.ok()) return 1;
  const TimedSearch search = time_search(*store, every_node_touching_calls());
  std::printf(
      "{\"adjacency_floor_s\":%.3f,\"edges_floor_s\":%.3f,\"relationship_search_s\":%.3f,"
      "\"relationship_search_found\":%zu,\"relationship_search_lists\":%llu,"
      "\"relationship_search_edges\":%llu,\"sink\":%llu}\n",
      adjacency_floor, edges_floor, search.seconds, search.found, search.lists, search.edges,
      static_cast<unsigned long long>(sink));
  return 0;
}

// Floors: get_architecture and get_graph_schema against a scan-and-decode of nodes and edges; the
// degree search (every node examined) against a scan-and-decode of nodes and both adjacency tables;
// the relationship search (every node examined for CALLS) against the same, and beside it against
// the same plus a scan-and-decode of the edges (it decodes every edge of the lists it reads);
// trace_fan (depth 3, both directions) from the Method with the most edges against looking up and
// decoding the nodes it returns and the edge lists of the nodes it expands, and beside it against
// the same plus looking up and decoding every edge of those lists (what the walk reads). The search
// and the trace also report the lists and edges they read.
int bench_query(const std::string& db_path, const std::string& start_qn) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
  uint64_t sink = 0;
  const double nodes_edges_floor = best_cpu(3, [&] {
    scan_values(db, "nodes", [&](std::string_view bytes) { sink += veltra::decode_node(bytes).ok(); });
    scan_values(db, "edges", [&](std::string_view bytes) { sink += veltra::decode_edge(bytes).ok(); });
  });
  const double adjacency_floor = adjacency_floor_of(db, sink);
  const double edges_floor = edges_floor_of(db, sink);

  std::string start = start_qn;
  if (start.empty()) {  // the Method with the most edges, by the lengths of its two lists
    std::unordered_map<std::string, uint64_t> degree;
    for (const char* table : {"edges_by_source", "edges_by_target"}) {
      const std::string sql = std::string("SELECT key, value FROM ") + table;
      sqlite3_stmt* statement = nullptr;
      sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
      while (sqlite3_step(statement) == SQLITE_ROW) {
        uint64_t count = 0;
        std::memcpy(&count, sqlite3_column_blob(statement, 1), sizeof count);
        degree[reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))] += count;
      }
      sqlite3_finalize(statement);
    }
    uint64_t best = 0;
    scan_values(db, "nodes", [&](std::string_view bytes) {
      auto node = veltra::decode_node(bytes);
      if (!node.ok() || node->label != veltra::NodeLabel::Method) return;
      const uint64_t edges = degree[std::to_string(node->id)];
      if (edges > best) best = edges, start = node->qualified_name;
    });
  }

  double architecture = 0, schema = 0, trace = 0;
  TimedSearch search, relationship;
  std::vector<veltra::FanEntry> fan;
  CountedReads trace_reads;
  {
    // The store holds its lock while it is open: the raw connection reads again once it is closed.
    auto store = veltra::GraphStore::open(db_path);
    if (!store.ok()) return 1;
    architecture = best_cpu(3, [&] { sink += veltra::get_architecture(*store, "p").ok(); });
    schema = best_cpu(3, [&] { sink += veltra::get_graph_schema(*store).ok(); });
    search = time_search(*store, every_node_by_degree());
    relationship = time_search(*store, every_node_touching_calls());
    trace_reads.store = &*store;
    trace = best_cpu(1, [&] { fan = *veltra::trace_fan(trace_reads, start, "both", 3); });
  }

  // The trace's floor looks up and decodes the nodes it returns and the edge lists of the nodes it
  // expands; the lookup floor also looks up and decodes every edge those lists name, which is what
  // the walk must do with edges stored apart from their lists.
  ValueLookup nodes(db, "nodes"), by_source(db, "edges_by_source"), by_target(db, "edges_by_target"),
      edges(db, "edges");
  uint64_t nodes_decoded = 0, edges_decoded = 0;
  const auto walk_floor = [&](bool with_edges) {
    nodes_decoded = edges_decoded = 0;
    for (const veltra::FanEntry& entry : fan) {
      nodes.find(entry.node.qualified_name,
                 [&](std::string_view bytes) { nodes_decoded += veltra::decode_node(bytes).ok(); });
      if (entry.depth >= 3) continue;
      for (ValueLookup* lists : {&by_source, &by_target}) {
        lists->find(std::to_string(entry.node.id), [&](std::string_view bytes) {
          auto keys = veltra::decode_text_list(bytes);
          sink += keys.ok();
          if (!keys.ok() || !with_edges) return;
          for (const std::string& key : *keys) {
            edges.find(key, [&](std::string_view edge) { edges_decoded += veltra::decode_edge(edge).ok(); });
          }
        });
      }
    }
  };
  const double trace_floor = best_cpu(1, [&] { walk_floor(false); });
  const double trace_lookup_floor = best_cpu(1, [&] { walk_floor(true); });
  if (nodes_decoded != fan.size() || edges_decoded != trace_reads.edges) {
    std::fprintf(stderr, "the floors decoded %llu nodes and %llu edges, not what the walk read\n",
                 static_cast<unsigned long long>(nodes_decoded),
                 static_cast<unsigned long long>(edges_decoded));
    return 1;
  }
  sink += nodes_decoded + edges_decoded;
  sqlite3_close_v2(db);
  std::printf(
      "{\"nodes_edges_floor_s\":%.3f,\"architecture_s\":%.3f,\"schema_s\":%.3f,\"adjacency_floor_s\":%.3f,"
      "\"degree_search_s\":%.3f,\"degree_search_found\":%zu,\"degree_search_lists\":%llu,"
      "\"degree_search_edges\":%llu,\"edges_floor_s\":%.3f,\"relationship_search_s\":%.3f,"
      "\"relationship_search_found\":%zu,\"relationship_search_lists\":%llu,\"relationship_search_edges\":%"
      "llu,"
      "\"trace_start\":\"%s\",\"trace_reached\":%zu,\"trace_nodes_read\":%llu,"
      "\"trace_lists\":%llu,\"trace_edges\":%llu,\"trace_s\":%.4f,\"trace_floor_s\":%.4f,"
      "\"trace_lookup_floor_s\":%.4f,\"sink\":%llu}\n",
      nodes_edges_floor, architecture, schema, adjacency_floor, search.seconds, search.found, search.lists,
      search.edges, edges_floor, relationship.seconds, relationship.found, relationship.lists,
      relationship.edges, start.c_str(), fan.size(), static_cast<unsigned long long>(trace_reads.nodes),
      static_cast<unsigned long long>(trace_reads.lists), static_cast<unsigned long long>(trace_reads.edges),
      trace, trace_floor, trace_lookup_floor, static_cast<unsigned long long>(sink));
  return 0;
}
