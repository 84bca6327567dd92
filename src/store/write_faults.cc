/*
 * Holds the process-wide countdown behind WriteFault. The constructor arms it with n, and each
 * write_step_must_fail() call decrements it. The call that takes the count from 1 to 0 records the
 * firing and returns true. The destructor zeroes the count, which disarms any unspent fault.
 */
#include "store/write_faults.h"

#include <atomic>

#include "common/require.h"

namespace veltra {
namespace {

// Write steps left until the failing one; 0 when unarmed.
std::atomic<uint64_t> steps_to_failure{0};
std::atomic<bool> failure_fired{false};

}  // namespace

WriteFault::WriteFault(uint64_t n) {
  VELTRA_REQUIRE(n >= 1 && steps_to_failure.load() == 0);
  failure_fired.store(false);
  steps_to_failure.store(n);
}

WriteFault::~WriteFault() { steps_to_failure.store(0); }

bool WriteFault::fired() const { return failure_fired.load(); }

bool write_step_must_fail() {
  uint64_t left = steps_to_failure.load(std::memory_order_relaxed);
  while (left != 0) {
    // On failure, compare_exchange_weak reloads `left`, so concurrent callers each take a distinct
    // step. With n = 2, the first call goes from 2 to 1 and returns false; the second goes from 1
    // to 0 and fires.
    if (steps_to_failure.compare_exchange_weak(left, left - 1)) {
      if (left != 1) return false;
      failure_fired.store(true);
      return true;
    }
  }
  return false;
}

}  // namespace veltra
