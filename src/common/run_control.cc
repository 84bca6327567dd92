/*
 * Tracks the phases and progress of an index run under one mutex, with the done count kept in an
 * atomic. begin_phase queues the final state of the phase being left and the start of the new one.
 * take_progress drains that queue, drops reports that repeat the one before them, and appends the
 * live state of the current phase.
 */
#include "common/run_control.h"

#include <utility>

namespace veltra {

std::string_view run_phase_name(RunPhase phase) {
  switch (phase) {
    case RunPhase::Discover:
      return "discover";
    case RunPhase::Parse:
      return "parse";
    case RunPhase::Resolve:
      return "resolve";
    case RunPhase::Enrich:
      return "enrich";
    case RunPhase::Write:
      return "write";
  }
  // Fallback for a value outside the enumerators.
  return "discover";
}

void RunControl::begin_phase(RunPhase phase, uint64_t total) {
  const std::lock_guard lock(mutex_);
  if (started_) {
    // The phase being left records its closing count before current_ is replaced, so its final
    // done count is not lost.
    pending_.push_back(RunProgress{current_.phase, done_.load(std::memory_order_relaxed), current_.total});
  }
  started_ = true;
  current_ = RunProgress{phase, 0, total};
  done_.store(0, std::memory_order_relaxed);
  pending_.push_back(current_);
}

void RunControl::note_failed_file(std::string rel_path) {
  const std::lock_guard lock(mutex_);
  failed_file_ = std::move(rel_path);
}

std::vector<RunProgress> RunControl::take_progress() {
  const std::lock_guard lock(mutex_);
  std::vector<RunProgress> reports;
  for (const RunProgress& report : std::exchange(pending_, {})) {
    // A phase left without a change since its start was last taken says nothing new.
    const RunProgress& previous = reports.empty() ? last_taken_ : reports.back();
    // A repeat of the first report is dropped only once something has been taken. On the first
    // take, last_taken_ still holds its default value and must not hide a real report.
    if (report.phase == previous.phase && report.done == previous.done && report.total == previous.total &&
        (!reports.empty() || taken_any_)) {
      continue;
    }
    reports.push_back(report);
  }
  if (started_) {
    RunProgress now = current_;
    now.done = done_.load(std::memory_order_relaxed);
    // The start of the current phase may have just been taken with the same count.
    if (reports.empty() || reports.back().phase != now.phase || reports.back().done != now.done)
      reports.push_back(now);
  }
  if (!reports.empty()) {
    last_taken_ = reports.back();
    taken_any_ = true;
  }
  return reports;
}

std::optional<std::string> RunControl::failed_file() const {
  const std::lock_guard lock(mutex_);
  return failed_file_;
}

CoreError cancelled_error() { return CoreError::walk("Index cancelled"); }

}  // namespace veltra
