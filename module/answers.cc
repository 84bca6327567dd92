/*
 * Turns engine values into Python return objects: UTF-8 text into a str, with undecodable text
 * reported as an internal fault carrying CPython's reason, and a boolean Result into a new
 * reference to True or False.
 */
#include "answers.h"

#include "python_ref.h"

namespace veltra::frame {

PyObject* text_answer(const std::string& utf8) {
  PyObject* text = PyUnicode_FromStringAndSize(utf8.data(), static_cast<Py_ssize_t>(utf8.size()));
  // Only a decode error is rewritten; a null from any other failure passes through with its
  // exception as set.
  if (text != nullptr || !PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) return text;
  const PendingException decode_error = take_pending_exception();
  const PyRef reason(decode_error.value ? PyObject_Str(decode_error.value.get()) : nullptr);
  Py_ssize_t size = 0;
  const char* reason_text = reason ? PyUnicode_AsUTF8AndSize(reason.get(), &size) : nullptr;
  if (reason_text == nullptr) {
    PyErr_Clear();
    return raise_internal_fault("result text is not valid UTF-8");
  }
  return raise_internal_fault("result text is not valid UTF-8: " + std::string(reason_text, size));
}

PyObject* bool_answer(const Result<bool>& result) {
  if (!result.ok()) return raise_core_error(result.error());
  PyObject* answer = result.value() ? Py_True : Py_False;
  Py_INCREF(answer);
  return answer;
}

}  // namespace veltra::frame
