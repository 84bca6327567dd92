// The module veltra._engine, the engine under the package veltra: veltra_py's queries with the
// interpreter lock released (functions.h), index, trace and search_code (engine_functions.h), and
// the exception type Cancelled. It shares the engine's one core and process state with veltra_py
// (both load the same shared library), and like it serves one interpreter only.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "engine_export.h"
#include "engine_functions.h"
#include "errors.h"
#include "functions.h"
#include "module_state.h"
#include "python_ref.h"

namespace veltra::frame {
namespace {

// The project version from the build, as veltra_py's.
#ifndef VELTRA_VERSION
#error "VELTRA_VERSION must be defined by the build"
#endif
constexpr const char* kVersion = VELTRA_VERSION;

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "veltra._engine",
    "The native engine of the veltra package. Private: use the package's own API.",
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

bool add_functions(PyObject* module, PyObject* module_name, std::span<PyMethodDef> functions) {
  for (PyMethodDef& function : functions) {
    const PyRef callable(PyCMethod_New(&function, module, module_name, nullptr));
    if (!callable || PyObject_SetAttrString(module, function.ml_name, callable.get()) < 0) return false;
  }
  return true;
}

PyObject* create_module() {
  if (!claim_interpreter("veltra._engine") || !create_internal_fault_type() || !create_cancelled_type()) {
    return nullptr;
  }
  PyRef module(PyModule_Create2(&module_definition, PYTHON_API_VERSION));
  if (!module) return nullptr;
  const PyRef module_name(PyModule_GetNameObject(module.get()));
  if (!module_name || !add_functions(module.get(), module_name.get(), engine_functions()) ||
      !add_functions(module.get(), module_name.get(), engine_query_functions()) ||
      !add_functions(module.get(), module_name.get(), export_functions())) {
    return nullptr;
  }
  const PyRef version(PyUnicode_FromString(kVersion));
  if (!version || PyObject_SetAttrString(module.get(), "__version__", version.get()) < 0 ||
      PyObject_SetAttrString(module.get(), "Cancelled", cancelled_type()) < 0 ||
      PyObject_SetAttrString(module.get(), "InternalFault", internal_fault_type_object()) < 0) {
    return nullptr;
  }
  return module.release();
}

}  // namespace
}  // namespace veltra::frame

PyMODINIT_FUNC PyInit__engine(void) { return veltra::frame::guarded(veltra::frame::create_module); }
