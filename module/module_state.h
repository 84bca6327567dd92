// State that the two modules of one process share (both reach it through the one shared library):
// the interpreter that owns the engine.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace veltra::frame {

// True when the current interpreter owns the engine: the first interpreter that imports either
// module claims it. In any other interpreter: false, with ImportError set naming `module_name`.
bool claim_interpreter(const char* module_name);

}  // namespace veltra::frame
