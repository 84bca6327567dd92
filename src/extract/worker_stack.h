// The stack size of every thread that parses and walks syntax trees: deep trees must not exhaust
// a smaller platform default.
#pragma once

#include <cstddef>

namespace veltra {

inline constexpr size_t kWorkerStackBytes = size_t{8} << 20;  // 8 MiB

}  // namespace veltra
