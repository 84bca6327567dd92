// The module veltra_py: created once per process by single-phase initialisation, with
// __version__, the fourteen functions of functions.h in order, and __all__ naming each of them.
// It serves one interpreter only: importing it into a second sub-interpreter raises ImportError.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "errors.h"
#include "function_table.h"
#include "functions.h"
#include "module_state.h"
#include "module_version.h"
#include "python_ref.h"

namespace veltra::frame {
namespace {

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "veltra_py", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

PyObject* create_module() {
  if (!claim_interpreter("veltra_py") || !create_internal_fault_type()) return nullptr;
  PyRef module(PyModule_Create2(&module_definition, PYTHON_API_VERSION));
  const PyRef all_names(PyList_New(0));
  if (!module || !all_names) return nullptr;

  const PyRef version(PyUnicode_FromString(kVersion));
  const PyRef version_name(PyUnicode_FromString("__version__"));
  if (!version || !version_name || PyObject_SetAttrString(module.get(), "__version__", version.get()) < 0 ||
      PyList_Append(all_names.get(), version_name.get()) < 0 ||
      !add_functions(module.get(), module_functions(), all_names.get()) ||
      PyObject_SetAttrString(module.get(), "__all__", all_names.get()) < 0) {
    return nullptr;
  }
  return module.release();
}

}  // namespace
}  // namespace veltra::frame

PyMODINIT_FUNC PyInit_veltra_py(void) { return veltra::frame::guarded(veltra::frame::create_module); }
