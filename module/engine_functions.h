// The functions of veltra._engine that veltra_py has no counterpart of: index (with progress and
// cancellation), trace (by edge types) and search_code (a real search). Each releases the
// interpreter lock while the engine works.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <span>

namespace veltra::frame {

std::span<PyMethodDef> engine_functions();

// veltra.Cancelled: raised by index when its progress callback returns False. Created once per
// process; returns false with a Python error set.
bool create_cancelled_type();
PyObject* cancelled_type();

}  // namespace veltra::frame
