/*
 * Implements Arguments: the constructor places each positional and keyword argument of a
 * vectorcall into one borrowed slot per parameter, raising CPython-worded TypeErrors, and each
 * accessor converts one slot through the helpers of the anonymous namespace. A nullptr slot means
 * absent, and conversions of an absent slot succeed without touching the caller's variable, which
 * so serves as the default. slot() requires a successful match, so ok() must be checked before the
 * converting accessors.
 */
#include "arguments.h"

#include <cstring>
#include <limits>

#include "common/require.h"
#include "python_ref.h"

namespace veltra::frame {
namespace {

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'".
std::string quoted_name_list(const std::array<const char*, kMaxParameters>& names, size_t count) {
  std::string list;
  for (size_t position = 0; position < count; ++position) {
    if (position != 0) {
      // The comma appears only for three or more names, before both the space and the final " and
      // ": for three names, position 1 adds ", " and position 2 adds ", and ", while two names get
      // just " and ".
      if (count > 2) list += ',';
      list += position + 1 == count ? " and " : " ";
    }
    list += '\'';
    list += names[position];
    list += '\'';
  }
  return list;
}

// With no defaulted parameters the exact count is named, otherwise the range from required to all;
// e.g. export (1 required of 5) given 6 reads "export() takes from 1 to 5 positional arguments but
// 6 were given".
void raise_too_many_positional(const Signature& signature, Py_ssize_t given) {
  const size_t parameter_count = signature.parameters.size();
  const char* verb = given == 1 ? "was" : "were";
  if (signature.required == parameter_count) {
    PyErr_Format(PyExc_TypeError, "%s() takes %zu positional arguments but %zd %s given",
                 signature.function_name, parameter_count, given, verb);
  } else {
    PyErr_Format(PyExc_TypeError, "%s() takes from %zu to %zu positional arguments but %zd %s given",
                 signature.function_name, signature.required, parameter_count, given, verb);
  }
}

// The parameter called `name`, or the parameter count when there is none.
size_t parameter_index(const Signature& signature, PyObject* name) {
  // Linear search over the declared names; a keyword equal to none of them yields size(), which
  // the constructor reports as unexpected.
  for (size_t index = 0; index < signature.parameters.size(); ++index) {
    if (PyUnicode_CompareWithASCIIString(name, signature.parameters[index]) == 0) return index;
  }
  return signature.parameters.size();
}

// The type's qualified name, as CPython's own messages show it ("int", "NoneType").
PyRef type_name_of(PyObject* object) {
  return PyRef(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__qualname__"));
}

// Always returns false, so a converter can return its result directly as its failure.
bool raise_cannot_convert(const char* parameter, PyObject* object, const char* target) {
  const PyRef type_name = type_name_of(object);
  // When the type name cannot be read, the exception from that lookup stays pending and is
  // reported instead.
  if (!type_name) return false;
  PyErr_Format(PyExc_TypeError, "argument '%s': '%U' object cannot be converted to '%s'", parameter,
               type_name.get(), target);
  return false;
}

// Puts the parameter's name in front of a pending TypeError (exactly TypeError: its subclasses and
// every other exception stay as they are).
void prefix_type_error(const char* parameter) {
  PendingException pending = take_pending_exception();
  // Anything but an exact TypeError with a value is put back unchanged with its traceback.
  if (pending.type.get() != PyExc_TypeError || !pending.value) {
    PyErr_Restore(pending.type.release(), pending.value.release(), pending.traceback.release());
    return;
  }
  const PyRef message(PyObject_Str(pending.value.get()));
  // If the message cannot be formed, the exception from str() is left pending in place of the
  // original.
  if (!message) return;
  // The original exception is not restored; a new TypeError with the prefixed message takes its
  // place.
  PyErr_Format(PyExc_TypeError, "argument '%s': %U", parameter, message.get());
}

// NumPy's boolean scalar, recognised by its type's full name so that NumPy is never imported:
// "numpy.bool" since NumPy 2, "numpy.bool_" before.
bool is_numpy_bool(PyObject* object) {
  // tp_name is compared exactly, so subclasses of the NumPy type are not recognised.
  const char* type_name = Py_TYPE(object)->tp_name;
  return std::strcmp(type_name, "numpy.bool") == 0 || std::strcmp(type_name, "numpy.bool_") == 0;
}

bool convert_text(PyObject* object, const char* parameter, std::string& value) {
  // Only str and its subclasses pass; bytes, None and everything else get the cannot-convert
  // TypeError.
  if (!PyUnicode_Check(object)) return raise_cannot_convert(parameter, object, "PyString");
  Py_ssize_t size = 0;
  const char* bytes = PyUnicode_AsUTF8AndSize(object, &size);
  if (bytes == nullptr) return false;  // lone surrogates: CPython's UnicodeEncodeError
  // The UTF-8 buffer belongs to the str object, so it is copied into value.
  value.assign(bytes, static_cast<size_t>(size));
  return true;
}

bool convert_count(PyObject* object, const char* parameter, uint32_t& value) {
  // __index__ first, so that floats and texts fail with CPython's own TypeError on every Python
  // version, and numbers beyond the signed 64-bit range with its own OverflowError.
  const PyRef integer(PyNumber_Index(object));
  // A failed __index__ joins the PyLong_AsLong failure path through the -1 sentinel; a genuine -1
  // has no error pending and falls to the range check.
  const long number = integer ? PyLong_AsLong(integer.get()) : -1;
  if (number == -1 && PyErr_Occurred()) {
    // Only a TypeError gets the parameter prefix; an OverflowError from PyLong_AsLong keeps
    // CPython's wording.
    prefix_type_error(parameter);
    return false;
  }
  // e.g. -1 or 4294967296 converts to a long fine but fails here with OverflowError, without the
  // parameter prefix.
  if (number < 0 || number > static_cast<long>(std::numeric_limits<uint32_t>::max())) {
    PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
    return false;
  }
  value = static_cast<uint32_t>(number);
  return true;
}

bool convert_flag(PyObject* object, const char* parameter, bool& value) {
  // bool cannot be subclassed, so this accepts exactly True and False.
  if (PyBool_Check(object)) {
    value = object == Py_True;
    return true;
  }
  if (!is_numpy_bool(object)) return raise_cannot_convert(parameter, object, "PyBool");
  // NumPy booleans are read through their truth value; an error there stays pending.
  const int truth = PyObject_IsTrue(object);
  if (truth < 0) return false;
  value = truth != 0;
  return true;
}

bool convert_texts(PyObject* object, const char* parameter, std::vector<std::string>& value) {
  // Lists, tuples and their subclasses only; sets, generators and other iterables are rejected,
  // and so is None.
  if (!PyList_Check(object) && !PyTuple_Check(object)) {
    return raise_cannot_convert(parameter, object, "Sequence[str]");
  }
  // A list may change while it is read: each item is taken with its own reference.
  std::vector<std::string> converted;
  for (Py_ssize_t position = 0; position < PySequence_Fast_GET_SIZE(object); ++position) {
    const PyRef item(PySequence_GetItem(object, position));
    // emplace_back adds the element before it is filled; on any failure the partial vector is
    // dropped and value stays untouched.
    if (!item || !convert_text(item.get(), parameter, converted.emplace_back())) return false;
  }
  value = std::move(converted);
  return true;
}

}  // namespace

Arguments::Arguments(const Signature& signature, PyObject* const* positional, Py_ssize_t positional_count,
                     PyObject* keyword_names)
    : signature_(signature) {
  const size_t parameter_count = signature.parameters.size();
  // Checked first because slots_ holds only kMaxParameters entries and every later loop indexes
  // it.
  VELTRA_REQUIRE(parameter_count <= kMaxParameters);
  // Rejecting excess positionals before copying keeps the copy below within both the parameters
  // and slots_.
  if (static_cast<size_t>(positional_count) > parameter_count) {
    raise_too_many_positional(signature, positional_count);
    return;
  }
  for (Py_ssize_t index = 0; index < positional_count; ++index) slots_[index] = positional[index];

  // In the vectorcall convention the keyword values follow the positional ones in the same array,
  // and keyword_names is null when there are none.
  const Py_ssize_t keyword_count = keyword_names == nullptr ? 0 : PyTuple_GET_SIZE(keyword_names);
  for (Py_ssize_t keyword = 0; keyword < keyword_count; ++keyword) {
    PyObject* name = PyTuple_GET_ITEM(keyword_names, keyword);
    const size_t index = parameter_index(signature, name);
    if (index == parameter_count) {
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", signature.function_name,
                   name);
      return;
    }
    // A filled slot means the parameter was already given by position or by an earlier keyword.
    if (slots_[index] != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", signature.function_name,
                   signature.parameters[index]);
      return;
    }
    slots_[index] = positional[positional_count + keyword];
  }

