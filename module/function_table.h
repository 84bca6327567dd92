// The function tables of the two modules: how a frame is entered in a table, and how a table is
// added to a module object.
//
// Every frame takes (self, args, nargs, kwnames) with METH_FASTCALL | METH_KEYWORDS. Each entry's
// doc is the function's text signature followed by "\n--\n\n" and nothing else, so that
// __text_signature__ carries the signature and __doc__ is None.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <span>

#include "python_ref.h"

#define VELTRA_DOC(signature) signature "\n--\n\n"

namespace veltra::frame {

using FastCallWithKeywords = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

inline PyMethodDef entry(const char* name, FastCallWithKeywords function, const char* doc) {
  // The table stores every calling convention under one pointer type; METH_FASTCALL | METH_KEYWORDS
  // tells the interpreter the real one.
  return PyMethodDef{name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function)),
                     METH_FASTCALL | METH_KEYWORDS, doc};
}

// Adds each function of `functions` to `module` as the attribute of its name, in table order, and
// appends the name to the list `all_names` unless that is nullptr. Returns false with a Python error
// set; the functions added before the failure stay.
inline bool add_functions(PyObject* module, std::span<PyMethodDef> functions, PyObject* all_names = nullptr) {
  const PyRef module_name(PyModule_GetNameObject(module));
  if (!module_name) return false;
  for (PyMethodDef& function : functions) {
    const PyRef callable(PyCMethod_New(&function, module, module_name.get(), nullptr));
    if (!callable || PyObject_SetAttrString(module, function.ml_name, callable.get()) < 0) return false;
    if (all_names == nullptr) continue;
    const PyRef name(PyUnicode_FromString(function.ml_name));
    if (!name || PyList_Append(all_names, name.get()) < 0) return false;
  }
  return true;
}

}  // namespace veltra::frame
