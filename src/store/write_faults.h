// A fault seam for tests, in the manner of a fault-injecting environment: the store asks it before
// each step of a statement that writes, and an armed seam makes one chosen step fail as a failed
// write to the file would ("I/O error: Input/output error (os error 5)"). Only tests arm it; while
// it is unarmed a write step costs one relaxed atomic load more.
//
// The seam is one for the whole process: tests that arm it must not write through other handles
// at the same time.
#pragma once

#include <cstdint>

namespace veltra {

class WriteFault {
 public:
  // Arms the seam: the `n`th write step from now (1 = the next one) fails, and only that one.
  // Requires: n >= 1; no other WriteFault is alive.
  explicit WriteFault(uint64_t n);
  // Disarms the seam.
  ~WriteFault();
  WriteFault(const WriteFault&) = delete;
  WriteFault& operator=(const WriteFault&) = delete;

  // Whether the chosen step was reached (and failed).
  bool fired() const;
};

// Asked by the store once per write step: true when this step must fail.
bool write_step_must_fail();

}  // namespace veltra
