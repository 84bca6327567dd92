// Extraction against bare parsing: every file of each corpus is extracted on a pool of worker
// threads, and separately only read and parsed by the same threads. The ratio is the cost of the
// walk, the UTF-8 check and the records on top of the parse.
//
// Usage: bench_extract [--threads N] [--rounds N] CORPUS_DIR...
//   (corpora from bench/make_corpora.sh; default /tmp/veltra-corpora/py /tmp/veltra-corpora/ts)
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "extract/discovery.h"
#include "extract/extractor.h"
#include "extract/language_profile.h"

namespace {

using veltra::DiscoveredFile;

struct ParserDeleter {
  void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
struct TreeDeleter {
  void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};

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

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Timing {
  double wall = 1e300;  // seconds from the first thread's start to the last one's end
  double cpu = 1e300;   // CPU seconds of all worker threads: steadier than wall time on a shared machine
};

// Runs task(i) for every file index on `threads` threads pulling from one counter.
Timing run_pool(size_t file_count, unsigned threads, const std::function<uint64_t(size_t)>& task,
                uint64_t* checksum) {
  std::atomic<size_t> next{0};
  std::atomic<uint64_t> sum{0};
  std::vector<double> cpu(threads, 0.0);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      const double cpu_start = thread_cpu_seconds();
      uint64_t local = 0;
      for (size_t i; (i = next.fetch_add(1)) < file_count;) local += task(i);
      sum += local;
      cpu[t] = thread_cpu_seconds() - cpu_start;
    });
  }
  for (auto& thread : pool) thread.join();
  *checksum = sum;
  Timing timing;
  timing.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  timing.cpu = 0.0;
  for (const double seconds : cpu) timing.cpu += seconds;
  return timing;
}

void keep_best(Timing* best, const Timing& run) {
  best->wall = std::min(best->wall, run.wall);
  best->cpu = std::min(best->cpu, run.cpu);
}

uint64_t bare_parse(const DiscoveredFile& file) {
  thread_local std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
  const std::string source = read_whole(file.os_path);
  ts_parser_set_language(parser.get(), veltra::profile_for(file.language).grammar());
  std::unique_ptr<TSTree, TreeDeleter> tree(
      ts_parser_parse_string(parser.get(), nullptr, source.data(), static_cast<uint32_t>(source.size())));
  return tree ? ts_node_child_count(ts_tree_root_node(tree.get())) : 0;
}

uint64_t extraction(const DiscoveredFile& file) {
  const auto result = veltra::extract_file(file, "bench");
  if (!result.ok()) return 0;
  return result->definitions.size() + result->calls.size() + result->imports.size() +
         result->route_candidates.size();
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  int rounds = 3;
  std::vector<std::string> corpora;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--threads" && i + 1 < argc) {
      threads = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else {
      corpora.push_back(arg);
    }
  }
  if (corpora.empty()) corpora = {"/tmp/veltra-corpora/py", "/tmp/veltra-corpora/ts"};

  for (const std::string& corpus : corpora) {
    auto discovered = veltra::discover_files(corpus, false);
    if (!discovered.ok()) {
      std::fprintf(stderr, "%s: %s\n", corpus.c_str(), discovered.error().display().c_str());
      return 1;
    }
    // A file that fails extraction (a corpus may hold a few that are not UTF-8) is left out of both
    // measurements.
    std::vector<DiscoveredFile> files;
    size_t left_out = 0;
    uint64_t bytes = 0;
    for (auto& file : *discovered) {
      const auto result = veltra::extract_file(file, "bench");
      if (!result.ok()) {
        std::fprintf(stderr, "left out %s: %s\n", file.path.c_str(), result.error().display().c_str());
        ++left_out;
        continue;
      }
      bytes += read_whole(file.os_path).size();
      files.push_back(std::move(file));
    }

    // Rounds alternate the two measurements; the best of each is reported, as the machine is shared.
    Timing parse;
    Timing extract;
    uint64_t records = 0;
    uint64_t parse_sum = 0;
    const auto parse_task = [&](size_t i) { return bare_parse(files[i]); };
    const auto extract_task = [&](size_t i) { return extraction(files[i]); };
    for (int round = 0; round < rounds; ++round) {
      keep_best(&parse, run_pool(files.size(), threads, parse_task, &parse_sum));
      keep_best(&extract, run_pool(files.size(), threads, extract_task, &records));
    }
    std::printf("%s: %zu files (%zu left out), %.1f MB, %u threads, best of %d rounds\n", corpus.c_str(),
                files.size(), left_out, static_cast<double>(bytes) / 1e6, threads, rounds);
    std::printf("                    wall s    cpu s\n");
    std::printf("  read + parse    %8.3f %8.3f\n", parse.wall, parse.cpu);
    std::printf("  extract_file    %8.3f %8.3f   (%llu records)\n", extract.wall, extract.cpu,
                static_cast<unsigned long long>(records));
    std::printf("  ratio           %8.3f %8.3f\n", extract.wall / parse.wall, extract.cpu / parse.cpu);
  }
  return 0;
}
