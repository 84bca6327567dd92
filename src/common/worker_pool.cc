/*
 * Runs work on pthreads that exist only for one call. for_each_index_in_parallel shares one
 * SharedWork among its threads: an atomic counter hands out indices, an atomic flag stops the
 * handing out, and a mutex guards the recorded failure. run_while_polling runs one function on a
 * thread while the caller waits on a condition variable, waking at the interval or at completion
 * to poll. Both create their threads inside a scope holding SignalsBlocked and ThreadAttributes,
 * and join every thread they started before returning or rethrowing.
 */
#include "common/worker_pool.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <vector>

#include "common/worker_stack.h"

namespace veltra {
namespace {

// Lives on the calling function's stack; every worker is joined before it goes out of scope.
struct SharedWork {
  size_t count = 0;
  const std::function<bool(size_t)>* task = nullptr;
  std::atomic<size_t> next_index{0};
  std::atomic<bool> stopped{false};
  std::mutex failure_mutex;
  // Starts at the maximum so the first failure is always recorded. Keeping only the lowest index
  // means the exception kept does not depend on which thread failed first.
  size_t failed_index = std::numeric_limits<size_t>::max();
  std::exception_ptr failure;
};

void* run_worker(void* argument) {
  auto& work = *static_cast<SharedWork*>(argument);
  // The stop flag is checked before each index is taken. The counter may run past `count`, and a
  // thread that draws such an index simply quits.
  while (!work.stopped.load(std::memory_order_acquire)) {
    const size_t index = work.next_index.fetch_add(1, std::memory_order_relaxed);
    if (index >= work.count) break;
    // Starts false so that a throwing task stops the handing out, just as a false return does.
    bool keep_going = false;
    try {
      keep_going = (*work.task)(index);
    } catch (...) {
      const std::lock_guard lock(work.failure_mutex);
      if (index < work.failed_index) {
        work.failed_index = index;
        work.failure = std::current_exception();
      }
    }
    if (!keep_going) work.stopped.store(true, std::memory_order_release);
  }
  return nullptr;
}

// Threads inherit the creator's signal mask: blocking every signal around their creation leaves
// signal handling to the host's own threads.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    // Saves the caller's mask so the destructor can restore it.
    pthread_sigmask(SIG_SETMASK, &all, &previous_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

class ThreadAttributes {
 public:
  ThreadAttributes() {
    pthread_attr_init(&attributes_);
    pthread_attr_setstacksize(&attributes_, kWorkerStackBytes);
  }
  ~ThreadAttributes() { pthread_attr_destroy(&attributes_); }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;
  const pthread_attr_t* get() const { return &attributes_; }

 private:
  pthread_attr_t attributes_;
};

}  // namespace

size_t online_cpu_count() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<size_t>(online) : 1;
}

Result<void> for_each_index_in_parallel(size_t count, size_t thread_count,
                                        const std::function<bool(size_t)>& task) {
  if (count == 0) return {};
  SharedWork work;
  work.count = count;
  work.task = &task;

  // A thread_count of 0 still gets one thread; count 3 with thread_count 8 gets three threads.
  const size_t wanted = std::clamp<size_t>(thread_count, 1, count);
  std::vector<pthread_t> threads;
  threads.reserve(wanted);
  int start_error = 0;
  {
    const SignalsBlocked blocked;
    const ThreadAttributes attributes;
    while (threads.size() < wanted) {
      pthread_t thread;
      start_error = pthread_create(&thread, attributes.get(), run_worker, &work);
      // A failed start ends the loop but keeps the threads already started; they share the
      // remaining indices.
      if (start_error != 0) break;
      threads.push_back(thread);
    }
  }
  // Fewer threads than asked for still finish the work; none at all cannot.
  for (pthread_t thread : threads) pthread_join(thread, nullptr);
  if (threads.empty()) return CoreError::io(start_error);
  // Rethrown only after every join, so no worker still uses `work`.
  if (work.failure) std::rethrow_exception(work.failure);
  return {};
}

namespace {

struct PolledWork {
  const std::function<void()>* work = nullptr;
  std::exception_ptr failure;
  std::mutex mutex;
  std::condition_variable finished_signal;
  bool finished = false;
};

void* run_polled_work(void* argument) {
  auto& polled = *static_cast<PolledWork*>(argument);
  try {
    (*polled.work)();
  } catch (...) {
    // Written without the lock; the caller reads it only after pthread_join, which orders the two.
    polled.failure = std::current_exception();
  }
  {
    const std::lock_guard lock(polled.mutex);
    polled.finished = true;
  }
  polled.finished_signal.notify_all();
  return nullptr;
}

// Joins the thread however the polling loop is left.
class JoinedThread {
 public:
  explicit JoinedThread(pthread_t thread) : thread_(thread) {}
  ~JoinedThread() { pthread_join(thread_, nullptr); }
  JoinedThread(const JoinedThread&) = delete;
  JoinedThread& operator=(const JoinedThread&) = delete;

 private:
  pthread_t thread_;
};

}  // namespace

Result<void> run_while_polling(const std::function<void()>& work, std::chrono::milliseconds interval,
                               const std::function<void()>& poll) {
  PolledWork polled;
  polled.work = &work;
  pthread_t thread;
  {
    const SignalsBlocked blocked;
    const ThreadAttributes attributes;
    if (const int error = pthread_create(&thread, attributes.get(), run_polled_work, &polled); error != 0) {
      return CoreError::io(error);
    }
  }
  {
    // Its destructor joins even if `poll` throws, so `polled` outlives the thread.
    const JoinedThread joined(thread);
    bool finished = false;
    while (!finished) {
      {
        std::unique_lock lock(polled.mutex);
        // The predicate makes this return true as soon as `finished` is set, before the interval
        // runs out. `poll` then runs once more before the loop ends.
        finished = polled.finished_signal.wait_for(lock, interval, [&] { return polled.finished; });
      }
      poll();
    }
  }
  if (polled.failure) std::rethrow_exception(polled.failure);
  return {};
}

}  // namespace veltra
