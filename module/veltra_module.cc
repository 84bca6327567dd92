// Placeholder entry point; the call frame replaces it.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

static PyModuleDef veltra_module = {PyModuleDef_HEAD_INIT, "veltra_py", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};

PyMODINIT_FUNC PyInit_veltra_py(void) { return PyModule_Create(&veltra_module); }
