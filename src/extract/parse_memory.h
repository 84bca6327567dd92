// Parse memory: a budget on what one parse may allocate, so that a hostile file fails its index
// instead of exhausting the host's memory.
//
// Every allocation of the tree-sitter runtime and of the grammars' scanners (compiled with
// TREE_SITTER_REUSE_ALLOCATOR) goes through a counting allocator, installed with ts_set_allocator
// when this library is loaded, before any tree-sitter object can exist. It keeps the live bytes of
// each thread; it never returns NULL to the runtime (a failed system allocation aborts, as the
// runtime's own allocator does). A parse run with a ParseProgress as its progress payload is stopped
// by the runtime once its thread holds more than the budget beyond what it held when the parse began.
#pragma once

#include <tree_sitter/api.h>

#include <cstdint>

#include "common/run_control.h"

namespace veltra {

// The largest amount of memory one parse may hold (1 GiB). The largest real file of the benchmark
// corpora peaks far below it; a worst case is one budget per extraction worker.
inline constexpr uint64_t kParseMemoryBudgetBytes = uint64_t{1} << 30;

// Bytes the runtime allocated on this thread and has not freed there (frees of blocks allocated on
// another thread count against this one).
int64_t thread_parse_live_bytes();
// The highest thread_parse_live_bytes() since the last reset_thread_parse_peak() on this thread.
int64_t thread_parse_peak_bytes();
void reset_thread_parse_peak();

// The state of one parse, passed as the payload of its TSParseOptions. Every reason to stop a parse
// is checked in should_stop().
class ParseProgress {
 public:
  // With a `control`, the parse also stops once the run it belongs to is stopped.
  explicit ParseProgress(uint64_t budget_bytes = kParseMemoryBudgetBytes,
                         const RunControl* control = nullptr);

  // True once the parse should stop; remembers why.
  bool should_stop();
  bool over_budget() const { return over_budget_; }
  bool cancelled() const { return cancelled_; }
  uint64_t budget_bytes() const { return budget_bytes_; }

  // Options that make ts_parser_parse_with_options report progress to `this`.
  TSParseOptions options();

 private:
  int64_t live_bytes_at_start_;
  uint64_t budget_bytes_;
  const RunControl* control_;
  bool over_budget_ = false;
  bool cancelled_ = false;
};

}  // namespace veltra
