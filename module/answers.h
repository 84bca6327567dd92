// Turning an operation's value into the Python object a function returns: the compact JSON text of
// the value as a str, or the CoreError raised as RuntimeError. The templates run the operation under
// a lock policy (interpreter_lock.h) and form the text before the lock is taken again.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <utility>

#include "common/result.h"
#include "errors.h"
#include "interpreter_lock.h"
#include "json_writer.h"
#include "store/graph_store.h"

namespace veltra::frame {

// A str over the UTF-8 text; text that is not UTF-8 is a broken invariant (internal fault).
PyObject* text_answer(const std::string& utf8);

template <class T>
PyObject* json_answer(const Result<T>& result) {
  if (!result.ok()) return raise_core_error(result.error());
  return text_answer(encode_json(result.value()));
}

PyObject* bool_answer(const Result<bool>& result);

// Runs `operation` (which returns a Result holding JSON text) under `policy` and answers with the text.
template <LockPolicy policy, class Operation>
PyObject* text_result_answer(Operation&& operation) {
  Result<std::string> text = run_engine<policy>(operation);
  if (!text.ok()) return raise_core_error(text.error());
  return text_answer(text.value());
}

// Runs `operation` (which returns a Result) under `policy` and answers with the JSON text of its
// value.
template <LockPolicy policy, class Operation>
PyObject* encoded_answer(Operation&& operation) {
  return text_result_answer<policy>([&]() -> Result<std::string> {
    auto result = operation();
    if (!result.ok()) return std::move(result).error();
    return encode_json(result.value());
  });
}

// Opens the database at `db_path` and runs `operation` on it; the store is closed on return.
template <class Operation>
auto on_store(const std::string& db_path, Operation&& operation)
    -> decltype(operation(std::declval<GraphStore&>())) {
  Result<GraphStore> store = GraphStore::open(db_path);
  if (!store.ok()) return std::move(store).error();
  return operation(store.value());
}

// Runs `operation` on the store at `db_path` under `policy` and answers with the JSON of its value.
template <LockPolicy policy, class Operation>
PyObject* answer_on_store(const std::string& db_path, Operation&& operation) {
  return encoded_answer<policy>([&] { return on_store(db_path, operation); });
}

}  // namespace veltra::frame
