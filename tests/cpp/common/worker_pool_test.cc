/*
 * Tests for_each_index_in_parallel. Each index must run exactly once, on at most the requested
 * number of threads, none of them the caller's. All workers are gone when the call returns.
 * Workers get at least kWorkerStackBytes of stack and block SIGINT. Returning false stops the run
 * only after every lower index has run, and the lowest index's exception is rethrown to the
 * caller.
 */
#include "common/worker_pool.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include "common/worker_stack.h"

namespace veltra {
namespace {

// Counts the process's threads as the entries of /proc/self/task, skipping '.' and '..'. Returns 0
// when the directory cannot be opened.
size_t live_thread_count() {
  size_t count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
  closedir(tasks);
  return count;
}

TEST(WorkerPoolTest, EveryIndexRunsOnceOnThreadsThatEndWithTheCall) {
  const size_t threads_before = live_thread_count();
  std::vector<std::atomic<int>> runs(1000);
  std::mutex mutex;
  std::set<pthread_t> workers;
  // The set of thread ids is guarded by a mutex because std::set is not thread-safe; the per-index
  // counters are atomics for the same reason.
  auto finished = for_each_index_in_parallel(runs.size(), 4, [&](size_t index) {
    runs[index].fetch_add(1);
    const std::lock_guard lock(mutex);
    workers.insert(pthread_self());
    return true;
  });
  ASSERT_TRUE(finished.ok());
  for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
  EXPECT_FALSE(workers.contains(pthread_self()));
  EXPECT_LE(workers.size(), 4u);
  // Equal counts before and after show that the workers have exited by the time the call returns.
  EXPECT_EQ(live_thread_count(), threads_before);
  // Zero indices is a successful call.
  EXPECT_TRUE(for_each_index_in_parallel(0, 4, [](size_t) { return true; }).ok());
}

TEST(WorkerPoolTest, WorkersHaveTheirStackSizeAndBlockSignals) {
  std::atomic<size_t> stack_size{0};
  std::atomic<bool> interrupt_blocked{false};
  auto finished = for_each_index_in_parallel(1, 2, [&](size_t) {
    pthread_attr_t attributes;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      pthread_attr_getstacksize(&attributes, &size);
      pthread_attr_destroy(&attributes);
    }
    stack_size = size;
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    // With SIGINT blocked in workers, a process-directed interrupt is delivered to a thread that
    // does not block it, such as the caller.
    interrupt_blocked = sigismember(&mask, SIGINT) == 1;
    return true;
  });
  ASSERT_TRUE(finished.ok());
  EXPECT_GE(stack_size.load(), kWorkerStackBytes);
  EXPECT_TRUE(interrupt_blocked.load());
  sigset_t own_mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &own_mask);
  // The caller's own mask is unchanged, so the blocking applies only inside the workers.
  EXPECT_EQ(sigismember(&own_mask, SIGINT), 0);
}

TEST(WorkerPoolTest, StopLetsEveryLowerIndexFinish) {
  constexpr size_t kStopAt = 300;
  std::vector<std::atomic<int>> runs(2000);
  auto finished = for_each_index_in_parallel(runs.size(), 3, [&](size_t index) {
    runs[index] = 1;
    // The callback returns false only for index 300.
    return index != kStopAt;
  });
  ASSERT_TRUE(finished.ok());
  // How many higher indices still ran depends on timing; every lower one must have.
  for (size_t index = 0; index <= kStopAt; ++index) EXPECT_EQ(runs[index].load(), 1) << index;
}

TEST(WorkerPoolTest, TheLowestIndexExceptionReachesTheCaller) {
  try {
    (void)for_each_index_in_parallel(500, 3, [](size_t index) -> bool {
      // Three adjacent indices throw, possibly on different workers. The caller must get index
      // 100's exception whichever one throws first.
      if (index == 100 || index == 101 || index == 102) throw std::runtime_error(std::to_string(index));
      return true;
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "100");
  }
}

}  // namespace
}  // namespace veltra
