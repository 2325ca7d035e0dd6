// Small helpers for the two tool functions, which read Python objects attribute by attribute.
#pragma once

#include <Python.h>

#include <optional>
#include <string>

#include "lib/binding.hpp"
#include "lib/ref.hpp"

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

}  // namespace tarnwick::python
