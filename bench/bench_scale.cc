// Scale benchmark: the cost of an index against the bare parse of the same files, and of queries
// against a bare scan-and-decode of what they read. Each command prints one JSON object; run each in
// a fresh process so that its peak memory is its own (bench/bench_scale.py does, and prints ratios).
//
//   bench_scale parse DIR [THREADS]   read and parse every discovered file with tree-sitter on THREADS
//                                     (default 2) threads: CPU and wall seconds
//   bench_scale index DIR [DB]        the index run into DB (default: a file in a new folder under
//                                     /tmp, removed afterwards): CPU and wall time before its write
//                                     phase (discovery, extraction, resolution, enrichment) and of
//                                     the write; peak memory, database size
//   bench_scale query DB [QN]         queries on an indexed database, each beside its floor (see
//                                     bench_query below); QN: where trace_fan starts (default: the
//                                     Method with the most edges)
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <tree_sitter/api.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/path_text.h"
#include "common/run_control.h"
#include "extract/discovery.h"
#include "extract/language_profile.h"
#include "index/index_pipeline.h"
#include "query/architecture.h"
#include "query/graph_reads.h"
#include "query/node_search.h"
#include "query/projects.h"
#include "query/traversal.h"
#include "store/codec.h"

namespace {

using veltra::DiscoveredFile;
using Clock = std::chrono::steady_clock;

struct Mark {
  Clock::time_point wall;
  double cpu;  // user + system seconds of the whole process, every thread
};

Mark mark() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return {Clock::now(), seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

struct Span {
  double wall;
  double cpu;
};

Span since(const Mark& start) {
  const Mark end = mark();
  return {std::chrono::duration<double>(end.wall - start.wall).count(), end.cpu - start.cpu};
}

double peak_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

std::string read_whole(const std::string& path) {
  std::string content;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return content;
  char buffer[1 << 16];
  ssize_t count;
  while ((count = ::read(fd, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<size_t>(count));
  ::close(fd);
  return content;
}

std::vector<DiscoveredFile> discover_or_exit(const std::string& dir) {
  auto discovered = veltra::discover_files(dir, false);
  if (!discovered.ok()) {
    std::fprintf(stderr, "%s: %s\n", dir.c_str(), discovered.error().display().c_str());
    std::exit(1);
  }
  return std::move(discovered).value();
}

int bench_parse(const std::string& dir, unsigned threads) {
  const std::vector<DiscoveredFile> files = discover_or_exit(dir);
  std::atomic<size_t> next{0};
  std::atomic<uint64_t> bytes{0}, roots{0};
  const Mark start = mark();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      TSParser* parser = ts_parser_new();
      for (size_t i; (i = next.fetch_add(1)) < files.size();) {
        const std::string source = read_whole(files[i].os_path);
        ts_parser_set_language(parser, veltra::profile_for(files[i].language).grammar());
        TSTree* tree =
            ts_parser_parse_string(parser, nullptr, source.data(), static_cast<uint32_t>(source.size()));
        if (tree) roots += ts_node_child_count(ts_tree_root_node(tree));
        ts_tree_delete(tree);
        bytes += source.size();
      }
      ts_parser_delete(parser);
    });
  }
  for (std::thread& thread : pool) thread.join();
  const Span parse = since(start);
  std::printf(
      "{\"files\":%zu,\"bytes\":%llu,\"threads\":%u,\"cpu_s\":%.3f,\"wall_s\":%.3f,\"peak_mib\":%.1f}\n",
      files.size(), static_cast<unsigned long long>(bytes.load()), threads, parse.cpu, parse.wall,
      peak_mib());
  return 0;
}

// An index with no extraction of an earlier run reused. The parent commit the write is compared with
// may predate that reuse, and its run then takes no flag: the first overload exists only where the
// flag does.
template <class Pipeline = veltra::IndexPipeline>
auto index_from_scratch(const std::string& dir, const std::string& db_path, veltra::RunControl& control, int)
    -> decltype(Pipeline::run(dir, db_path, false, &control, false)) {
  return Pipeline::run(dir, db_path, false, &control, /*reuse_extractions=*/false);
}
template <class Pipeline = veltra::IndexPipeline>
auto index_from_scratch(const std::string& dir, const std::string& db_path, veltra::RunControl& control,
                        long) {
  return Pipeline::run(dir, db_path, false, &control);
}

// The index as index_repository runs it, from scratch (no extraction of an earlier run reused). A
// watcher thread notes the process's CPU time when the
// run enters its write phase (polling every millisecond), which splits the run into the graph
// building and the store write.
int bench_index(const std::string& dir, std::string db_path) {
  std::string made_dir;
  if (db_path.empty()) {
    char pattern[] = "/tmp/veltra-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    made_dir = pattern;
    db_path = made_dir + "/" + veltra::project_name_from_path(dir) + ".db";
  }
  veltra::RunControl control;
  std::atomic<bool> finished{false};
  std::optional<Mark> write_start;
  const Mark start = mark();
  std::thread watcher([&] {
    while (!finished.load() && !write_start) {
      for (const veltra::RunProgress& report : control.take_progress()) {
        if (report.phase == veltra::RunPhase::Write && !write_start) write_start = mark();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  auto result = index_from_scratch(dir, db_path, control, 0);
  const Span whole = since(start);
  finished = true;
  watcher.join();
  if (!result.ok()) {
    std::fprintf(stderr, "%s\n", result.error().display().c_str());
    return 1;
  }
  if (!write_start) {
    std::fprintf(stderr, "the run never reported its write phase\n");
    return 1;
  }
  const Span build = {std::chrono::duration<double>(write_start->wall - start.wall).count(),
                      write_start->cpu - start.cpu};
  const Span store = since(*write_start);
  struct stat status {};
  stat(db_path.c_str(), &status);
  uint64_t similar = 0;
  if (sqlite3* db = nullptr;
      sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM edges WHERE key LIKE '%:SIMILAR_TO'", -1, &count, nullptr);
    if (count != nullptr && sqlite3_step(count) == SQLITE_ROW) similar = sqlite3_column_int64(count, 0);
    sqlite3_finalize(count);
    sqlite3_close_v2(db);
  }
  std::printf(
      "{\"nodes\":%llu,\"edges\":%llu,\"similar_edges\":%llu,\"build_cpu_s\":%.3f,\"build_wall_s\":%.3f,"
      "\"store_cpu_s\":%.3f,\"store_wall_s\":%.3f,\"index_cpu_s\":%.3f,\"index_wall_s\":%.3f,"
      "\"peak_mib\":%.1f,\"db_bytes\":%lld}\n",
      static_cast<unsigned long long>(result->node_count),
      static_cast<unsigned long long>(result->edge_count), static_cast<unsigned long long>(similar),
      build.cpu, build.wall, store.cpu, store.wall, whole.cpu, whole.wall, peak_mib(),
      static_cast<long long>(status.st_size));
  if (!made_dir.empty()) std::filesystem::remove_all(made_dir);
  return 0;
}

}  // namespace

int bench_query(const std::string& db_path, const std::string& start_qn);

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "parse") {
    return bench_parse(args[1], args.size() > 2 ? static_cast<unsigned>(std::atoi(args[2].c_str())) : 2);
  }
  if (args.size() >= 2 && args[0] == "index") return bench_index(args[1], args.size() > 2 ? args[2] : "");
  if (args.size() >= 2 && args[0] == "query") return bench_query(args[1], args.size() > 2 ? args[2] : "");
  std::fprintf(stderr, "usage: bench_scale parse DIR [THREADS] | index DIR [DB] | query DB [QN]\n");
  return 2;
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

  veltra::GraphStore* store = nullptr;
  uint64_t nodes = 0, lists = 0, edges = 0;

 private:
  veltra::Result<std::vector<veltra::Edge>> counted(veltra::Result<std::vector<veltra::Edge>> listed) {
    ++lists;
    if (listed.ok()) edges += listed->size();
    return listed;
  }
};

// Floors: get_architecture and get_graph_schema against a scan-and-decode of nodes and edges; the
// degree search (every node examined) against a scan-and-decode of nodes and both adjacency tables;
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
  const double adjacency_floor = best_cpu(3, [&] {
    scan_values(db, "nodes", [&](std::string_view bytes) { sink += veltra::decode_node(bytes).ok(); });
    for (const char* table : {"edges_by_source", "edges_by_target"}) {
      scan_values(db, table, [&](std::string_view bytes) { sink += veltra::decode_text_list(bytes).ok(); });
    }
  });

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

  double architecture = 0, schema = 0, search = 0, trace = 0;
  size_t found = 0;
  std::vector<veltra::FanEntry> fan;
  CountedReads search_reads, trace_reads;
  {
    // The store holds its lock while it is open: the raw connection reads again once it is closed.
    auto store = veltra::GraphStore::open(db_path);
    if (!store.ok()) return 1;
    architecture = best_cpu(3, [&] { sink += veltra::get_architecture(*store, "p").ok(); });
    schema = best_cpu(3, [&] { sink += veltra::get_graph_schema(*store).ok(); });
    veltra::SearchParams params;
    params.max_degree = 1'000'000'000;
    params.limit = UINT32_MAX;
    search_reads.store = &*store;
    search = best_cpu(1, [&] { found = veltra::search_nodes(search_reads, params)->size(); });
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
      "\"degree_search_edges\":%llu,\"trace_start\":\"%s\",\"trace_reached\":%zu,\"trace_nodes_read\":%llu,"
      "\"trace_lists\":%llu,\"trace_edges\":%llu,\"trace_s\":%.4f,\"trace_floor_s\":%.4f,"
      "\"trace_lookup_floor_s\":%.4f,\"sink\":%llu}\n",
      nodes_edges_floor, architecture, schema, adjacency_floor, search, found,
      static_cast<unsigned long long>(search_reads.lists),
      static_cast<unsigned long long>(search_reads.edges), start.c_str(), fan.size(),
      static_cast<unsigned long long>(trace_reads.nodes), static_cast<unsigned long long>(trace_reads.lists),
      static_cast<unsigned long long>(trace_reads.edges), trace, trace_floor, trace_lookup_floor,
      static_cast<unsigned long long>(sink));
  return 0;
}
