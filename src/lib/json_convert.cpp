// Plain Python trees to JSON values. The conversion recurses once per container and stops at
// kMaxJsonDepth, like the JSON reader.
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "json_text/json_reader.hpp"
#include "lib/binding.hpp"
#include "lib/conversion_errors.hpp"
#include "lib/convert.hpp"

namespace tarnwick::python {

namespace {

// MARK: - Python to JSON

// Containers open around the one being converted, counted like the JSON reader counts them.
class Depth {
 public:
  // Enters one more container; false with ValueError set when that is one too many.
  bool enter(std::size_t depth) {
    if (depth > kMaxJsonDepth) return fail("value nests deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    if (Py_EnterRecursiveCall(" while converting a value to JSON") != 0) return fail_host();
    entered_ = true;
    return true;
  }
  ~Depth() {
    if (entered_) Py_LeaveRecursiveCall();
  }

 private:
  bool entered_ = false;
};

bool from_python(PyObject* obj, std::size_t depth, JsonValue& out);

bool string_from(PyObject* obj, JsonValue& out) {
  const std::optional<std::string_view> text = utf8_view(obj);
  if (!text) return fail_host();
  out = std::string(*text);
  return true;
}

// -2^63 .. 2^64-1; outside that, "JSON number out of range" while the value still fits 128 bits
// (signed below zero, unsigned above), and the host's overflow error beyond.
bool integer_from(PyObject* obj, JsonValue& out) {
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(obj, &overflow);
  if (value == -1 && PyErr_Occurred() != nullptr) return fail_host();
  if (overflow == 0) {
    out = static_cast<std::int64_t>(value);
    return true;
  }
  if (overflow > 0) {
    const unsigned long long unsigned_value = PyLong_AsUnsignedLongLong(obj);
    if (PyErr_Occurred() == nullptr) {
      out = static_cast<std::uint64_t>(unsigned_value);
      return true;
    }
    PyErr_Clear();
  }
  // The upper 64 bits decide whether the value fits 128 bits.
  Ref shift = Ref::steal(PyLong_FromLong(64));
  Ref high = shift ? Ref::steal(PyNumber_Rshift(obj, shift.get())) : Ref();
  if (!high) return fail_host();
  if (overflow > 0) {
    PyLong_AsUnsignedLongLong(high.get());
  } else {
    int high_overflow = 0;
    PyLong_AsLongLongAndOverflow(high.get(), &high_overflow);
    if (high_overflow != 0) PyErr_SetString(PyExc_OverflowError, "int too big to convert");
  }
  if (PyErr_Occurred() != nullptr) {
    PyErr_Clear();
    PyErr_SetString(PyExc_OverflowError, "int too big to convert");
    return fail_host();
  }
  return fail("JSON number out of range");
}

bool float_from(PyObject* obj, JsonValue& out) {
  const double value = PyFloat_AsDouble(obj);
  if (value == -1.0 && PyErr_Occurred() != nullptr) return fail_host();
  if (std::isfinite(value)) {
    out = value;
  } else {
    out = nullptr;
  }
  return true;
}

// Lists, tuples and other sequences: the length once, then exactly that many items.
bool array_from_sequence(PyObject* obj, std::size_t depth, JsonValue& out) {
  Depth guard;
  if (!guard.enter(depth + 1)) return false;
  const Py_ssize_t length = PySequence_Size(obj);
  if (length < 0) return fail_host();
  JsonArray array;
  // Only a real list or tuple vouches for its length; a __len__ may say anything.
  if (PyList_CheckExact(obj) || PyTuple_CheckExact(obj)) array.reserve(static_cast<std::size_t>(length));
  for (Py_ssize_t i = 0; i < length; ++i) {
    // A new reference: converting earlier items may run code that shrinks the list.
    Ref item = Ref::steal(PySequence_GetItem(obj, i));
    if (!item) return fail_host();
    JsonValue value;
    if (!from_python(item.get(), depth + 1, value)) return false;
    array.push_back(std::move(value));
  }
  out = std::move(array);
  return true;
}

bool array_from_set(PyObject* obj, std::size_t depth, JsonValue& out) {
  Depth guard;
  if (!guard.enter(depth + 1)) return false;
  Ref iterator = Ref::steal(PyObject_GetIter(obj));
  if (!iterator) return fail_host();
  JsonArray array;
  while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
    JsonValue value;
    if (!from_python(item.get(), depth + 1, value)) return false;
    array.push_back(std::move(value));
  }
  if (PyErr_Occurred() != nullptr) return fail_host();
  out = std::move(array);
  return true;
}

// Keys and values are taken once up front; of two equal keys the later value wins.
bool object_from_mapping(PyObject* obj, std::size_t depth, JsonValue& out) {
  Depth guard;
  if (!guard.enter(depth + 1)) return false;
  MappingItems items;
  if (!take_mapping_items(obj, items)) return fail_host();
  std::vector<JsonMember> members;
  members.reserve(static_cast<std::size_t>(items.length));
  for (Py_ssize_t i = 0; i < items.length; ++i) {
    Ref key;
    Ref value;
    if (!mapping_item(items, i, key, value)) return fail_host();
    if (!PyUnicode_Check(key.get())) return fail_unexpected_type(key.get(), kStrKind);
    const std::optional<std::string_view> key_text = utf8_view(key.get());
    if (!key_text) return fail_host();
    JsonMember member{std::string(*key_text), JsonValue()};
    if (!from_python(value.get(), depth + 1, member.value)) return false;
    members.push_back(std::move(member));
  }
  out = JsonObject::from_members(std::move(members));
  return true;
}

bool from_python(PyObject* obj, std::size_t depth, JsonValue& out) {
  // Identity and exact types first: they are most of any document and need no subclass test.
  if (obj == Py_None) {
    out = nullptr;
    return true;
  }
  if (obj == Py_True || obj == Py_False) {
    out = obj == Py_True;
    return true;
  }
  if (PyUnicode_CheckExact(obj)) return string_from(obj, out);
  if (PyLong_CheckExact(obj)) return integer_from(obj, out);
  if (PyFloat_CheckExact(obj)) return float_from(obj, out);
  if (PyDict_CheckExact(obj)) return object_from_mapping(obj, depth, out);
  if (PyList_CheckExact(obj)) return array_from_sequence(obj, depth, out);

  // Then the documented order, which decides for subclasses.
  if (PyLong_Check(obj)) return integer_from(obj, out);
  if (PyList_Check(obj) || PyTuple_Check(obj)) return array_from_sequence(obj, depth, out);
  if (PyDict_Check(obj)) return object_from_mapping(obj, depth, out);
  if (PyUnicode_Check(obj)) return string_from(obj, out);
  if (PyBytes_Check(obj)) return fail("invalid type: byte array, expected any valid JSON value");
  if (PyByteArray_Check(obj)) return fail_unexpected_type(obj, kBytesKind);
  if (PyFloat_Check(obj)) return float_from(obj, out);
  if (PyAnySet_Check(obj)) return array_from_set(obj, depth, out);
  if (is_sequence(obj)) return array_from_sequence(obj, depth, out);
  if (is_mapping(obj)) return object_from_mapping(obj, depth, out);
  return fail("unsupported type " + type_name(obj).value_or("unknown"));
}

}  // namespace

std::optional<JsonValue> json_value_from_python(PyObject* obj) {
  JsonValue value;
  if (!from_python(obj, 0, value)) return std::nullopt;
  return value;
}

}  // namespace tarnwick::python
