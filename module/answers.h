// Turning an operation's value into the Python object a function returns: the compact JSON text of
// the value as a str, or the CoreError raised as RuntimeError.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <utility>

#include "common/result.h"
#include "errors.h"
#include "json_writer.h"

namespace veltra::frame {

// A str over the UTF-8 text; text that is not UTF-8 is a broken invariant (internal fault).
PyObject* text_answer(const std::string& utf8);

template <class T>
PyObject* json_answer(const Result<T>& result) {
  if (!result.ok()) return raise_core_error(result.error());
  return text_answer(encode_json(result.value()));
}

PyObject* bool_answer(const Result<bool>& result);

}  // namespace veltra::frame
