// PyRef: sole owner of one strong reference to a Python object (or of none), and the pending
// exception held as three of them.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace veltra::frame {

class PyRef {
 public:
  PyRef() = default;
  // Takes over a new reference; nullptr is allowed (a failed call).
  explicit PyRef(PyObject* object) : object_(object) {}
  PyRef(PyRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  PyRef& operator=(PyRef&& other) noexcept {
    if (this != &other) {
      Py_XDECREF(object_);
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  PyRef(const PyRef&) = delete;
  PyRef& operator=(const PyRef&) = delete;
  ~PyRef() { Py_XDECREF(object_); }

  PyObject* get() const { return object_; }
  // Hands the reference to the caller.
  PyObject* release() { return std::exchange(object_, nullptr); }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  PyObject* object_ = nullptr;
};

// The exception pending in the interpreter, taken out of its error state and normalized, so that
// `value` is an exception instance (null when nothing was pending). Putting it back:
// PyErr_Restore(type.release(), value.release(), traceback.release()).
struct PendingException {
  PyRef type, value, traceback;
};

inline PendingException take_pending_exception() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  return {PyRef(type), PyRef(value), PyRef(traceback)};
}

}  // namespace veltra::frame
