// Running engine work with the interpreter lock released, so that other Python threads go on
// meanwhile. Every Python object the work needs is converted before, and its value after.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace veltra::frame {

// Whether a frame keeps the interpreter lock while the engine works (veltra_py) or releases it
// (veltra._engine).
enum class LockPolicy { Held, Released };

// Runs `work` (which must not touch any Python object) without the interpreter lock and returns its
// value; an exception escaping `work` is rethrown once the lock is held again.
template <class Work>
auto without_interpreter_lock(Work&& work) -> std::invoke_result_t<Work&> {
  using Value = std::invoke_result_t<Work&>;
  std::exception_ptr fault;
  std::optional<Value> value;
  PyThreadState* const thread_state = PyEval_SaveThread();
  try {
    value.emplace(work());
  } catch (...) {
    fault = std::current_exception();
  }
  PyEval_RestoreThread(thread_state);
  if (fault) std::rethrow_exception(fault);
  return std::move(*value);
}

template <LockPolicy policy, class Work>
auto run_engine(Work&& work) -> std::invoke_result_t<Work&> {
  if constexpr (policy == LockPolicy::Held) {
    return work();
  } else {
    return without_interpreter_lock(work);
  }
}

}  // namespace veltra::frame
