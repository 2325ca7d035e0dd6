// Small helpers for the two tool functions, which read Python objects attribute by attribute.
#pragma once

#include <Python.h>

#include <optional>
#include <vector>
#include <string>

#include "python/binding.hpp"
#include "python/ref.hpp"

namespace tarnwick::python {

// obj.name(arg); a new reference, or empty with the error set.
inline Ref call_attribute(PyObject* obj, const char* name, PyObject* arg) {
  Ref function = Ref::steal(PyObject_GetAttrString(obj, name));
  if (!function) return {};
  return Ref::steal(PyObject_CallFunctionObjArgs(function.get(), arg, nullptr));
}

// The text of a value that must be a str: TypeError "'int' object cannot be converted to 'str'"
// otherwise, and the encoding error for a lone surrogate.
inline std::optional<std::string> required_text(PyObject* obj) {
  if (!PyUnicode_Check(obj)) {
    set_error(PyExc_TypeError, conversion_error_text(obj, kStrKind));
    return std::nullopt;
  }
  const std::optional<std::string_view> text = utf8_view(obj);
  if (!text) return std::nullopt;
  return std::string(*text);
}

// Puts the items of a dict (its keys and values), list or tuple on pending, borrowed, and returns
// how many entries it holds; -1, with nothing put, for any other object. Runs no Python code.
inline Py_ssize_t push_items(PyObject* object, std::vector<PyObject*>& pending) {
  if (PyDict_Check(object)) {
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* item = nullptr;
    while (PyDict_Next(object, &position, &key, &item) != 0) {
      pending.push_back(key);
      pending.push_back(item);
    }
    return PyDict_Size(object);
  }
  if (!PyList_Check(object) && !PyTuple_Check(object)) return -1;
  const bool is_list = PyList_Check(object);
  const Py_ssize_t length = is_list ? PyList_Size(object) : PyTuple_Size(object);
  for (Py_ssize_t i = 0; i < length; ++i) pending.push_back(is_list ? PyList_GetItem(object, i) : PyTuple_GetItem(object, i));
  return length;
}

}  // namespace tarnwick::python
