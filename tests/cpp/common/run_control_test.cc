/*
 * Tests RunControl's progress reports, stop flag and failed-file record. It also tests
 * run_while_polling, which runs work on another thread while calling a poll function on the
 * caller's thread at an interval. Per the tests, the poll runs once more after the work ends, and
 * an exception from the work reaches the caller.
 */
#include "common/run_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

#include "common/worker_pool.h"

namespace veltra {
namespace {

// Drains the pending reports into (phase name, done, total) tuples, so a whole sequence compares
// with one EXPECT_EQ.
std::vector<std::tuple<std::string_view, uint64_t, uint64_t>> taken(RunControl& control) {
  std::vector<std::tuple<std::string_view, uint64_t, uint64_t>> reports;
  for (const RunProgress& report : control.take_progress())
    reports.emplace_back(run_phase_name(report.phase), report.done, report.total);
  return reports;
}

TEST(RunControlTest, EveryPhaseStartAndEndIsReportedOnceInOrder) {
  RunControl control;
  EXPECT_TRUE(taken(control).empty());
  control.begin_phase(RunPhase::Discover, 0);
  // A phase begun with a total of 0 shows only its start at the next take.
  EXPECT_EQ(taken(control), (decltype(taken(control)){{"discover", 0, 0}}));
  control.begin_phase(RunPhase::Parse, 3);
  // advance() with no argument counts one item, so advance(2) brings parse to 3 of 3.
  control.advance();
  control.advance(2);
  control.begin_phase(RunPhase::Resolve, 0);
  // Discover's unchanged end says nothing new; parse's start and end both show.
  EXPECT_EQ(taken(control), (decltype(taken(control)){{"parse", 0, 3}, {"parse", 3, 3}, {"resolve", 0, 0}}));
  // The current phase is reported again at every take.
  EXPECT_EQ(taken(control), (decltype(taken(control)){{"resolve", 0, 0}}));
}

TEST(RunControlTest, StopIsSeenByTheRunAndTheFailedFileIsKept) {
  RunControl control;
  EXPECT_TRUE(control.keep_going());
  EXPECT_FALSE(control.failed_file().has_value());
  control.note_failed_file("a/b.py");
  // stop() clears keep_going() but leaves the recorded failed file in place.
  control.stop();
  EXPECT_FALSE(control.keep_going());
  EXPECT_EQ(control.failed_file(), "a/b.py");
  EXPECT_EQ(cancelled_error().display(), "Index cancelled");
}

TEST(RunWhilePollingTest, PollsWhileTheWorkRunsAndOnceAfterIt) {
  std::atomic<bool> release{false};
  std::atomic<int> polls{0};
  std::atomic<int> polls_when_finished{-1};
  std::atomic<bool> work_done{false};
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id worker;
  const Result<void> ran = run_while_polling(
      [&] {
        // The work spins until the third poll releases it, so polling must happen while the work
        // is still running.
        worker = std::this_thread::get_id();
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        work_done = true;
      },
      std::chrono::milliseconds(5),
      [&] {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        // Atomics are used because the work thread and the polling thread share these flags.
        if (++polls == 3) release = true;
        // Records the poll count at the first poll that sees the work finished. If it equals the
        // final count, exactly one poll followed the work's end.
        if (work_done && polls_when_finished < 0) polls_when_finished = polls.load();
      });
  ASSERT_TRUE(ran.ok());
  EXPECT_NE(worker, caller);
  EXPECT_GE(polls.load(), 3);
  EXPECT_EQ(polls_when_finished.load(), polls.load());  // the last poll saw the work done
}

TEST(RunWhilePollingTest, AnExceptionOfTheWorkReachesTheCaller) {
  int polls = 0;
  EXPECT_THROW((void)run_while_polling([] { throw std::runtime_error("broken"); },
                                       std::chrono::milliseconds(1), [&] { ++polls; }),
               std::runtime_error);
  // Even when the work throws at once, the poll function runs at least once.
  EXPECT_GE(polls, 1);
}

}  // namespace
}  // namespace veltra
