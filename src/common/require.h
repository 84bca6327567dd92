// VELTRA_REQUIRE(condition): a precondition checked where it is written down ("Requires: ..."). In
// debug and sanitizer builds (NDEBUG not defined) a false condition prints itself and its place to
// stderr and aborts; in release builds the check is compiled out and the condition not evaluated.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace veltra {

[[noreturn]] inline void require_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: requirement failed: %s\n", file, line, condition);
  std::abort();
}

}  // namespace veltra

#ifdef NDEBUG
#define VELTRA_REQUIRE(condition) static_cast<void>(sizeof(!(condition)))
#else
#define VELTRA_REQUIRE(condition) \
  ((condition) ? static_cast<void>(0) : ::veltra::require_failed(#condition, __FILE__, __LINE__))
#endif
