// How engine failures reach Python:
//   CoreError                        -> RuntimeError(display text)
//   any other escaping C++ exception -> the internal-fault type, which derives directly from
//                                      BaseException so that hosts catching Exception do not
//                                      swallow a broken invariant.
// No C++ exception ever crosses into the interpreter: every function body runs inside guarded().
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <string_view>

#include "common/core_error.h"

namespace veltra::frame {

// Creates the internal-fault type once per process. Returns false with a Python error set.
bool create_internal_fault_type();
// The type (borrowed), once created; shared by veltra_py and veltra._engine.
PyObject* internal_fault_type_object();

// Each sets the Python error and returns nullptr, for `return raise_...(...)`.
PyObject* raise_core_error(const CoreError& error);
PyObject* raise_internal_fault(std::string_view message);
// `type` with the (UTF-8, invalid bytes replaced) message.
PyObject* raise_with_text(PyObject* type, std::string_view message);

// Runs `body` (returning a new reference or nullptr with an error set) and turns any C++ exception
// that escapes it into the matching Python error.
template <class Body>
PyObject* guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& error) {
    raise_internal_fault(error.what());
  } catch (...) {
    raise_internal_fault("unknown internal fault");
  }
  return nullptr;
}

}  // namespace veltra::frame
