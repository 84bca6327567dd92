// Parallel work over an index range on worker threads that live only for one call, so that no
// thread survives into a process forked later.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

#include "common/result.h"

namespace veltra {

// The number of processors currently online (at least 1).
size_t online_cpu_count();

// Runs `task(index)` for the indices 0 .. count-1 on min(thread_count, count) threads started for
// this call (stack size kWorkerStackBytes, every signal blocked) and joined before it returns. Each
// idle thread takes the next index in ascending order. When a task returns false, no further index
// is handed out: every lower index has been handed out already, so their tasks still complete.
// An exception escaping a task counts as false and, after the join, the one of the lowest index is
// rethrown on the calling thread.
// Errors: not a single thread can be started -> CoreError::Io with the system's error.
Result<void> for_each_index_in_parallel(size_t count, size_t thread_count,
                                        const std::function<bool(size_t)>& task);

// Runs `work` on one thread started for this call (stack size kWorkerStackBytes, every signal
// blocked) while the calling thread calls `poll` about every `interval` until `work` has returned,
// and once more after that; the thread is joined before this returns. An exception escaping `work`
// is rethrown on the calling thread after the last poll; one escaping `poll` first waits for `work`.
// Errors: the thread cannot be started -> CoreError::Io with the system's error (nothing has run).
Result<void> run_while_polling(const std::function<void()>& work, std::chrono::milliseconds interval,
                               const std::function<void()>& poll);

}  // namespace veltra