  // Only the first `required` parameters can be missing; defaulted ones may stay nullptr and are
  // left to the conversions.
  std::array<const char*, kMaxParameters> missing{};
  size_t missing_count = 0;
  for (size_t index = 0; index < signature.required; ++index) {
    if (slots_[index] == nullptr) missing[missing_count++] = signature.parameters[index];
  }
  if (missing_count != 0) {
    const std::string names = quoted_name_list(missing, missing_count);
    // e.g. trace called with only db_path reads "trace() missing 4 required positional arguments:
    // 'qualified_name', 'direction', 'depth', and 'edge_types'".
    PyErr_Format(PyExc_TypeError, "%s() missing %zu required positional %s: %s", signature.function_name,
                 missing_count, missing_count == 1 ? "argument" : "arguments", names.c_str());
    return;
  }
  // Set only after every check passes, so each early return leaves ok() false with its TypeError
  // pending.
  matched_ = true;
}

PyObject* Arguments::slot(size_t index) const {
  VELTRA_REQUIRE(matched_ && index < signature_.parameters.size());
  return slots_[index];
}

bool Arguments::text(size_t index, std::string& value) const {
  PyObject* const argument = slot(index);
  // Absence counts as success with value unchanged.
  return argument == nullptr || convert_text(argument, parameter_name(index), value);
}

