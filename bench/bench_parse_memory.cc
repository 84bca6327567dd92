// The memory one parse holds at its peak, for every file of the corpora, against the per-file parse
// memory budget: prints the largest peak, the file that needs it, and the budget as a multiple of it.
// Files are extracted one after another on the calling thread, so each peak is that file's alone.
//
// Usage: bench_parse_memory CORPUS_DIR...
//   (corpora from bench/make_corpora.sh; default /tmp/veltra-corpora/py /tmp/veltra-corpora/ts)
#include <cstdio>
#include <string>
#include <vector>

#include "common/worker_pool.h"
#include "extract/discovery.h"
#include "extract/extractor.h"
#include "extract/parse_memory.h"

int main(int argc, char** argv) {
  std::vector<std::string> corpora;
  for (int index = 1; index < argc; ++index) corpora.emplace_back(argv[index]);
  if (corpora.empty()) corpora = {"/tmp/veltra-corpora/py", "/tmp/veltra-corpora/ts"};

  constexpr double kMiB = 1024.0 * 1024.0;
  int64_t largest_peak = 0;
  std::string largest_file;
  size_t files_parsed = 0;
  for (const std::string& corpus : corpora) {
    auto files = veltra::discover_files(corpus, false);
    if (!files) {
      std::fprintf(stderr, "%s: %s\n", corpus.c_str(), files.error().display().c_str());
      return 1;
    }
    for (const veltra::DiscoveredFile& file : *files) {
      const int64_t before = veltra::thread_parse_live_bytes();
      veltra::reset_thread_parse_peak();
      if (!veltra::extract_file(file, "bench").ok()) continue;
      ++files_parsed;
      const int64_t peak = veltra::thread_parse_peak_bytes() - before;
      if (peak > largest_peak) {
        largest_peak = peak;
        largest_file = file.path;
      }
    }
  }
  const double budget = static_cast<double>(veltra::kParseMemoryBudgetBytes);
  std::printf("files parsed            %zu\n", files_parsed);
  std::printf("largest parse peak      %.1f MiB (%s)\n", static_cast<double>(largest_peak) / kMiB,
              largest_file.c_str());
  std::printf("budget per parse        %.0f MiB = %.1f x the largest peak\n", budget / kMiB,
              largest_peak > 0 ? budget / static_cast<double>(largest_peak) : 0.0);
  std::printf("worst case (%zu workers) %.0f MiB\n", veltra::online_cpu_count(),
              budget * static_cast<double>(veltra::online_cpu_count()) / kMiB);
  return 0;
}
