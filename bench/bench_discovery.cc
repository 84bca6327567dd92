// Discovery of a large tree against git's own listing of the same tree.
//
//   bench_discovery [TREE] [ROUNDS]      (defaults: /tmp/veltra-corpora/discovery, 7)
//
// TREE should be a git work tree with nothing committed (bench/make_corpora.sh builds
// one), so that `git ls-files --others --exclude-standard` walks it all with the same ignore
// files. Each side runs once to warm the caches, then ROUNDS times; the median times count.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "extract/discovery.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU seconds (user + system) used so far by this process, or by its waited-for children.
double cpu_seconds(int who) {
  struct rusage usage;
  ::getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs git's listing and returns the number of paths it printed, or -1 on failure.
long git_listing(const std::string& tree) {
  const std::string command = "git -C '" + tree + "' ls-files --others --exclude-standard -z";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  long paths = 0;
  char buffer[1 << 16];
  size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    paths += std::count(buffer, buffer + count, '\0');
  return ::pclose(pipe) == 0 ? paths : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string tree = argc > 1 ? argv[1] : "/tmp/veltra-corpora/discovery";
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

  size_t files = 0;
  long git_paths = 0;
  std::vector<double> ours, git, our_cpu, git_cpu;
  for (int round = -1; round < rounds; ++round) {
    double cpu_start = cpu_seconds(RUSAGE_SELF);
    Clock::time_point start = Clock::now();
    veltra::Result<std::vector<veltra::DiscoveredFile>> found = veltra::discover_files(tree, false);
    const double our_time = seconds_since(start);
    const double our_cpu_time = cpu_seconds(RUSAGE_SELF) - cpu_start;
    if (!found) {
      std::fprintf(stderr, "discovery failed: %s\n", found.error().display().c_str());
      return 1;
    }
    files = found->size();
    cpu_start = cpu_seconds(RUSAGE_CHILDREN);
    start = Clock::now();
    git_paths = git_listing(tree);
    const double git_time = seconds_since(start);
    const double git_cpu_time = cpu_seconds(RUSAGE_CHILDREN) - cpu_start;
    if (git_paths < 0) {
      std::fprintf(stderr, "git ls-files failed in %s\n", tree.c_str());
      return 1;
    }
    if (round >= 0) {
      ours.push_back(our_time);
      git.push_back(git_time);
      our_cpu.push_back(our_cpu_time);
      git_cpu.push_back(git_cpu_time);
    }
  }
  const double our_median = median(ours), git_median = median(git);
  std::printf("tree: %s (%d rounds, medians)\n", tree.c_str(), rounds);
  std::printf("discover_files: %zu source files in %.1f ms, %.0f files/s\n", files, our_median * 1e3,
              files / our_median);
  std::printf("git ls-files:   %ld paths in %.1f ms, %.0f paths/s\n", git_paths, git_median * 1e3,
              git_paths / git_median);
  std::printf("wall-time ratio discover_files / git: %.2f\n", our_median / git_median);
  std::printf("cpu-time ratio discover_files / git: %.2f (%.1f ms / %.1f ms)\n",
              median(our_cpu) / median(git_cpu), median(our_cpu) * 1e3, median(git_cpu) * 1e3);
  return 0;
}
