// Clocks of the benchmarks: CPU seconds (user + system of the whole process, every thread) beside
// wall seconds, and the process's peak resident memory.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <string>

namespace bench {

using Clock = std::chrono::steady_clock;

struct Mark {
  Clock::time_point wall;
  double cpu;  // user + system seconds of the whole process, every thread
};

inline Mark mark() {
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

inline Span since(const Mark& start) {
  const Mark end = mark();
  return {std::chrono::duration<double>(end.wall - start.wall).count(), end.cpu - start.cpu};
}

inline double peak_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

}  // namespace bench
