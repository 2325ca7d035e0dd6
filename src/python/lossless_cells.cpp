#include "python/lossless_cells.hpp"

#include <cmath>
#include <optional>
#include <unordered_set>
#include <variant>

#include "calls/lossless_text.hpp"
#include "python/binding.hpp"
#include "python/attributes.hpp"

namespace tarnwick::python {

namespace {

// The first nan or infinity in value, through dicts (keys and values), lists and tuples, each
// visited once. Runs no Python code, so the borrowed items stay alive while it walks.
std::optional<double> find_non_finite(PyObject* value) {
  std::unordered_set<PyObject*> seen;
  std::vector<PyObject*> pending = {value};
  while (!pending.empty()) {
    PyObject* object = pending.back();
    pending.pop_back();
    if (PyFloat_Check(object)) {
      const double number = PyFloat_AsDouble(object);
      if (!std::isfinite(number)) return number;
      continue;
    }
    if (seen.insert(object).second) push_items(object, pending);
  }
  return std::nullopt;
}

bool is_container(PyObject* value) {
  return PyDict_Check(value) || PyList_Check(value) || PyTuple_Check(value) || PyAnySet_Check(value);
}

// The value an Enum member stands for (what calls take for it), or value itself; a new reference,
// or empty with the error set.
Ref without_enum(PyObject* value) {
  Ref module = Ref::steal(PyImport_ImportModule("enum"));
  Ref enum_class = module ? Ref::steal(PyObject_GetAttrString(module.get(), "Enum")) : Ref{};
  if (!enum_class) return {};
  const int is_enum = PyObject_IsInstance(value, enum_class.get());
  if (is_enum < 0) return {};
  return is_enum == 1 ? Ref::steal(PyObject_GetAttrString(value, "value")) : Ref::borrow(value);
}

// json.dumps's default: an Enum member as its value, a set as an array, anything else as its str.
PyObject* json_default(PyObject*, PyObject* value) {
  if (PyAnySet_Check(value)) return PySequence_List(value);
  Ref plain = without_enum(value);
  if (!plain) return nullptr;
  return plain.get() == value ? PyObject_Str(value) : plain.release();
}

// Not const: the function object keeps a pointer to it, which CPython takes as mutable; nothing
// writes to it.
PyMethodDef json_default_def = {"_json_default", json_default, METH_O, nullptr};

}  // namespace

bool LosslessCells::write(PyObject* value, std::string_view output, bool line_start, std::string& cell) {
  if (!PyBool_Check(value) && !PyUnicode_CheckExact(value) && !PyLong_CheckExact(value) && !PyFloat_CheckExact(value) &&
      !is_container(value)) {
    Ref plain = without_enum(value);
    if (!plain) return false;
    if (plain.get() != value) {
      if (plain.get() == Py_None) return true;  // a member that stands for no value
      return write(plain.get(), output, line_start, cell);
    }
  }
  if (PyBool_Check(value)) {
    cell = value == Py_True ? "true" : "false";
    return true;
  }
  if (PyFloat_Check(value) || is_container(value)) {
    if (const std::optional<double> number = find_non_finite(value)) {
      const char* word = std::isnan(*number) ? "nan" : *number > 0 ? "inf" : "-inf";
      set_error(PyExc_ValueError,
                "the output " + std::string(output) + " holds " + word + ", which no result can carry");
      return false;
    }
  }
  if (is_container(value)) {
    std::string json;
    if (!json_text(value, json)) return false;
    // An object's text always stands as it is; an array's only where no line begins with it.
    cell = line_start ? lossless_text(json) : std::move(json);
    return true;
  }
  Ref text = Ref::steal(PyObject_Str(value));
  if (!text) return false;
  std::optional<std::string> cell_text = required_text(text.get());
  if (!cell_text) return false;
  cell = std::move(*cell_text);
  if (!travels_verbatim(cell)) cell = lossless_text(cell);
  return true;
}

// Compact, non-ASCII kept, what JSON has no form for by json_default, every "|" as \u007c.
bool LosslessCells::json_text(PyObject* value, std::string& out) {
  if (!dumps_) {
    Ref json = Ref::steal(PyImport_ImportModule("json"));
    dumps_ = json ? Ref::steal(PyObject_GetAttrString(json.get(), "dumps")) : Ref{};
    if (!dumps_) return false;
    Ref json_default_function = Ref::steal(PyCFunction_New(&json_default_def, nullptr));
    options_ = json_default_function
                   ? Ref::steal(Py_BuildValue("{s:O,s:(ss),s:O,s:O}", "ensure_ascii", Py_False, "separators", ",", ":",
                                              "allow_nan", Py_False, "default", json_default_function.get()))
                   : Ref{};
    if (!options_) {
      dumps_ = Ref{};
      return false;
    }
  }
  Ref arguments = Ref::steal(PyTuple_Pack(1, value));
  if (!arguments) return false;
  Ref text = Ref::steal(PyObject_Call(dumps_.get(), arguments.get(), options_.get()));
  if (!text) return false;
  std::optional<std::string> json = required_text(text.get());
  if (!json) return false;
  out = std::move(*json);
  escape_bars_in_json(out);
  return true;
}

int dict_is_one_value(const std::vector<FunctionParam>& outputs, PyObject* dict) {
  if (outputs.empty()) return 0;  // no cell to hold it
  if (outputs.size() == 1 && outputs.front().name == "result" &&
      !std::holds_alternative<Reference>(outputs.front().param_type)) {
    return 1;
  }
  if (PyDict_Size(dict) == 0) return 0;
  for (const FunctionParam& output : outputs) {
    Ref key = new_str(output.name);
    if (!key) return -1;
    const int named = PyDict_Contains(dict, key.get());
    if (named != 0) return named < 0 ? -1 : 0;
  }
  return 1;
}

}  // namespace tarnwick::python
