// The module veltra_py: created once per process by single-phase initialisation, with
// __version__, the fourteen functions of functions.h in order, and __all__ naming each of them.
// It serves one interpreter only: importing it into a second sub-interpreter raises ImportError.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "errors.h"
#include "functions.h"
#include "module_state.h"
#include "python_ref.h"

namespace veltra::frame {
namespace {

// The project version from CMakeLists.txt, the one place it is written.
#ifndef VELTRA_VERSION
#error "VELTRA_VERSION must be defined by the build"
#endif
constexpr const char* kVersion = VELTRA_VERSION;

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "veltra_py", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Adds `value` (a new reference, or nullptr after a failure) as attribute `name` and appends the
// name to `all_names`.
bool add_public(PyObject* module, PyObject* all_names, const char* name, PyRef value) {
  if (!value || PyObject_SetAttrString(module, name, value.get()) < 0) return false;
  const PyRef name_text(PyUnicode_FromString(name));
  return name_text && PyList_Append(all_names, name_text.get()) == 0;
}

PyObject* create_module() {
  if (!claim_interpreter("veltra_py") || !create_internal_fault_type()) return nullptr;
  PyRef module(PyModule_Create2(&module_definition, PYTHON_API_VERSION));
  const PyRef all_names(PyList_New(0));
  if (!module || !all_names) return nullptr;
  const PyRef module_name(PyModule_GetNameObject(module.get()));
  if (!module_name) return nullptr;

  if (!add_public(module.get(), all_names.get(), "__version__", PyRef(PyUnicode_FromString(kVersion)))) {
    return nullptr;
  }
  for (PyMethodDef& function : module_functions()) {
    PyRef callable(PyCMethod_New(&function, module.get(), module_name.get(), nullptr));
    if (!add_public(module.get(), all_names.get(), function.ml_name, std::move(callable))) return nullptr;
  }
  if (PyObject_SetAttrString(module.get(), "__all__", all_names.get()) < 0) return nullptr;
  return module.release();
}

}  // namespace
}  // namespace veltra::frame

PyMODINIT_FUNC PyInit_veltra_py(void) { return veltra::frame::guarded(veltra::frame::create_module); }
