// The fourteen functions of the module, in the order they are added to it; each entry is written as
// function_table.h says.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <span>

namespace veltra::frame {

std::span<PyMethodDef> module_functions();

// The queries that veltra._engine shares with veltra_py (all but index_repository and search_code):
// the same frames with the interpreter lock released while the engine works.
std::span<PyMethodDef> engine_query_functions();

}  // namespace veltra::frame
