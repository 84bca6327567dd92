// The module veltra._engine, the engine under the package veltra: veltra_py's queries with the
// interpreter lock released (functions.h), index, trace and search_code (engine_functions.h), and
// the exception type Cancelled. It shares the engine's one core and process state with veltra_py
// (both load the same shared library), and like it serves one interpreter only.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "engine_export.h"
#include "engine_functions.h"
#include "errors.h"
#include "function_table.h"
#include "functions.h"
#include "module_state.h"
#include "module_version.h"
#include "python_ref.h"

namespace veltra::frame {
namespace {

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

PyObject* create_module() {
  if (!claim_interpreter("veltra._engine") || !create_internal_fault_type() || !create_cancelled_type()) {
    return nullptr;
  }
  PyRef module(PyModule_Create2(&module_definition, PYTHON_API_VERSION));
  if (!module) return nullptr;
  if (!add_functions(module.get(), engine_functions()) ||
      !add_functions(module.get(), engine_query_functions()) ||
      !add_functions(module.get(), export_functions())) {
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
