#include "errors.h"

#include <string>

#include "python_ref.h"

namespace veltra::frame {
namespace {

// Lives as long as the process: the module can be loaded into one interpreter only.
PyObject* internal_fault_type = nullptr;

// Engine texts are UTF-8; a stray invalid byte must not hide the error behind a decoding failure.
PyRef message_object(std::string_view message) {
  return PyRef(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
}

PyObject* raise_with_message(PyObject* type, std::string_view message) {
  const PyRef text = message_object(message);
  if (text) PyErr_SetObject(type, text.get());
  return nullptr;
}

}  // namespace

bool create_internal_fault_type() {
  if (internal_fault_type != nullptr) return true;
  internal_fault_type = PyErr_NewExceptionWithDoc(
      "veltra_py.InternalFault",
      "A broken invariant inside the engine. It derives from BaseException, not Exception, so that "
      "handlers of ordinary errors do not swallow it.",
      PyExc_BaseException, nullptr);
  return internal_fault_type != nullptr;
}

PyObject* raise_with_text(PyObject* type, std::string_view message) {
  return raise_with_message(type, message);
}

PyObject* internal_fault_type_object() { return internal_fault_type; }

PyObject* raise_core_error(const CoreError& error) {
  return raise_with_message(PyExc_RuntimeError, error.display());
}

PyObject* raise_internal_fault(std::string_view message) {
  return raise_with_message(internal_fault_type != nullptr ? internal_fault_type : PyExc_SystemError,
                            message);
}

}  // namespace veltra::frame
