// The fourteen functions of the module, in the order they are added to it. Each entry's doc is the
// function's text signature followed by "\n--\n\n" and nothing else, so that __text_signature__
// carries the signature and __doc__ is None.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <span>

namespace veltra::frame {

std::span<PyMethodDef> module_functions();

}  // namespace veltra::frame