bool Arguments::optional_text(size_t index, std::optional<std::string>& value) const {
  PyObject* const argument = slot(index);
  // value is engaged before the conversion runs, so after a failure it holds a default-constructed
  // value.
  if (argument == nullptr || argument == Py_None) return true;
  return convert_text(argument, parameter_name(index), value.emplace());
}

bool Arguments::count(size_t index, uint32_t& value) const {
  PyObject* const argument = slot(index);
  return argument == nullptr || convert_count(argument, parameter_name(index), value);
}

bool Arguments::optional_count(size_t index, std::optional<uint32_t>& value) const {
  PyObject* const argument = slot(index);
  if (argument == nullptr || argument == Py_None) return true;
  return convert_count(argument, parameter_name(index), value.emplace());
}

bool Arguments::flag(size_t index, bool& value) const {
  PyObject* const argument = slot(index);
  return argument == nullptr || convert_flag(argument, parameter_name(index), value);
}

bool Arguments::optional_flag(size_t index, std::optional<bool>& value) const {
  PyObject* const argument = slot(index);
  if (argument == nullptr || argument == Py_None) return true;
  return convert_flag(argument, parameter_name(index), value.emplace());
}

bool Arguments::texts(size_t index, std::vector<std::string>& value) const {
  // An absent list leaves value as given; None fails the list-or-tuple check.
  return slots_[index] == nullptr || convert_texts(slots_[index], parameter_name(index), value);
}

}  // namespace veltra::frame
