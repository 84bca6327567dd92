// Matching the arguments of a fast call with keywords to a function's parameters, and converting
// them to engine values, with the wording CPython uses for its own functions.
//
// Every parameter is positional-or-keyword; the first `required` ones have no default. Matching
// fails, in this order, on too many positional arguments, on a keyword that names no parameter or
// one already given by position (checked keyword by keyword), and on missing required parameters.
// Conversions then run one by one in declared order, and the first failure stops the call:
//   text   a str (or subclass), as UTF-8; lone surrogates raise CPython's UnicodeEncodeError
//   count  an integer in 0..4294967295; other integers raise OverflowError, non-integers TypeError
//   flag   True or False, or a NumPy boolean scalar
//   texts  a list or tuple of str, each as text converts it
// TypeErrors of a conversion carry the prefix "argument '{name}': ".
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace veltra::frame {

struct Signature {
  const char* function_name;
  std::span<const char* const> parameters;
  size_t required;
};

inline constexpr size_t kMaxParameters = 8;

class Arguments {
 public:
  // Matches the call; on failure a TypeError is set and ok() is false.
  // Requires: `signature` has at most kMaxParameters parameters.
  Arguments(const Signature& signature, PyObject* const* positional, Py_ssize_t positional_count,
            PyObject* keyword_names);

  bool ok() const { return matched_; }

  // Each conversion returns false with a Python exception set when the argument does not convert.
  // Requires: ok(). Without a suffix: an absent argument leaves `value` (its default) unchanged and
  // None is rejected. The optional_ forms read both absence and None as "not given".
  bool text(size_t index, std::string& value) const;
  bool optional_text(size_t index, std::optional<std::string>& value) const;
  bool count(size_t index, uint32_t& value) const;
  bool optional_count(size_t index, std::optional<uint32_t>& value) const;
  bool flag(size_t index, bool& value) const;
  bool optional_flag(size_t index, std::optional<bool>& value) const;
  bool texts(size_t index, std::vector<std::string>& value) const;
  // The argument itself (borrowed), or nullptr when absent.
  PyObject* object(size_t index) const { return slots_[index]; }

 private:
  const char* parameter_name(size_t index) const { return signature_.parameters[index]; }
  // The argument of parameter `index`, nullptr when absent.
  PyObject* slot(size_t index) const;

  const Signature& signature_;
  std::array<PyObject*, kMaxParameters> slots_{};  // borrowed; nullptr when absent
  bool matched_ = false;
};

}  // namespace veltra::frame
