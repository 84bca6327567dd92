// Scale benchmark: the cost of an index against the bare parse of the same files (the queries are
// bench_scale_query's). Each command prints one JSON object; run each in a fresh process so that its
// peak memory is its own (bench/bench_scale.py does, and prints ratios). Only the index's public
// entry is used, so that the file also builds in an older tree (the parent commit of the write).
//
//   bench_scale parse DIR [THREADS]   read and parse every discovered file with tree-sitter on THREADS
//                                     (default 2) threads: CPU and wall seconds
//   bench_scale index DIR [DB]        the index run into DB (default: a file in a new folder under
//                                     /tmp, removed afterwards): CPU and wall time before its write
//                                     phase (discovery, extraction, resolution, enrichment) and of
//                                     the write; peak memory, database size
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

#include "bench_clock.h"
#include "common/path_text.h"
#include "common/run_control.h"
#include "extract/discovery.h"
#include "extract/language_profile.h"
#include "index/index_pipeline.h"

namespace {

using bench::Mark;
using bench::mark;
using bench::peak_mib;
using bench::since;
using bench::Span;
using veltra::DiscoveredFile;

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

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "parse") {
    return bench_parse(args[1], args.size() > 2 ? static_cast<unsigned>(std::atoi(args[2].c_str())) : 2);
  }
  if (args.size() >= 2 && args[0] == "index") return bench_index(args[1], args.size() > 2 ? args[2] : "");
  std::fprintf(stderr, "usage: bench_scale parse DIR [THREADS] | index DIR [DB]\n");
  return 2;
}
