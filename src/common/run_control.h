// RunControl: how a long engine run (an index) is watched and stopped from another thread.
//
// The run's own threads report which phase they are in and how far it has got, and ask
// keep_going() often (every file, every few thousand rows, every pass); they never wait on the
// watcher. The watcher (the thread that started the run) reads the reports whenever it likes and
// may stop() the run at any time; the run then ends at its next check with cancelled_error(),
// having kept nothing it wrote.
//
// Every member is safe to call from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/core_error.h"

namespace veltra {

enum class RunPhase : uint8_t { Discover, Parse, Resolve, Enrich, Write };

// "discover", "parse", "resolve", "enrich", "write".
std::string_view run_phase_name(RunPhase phase);

// One progress report: `done` of `total` units of `phase` (files for Parse, passes for Enrich,
// 0 of 0 otherwise).
struct RunProgress {
  RunPhase phase = RunPhase::Discover;
  uint64_t done = 0;
  uint64_t total = 0;
};

class RunControl {
 public:
  // Run side ---------------------------------------------------------------------------------
  bool keep_going() const { return !stopped_.load(std::memory_order_relaxed); }
  // Enters `phase` with `total` units, none done yet. A phase that was under way is recorded as
  // finished with its last count.
  void begin_phase(RunPhase phase, uint64_t total);
  void advance(uint64_t units = 1) { done_.fetch_add(units, std::memory_order_relaxed); }
  // The repository-relative path of the file whose failure ends the run.
  void note_failed_file(std::string rel_path);

  // Watcher side -----------------------------------------------------------------------------
  void stop() { stopped_.store(true, std::memory_order_relaxed); }
  bool stopped() const { return !keep_going(); }
  // The reports not yet taken, in order: for every phase entered since the last call, its start
  // (0 done) and, once it has been left, its final count; then the current phase's count now.
  std::vector<RunProgress> take_progress();
  std::optional<std::string> failed_file() const;

 private:
  mutable std::mutex mutex_;
  std::atomic<bool> stopped_{false};
  std::atomic<uint64_t> done_{0};
  RunProgress current_;  // done is kept in done_
  bool started_ = false;
  std::vector<RunProgress> pending_;
  RunProgress last_taken_;
  bool taken_any_ = false;
  std::optional<std::string> failed_file_;
};

// The error a stopped run ends with.
CoreError cancelled_error();

}  // namespace veltra
