/*
 * Runs a task over indices 0 to count-1 on POSIX threads that share one SharedWork: each worker
 * claims the next index from an atomic counter until the indices run out or the run is stopped. A
 * task that returns false or throws sets the stop flag, though tasks already claimed still finish.
 * After every thread is joined, the exception from the lowest failing index is rethrown on the
 * caller's thread.
 */
#include "index/worker_pool.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <vector>

#include "extract/worker_stack.h"

namespace veltra {
namespace {

struct SharedWork {
  size_t count = 0;
  const std::function<bool(size_t)>* task = nullptr;
  std::atomic<size_t> next_index{0};
  std::atomic<bool> stopped{false};
  std::mutex failure_mutex;
  size_t failed_index = std::numeric_limits<size_t>::max();
  std::exception_ptr failure;
};

void* run_worker(void* argument) {
  auto& work = *static_cast<SharedWork*>(argument);
  while (!work.stopped.load(std::memory_order_acquire)) {
    // Relaxed order is enough because the counter only hands out distinct indices; running past
    // count just ends that worker.
    const size_t index = work.next_index.fetch_add(1, std::memory_order_relaxed);
    if (index >= work.count) break;
    bool keep_going = false;
    try {
      keep_going = (*work.task)(index);
    } catch (...) {
      const std::lock_guard lock(work.failure_mutex);
      // Keeping the lowest index means that, among the tasks that threw, which exception is
      // rethrown does not depend on thread timing.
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
  // sysconf gives -1 when the count is unknown; the result never drops below 1.
  return online > 0 ? static_cast<size_t>(online) : 1;
}

Result<void> for_each_index_in_parallel(size_t count, size_t thread_count,
                                        const std::function<bool(size_t)>& task) {
  if (count == 0) return {};
  SharedWork work;
  work.count = count;
  work.task = &task;

  // A thread_count of 0 becomes 1, and 8 threads for 3 indices become 3.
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
      if (start_error != 0) break;
      threads.push_back(thread);
    }
  }
  // Fewer threads than asked for still finish the work; none at all cannot.
  for (pthread_t thread : threads) pthread_join(thread, nullptr);
  if (threads.empty()) return CoreError::io(start_error);
  // The joins above make the failure recorded under the mutex visible here.
  if (work.failure) std::rethrow_exception(work.failure);
  return {};
}

}  // namespace veltra
