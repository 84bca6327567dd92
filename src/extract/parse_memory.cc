#include "extract/parse_memory.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>

namespace veltra {
namespace {

// Plain integers: the allocator runs inside the runtime on every thread, and a thread_local of a
// trivial type needs no initialisation guard.
thread_local int64_t t_live_bytes = 0;
thread_local int64_t t_peak_bytes = 0;

void count_allocated(void* block) {
  t_live_bytes += static_cast<int64_t>(malloc_usable_size(block));
  if (t_live_bytes > t_peak_bytes) t_peak_bytes = t_live_bytes;
}

void count_freed(void* block) { t_live_bytes -= static_cast<int64_t>(malloc_usable_size(block)); }

[[noreturn]] void allocation_failed(size_t size) {
  std::fprintf(stderr, "tree-sitter failed to allocate %zu bytes", size);
  std::abort();
}

void* counted_malloc(size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) allocation_failed(size);
  count_allocated(block);
  return block;
}

void* counted_calloc(size_t count, size_t size) {
  void* block = std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
  if (block == nullptr) allocation_failed(count * size);
  count_allocated(block);
  return block;
}

void* counted_realloc(void* block, size_t size) {
  if (block != nullptr) count_freed(block);
  void* moved = std::realloc(block, size == 0 ? 1 : size);
  if (moved == nullptr) allocation_failed(size);
  count_allocated(moved);
  return moved;
}

void counted_free(void* block) {
  if (block == nullptr) return;
  count_freed(block);
  std::free(block);
}

bool stop_requested(TSParseState* state) {
  return static_cast<ParseProgress*>(state->payload)->should_stop();
}

// Runs when the library is loaded: the static initializers of a program or module run before any
// of its code can make a parser or a tree.
const bool kCountingAllocatorInstalled = [] {
  ts_set_allocator(counted_malloc, counted_calloc, counted_realloc, counted_free);
  return true;
}();

}  // namespace

int64_t thread_parse_live_bytes() { return t_live_bytes; }
int64_t thread_parse_peak_bytes() { return t_peak_bytes; }
void reset_thread_parse_peak() { t_peak_bytes = t_live_bytes; }

ParseProgress::ParseProgress(uint64_t budget_bytes, const RunControl* control)
    : live_bytes_at_start_(t_live_bytes), budget_bytes_(budget_bytes), control_(control) {
  (void)kCountingAllocatorInstalled;
}

bool ParseProgress::should_stop() {
  if (t_live_bytes - live_bytes_at_start_ > static_cast<int64_t>(budget_bytes_)) over_budget_ = true;
  if (control_ != nullptr && !control_->keep_going()) cancelled_ = true;
  return over_budget_ || cancelled_;
}

TSParseOptions ParseProgress::options() { return TSParseOptions{this, stop_requested}; }

}  // namespace veltra
