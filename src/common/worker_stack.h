// The stack size of every worker thread that runs extraction. The syntax walk itself uses constant
// stack whatever the tree's depth; the size leaves the parser and the grammars' scanners room.
#pragma once

#include <cstddef>

namespace veltra {

inline constexpr size_t kWorkerStackBytes = size_t{8} * 1024 * 1024;

}  // namespace veltra
