#include "module_state.h"

#include <atomic>
#include <cstdint>

namespace veltra::frame {
namespace {

// The id of the interpreter that first imported a module of the engine; -1 before that.
std::atomic<int64_t> owning_interpreter{-1};

}  // namespace

// Single-phase initialisation runs again for each interpreter that imports a module, and the
// engine's process-wide state (INDEX_BUSY, the internal-fault type) belongs to the first one.
bool claim_interpreter(const char* module_name) {
  const int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (interpreter < 0) return false;
  int64_t expected = -1;
  if (owning_interpreter.compare_exchange_strong(expected, interpreter) || expected == interpreter)
    return true;
  PyErr_Format(PyExc_ImportError, "%s cannot be imported into more than one interpreter per process",
               module_name);
  return false;
}

}  // namespace veltra::frame
