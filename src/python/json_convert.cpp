// Plain Python trees to JSON values. The conversion recurses once per container and stops at
// kMaxJsonDepth, like the JSON reader.
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "document/document_import.hpp"
#include "json_text/json_reader.hpp"
#include "python/binding.hpp"
#include "python/conversion_errors.hpp"
#include "python/convert.hpp"

namespace tarnwick::python {

namespace {

// A Python value that is no JSON value is what invalid JSON text is to the C face.
constexpr ErrorCode kJson = ErrorCode::InvalidJson;

// MARK: - Python to JSON

// Containers open around the one being converted, counted like the JSON reader counts them.
class Depth {
 public:
  // Enters one more container; false with ValueError set when that is one too many.
  bool enter(std::size_t depth) {
    if (depth > kMaxJsonDepth) return fail("value nests deeper than " + std::to_string(kMaxJsonDepth) + " levels", kJson);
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

// out null: the value is only checked, as it would be converted, and nothing is built.
bool from_python(PyObject* obj, std::size_t depth, JsonValue* out);

bool string_from(PyObject* obj, JsonValue* out) {
  const std::optional<std::string_view> text = utf8_view(obj);
  if (!text) return fail_host();
  if (out != nullptr) out->v.emplace<std::string>(*text);
  return true;
}

// -2^63 .. 2^64-1; outside that, "JSON number out of range" while the value still fits 128 bits
// (signed below zero, unsigned above), and the host's overflow error beyond.
bool integer_from(PyObject* obj, JsonValue* out) {
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(obj, &overflow);
  if (value == -1 && PyErr_Occurred() != nullptr) return fail_host();
  if (overflow == 0) {
    if (out != nullptr) *out = static_cast<std::int64_t>(value);
    return true;
  }
  if (overflow > 0) {
    const unsigned long long unsigned_value = PyLong_AsUnsignedLongLong(obj);
    if (PyErr_Occurred() == nullptr) {
      if (out != nullptr) *out = static_cast<std::uint64_t>(unsigned_value);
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
  return fail("JSON number out of range", kJson);
}

bool float_from(PyObject* obj, JsonValue* out) {
  const double value = PyFloat_AsDouble(obj);
  if (value == -1.0 && PyErr_Occurred() != nullptr) return fail_host();
  if (out == nullptr) return true;
  if (std::isfinite(value)) {
    *out = value;
  } else {
    *out = nullptr;
  }
  return true;
}

// Lists, tuples and other sequences: the length once, then exactly that many items.
bool array_from_sequence(PyObject* obj, std::size_t depth, JsonValue* out) {
  Depth guard;
  if (!guard.enter(depth + 1)) return false;
  const Py_ssize_t length = PySequence_Size(obj);
  if (length < 0) return fail_host();
  JsonArray array;
  // Only a real list or tuple vouches for its length; a __len__ may say anything.
  if (out != nullptr && (PyList_CheckExact(obj) || PyTuple_CheckExact(obj))) {
    array.reserve(static_cast<std::size_t>(length));
  }
  const bool exact_list = PyList_CheckExact(obj);
  for (Py_ssize_t i = 0; i < length; ++i) {
    // A new reference: converting earlier items may run code that shrinks the list. A list's
    // own lookup raises the IndexError its item access would, without the generic dispatch.
    Ref item = exact_list ? Ref::borrow(PyList_GetItem(obj, i)) : Ref::steal(PySequence_GetItem(obj, i));
    if (!item) return fail_host();
    if (out == nullptr) {
      if (!from_python(item.get(), depth + 1, nullptr)) return false;
      continue;
    }
    if (!from_python(item.get(), depth + 1, &array.emplace_back())) return false;
  }
  if (out != nullptr) *out = std::move(array);
  return true;
}

bool array_from_set(PyObject* obj, std::size_t depth, JsonValue* out) {
  Depth guard;
  if (!guard.enter(depth + 1)) return false;
  Ref iterator = Ref::steal(PyObject_GetIter(obj));
  if (!iterator) return fail_host();
  JsonArray array;
  while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
    if (out == nullptr) {
      if (!from_python(item.get(), depth + 1, nullptr)) return false;
      continue;
    }
    if (!from_python(item.get(), depth + 1, &array.emplace_back())) return false;
  }
  if (PyErr_Occurred() != nullptr) return fail_host();
  if (out != nullptr) *out = std::move(array);
  return true;
}

// One member; false with the Python error set.
// members null: only checked; kept, when given, keeps only the member of that key.
bool member_from(PyObject* key, PyObject* value, std::size_t depth, std::vector<JsonMember>* members,
                 std::optional<std::string_view> kept = std::nullopt) {
  if (!PyUnicode_Check(key)) return fail_unexpected_type(key, kStrKind, kJson);
  const std::optional<std::string_view> key_text = utf8_view(key);
  if (!key_text) return fail_host();
  if (members == nullptr || (kept && *key_text != *kept)) return from_python(value, depth + 1, nullptr);
  JsonMember& member = members->emplace_back();
  member.key.assign(key_text->data(), key_text->size());
  return from_python(value, depth + 1, &member.value);
}

// Owned references to the keys and values of an exact dict, taken before any value is converted,
// as keys() and values() would give them: a value's code may change the dict, never the snapshot.
class DictSnapshot {
 public:
  explicit DictSnapshot(PyObject* dict) {
    const auto length = static_cast<std::size_t>(PyDict_Size(dict));
    // A record's few members fit in place: one allocation less per object.
    if (length > kInPlace) {
      heap_.resize(2 * length);
      items_ = heap_.data();
    }
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    // Walking an exact dict runs no Python code, so nothing can change it before this ends.
    while (size_ < length && PyDict_Next(dict, &position, &key, &value) != 0) {
      Py_INCREF(key);
      Py_INCREF(value);
      items_[2 * size_] = key;
      items_[2 * size_ + 1] = value;
      ++size_;
    }
  }
  ~DictSnapshot() {
    for (std::size_t i = 0; i < 2 * size_; ++i) Py_DECREF(items_[i]);
  }
  DictSnapshot(const DictSnapshot&) = delete;
  DictSnapshot& operator=(const DictSnapshot&) = delete;

  std::size_t size() const { return size_; }
  PyObject* key(std::size_t i) const { return items_[2 * i]; }
  PyObject* value(std::size_t i) const { return items_[2 * i + 1]; }

 private:
  static constexpr std::size_t kInPlace = 16;
  PyObject* in_place_[2 * kInPlace];
  std::vector<PyObject*> heap_;
  PyObject** items_ = in_place_;
  std::size_t size_ = 0;
};

// kept: as for member_from.
bool object_from_dict(PyObject* obj, std::size_t depth, JsonValue* out,
                      std::optional<std::string_view> kept = std::nullopt) {
  Depth guard;
  if (!guard.enter(depth + 1)) return false;
  const DictSnapshot items(obj);
  std::vector<JsonMember> members;
  if (out != nullptr) members.reserve(kept ? 1 : items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!member_from(items.key(i), items.value(i), depth, out != nullptr ? &members : nullptr, kept)) return false;
  }
  if (out != nullptr) *out = JsonObject::from_members(std::move(members));
  return true;
}

// Keys and values are taken once up front; of two equal keys the later value wins.
bool object_from_mapping(PyObject* obj, std::size_t depth, JsonValue* out) {
  Depth guard;
  if (!guard.enter(depth + 1)) return false;
  MappingItems items;
  if (!take_mapping_items(obj, items)) return fail_host();
  std::vector<JsonMember> members;
  if (out != nullptr) members.reserve(static_cast<std::size_t>(items.length));
  for (Py_ssize_t i = 0; i < items.length; ++i) {
    Ref key;
    Ref value;
    if (!mapping_item(items, i, key, value)) return fail_host();
    if (!member_from(key.get(), value.get(), depth, out != nullptr ? &members : nullptr)) return false;
  }
  if (out != nullptr) *out = JsonObject::from_members(std::move(members));
  return true;
}

bool from_python(PyObject* obj, std::size_t depth, JsonValue* out) {
  // Identity and exact types first: they are most of any document and need no subclass test.
  if (obj == Py_None) {
    if (out != nullptr) *out = nullptr;
    return true;
  }
  if (obj == Py_True || obj == Py_False) {
    if (out != nullptr) *out = obj == Py_True;
    return true;
  }
  if (PyUnicode_CheckExact(obj)) return string_from(obj, out);
  if (PyLong_CheckExact(obj)) return integer_from(obj, out);
  if (PyFloat_CheckExact(obj)) return float_from(obj, out);
  if (PyDict_CheckExact(obj)) return object_from_dict(obj, depth, out);
  if (PyList_CheckExact(obj)) return array_from_sequence(obj, depth, out);

  // Then the documented order, which decides for subclasses.
  if (PyLong_Check(obj)) return integer_from(obj, out);
  if (PyList_Check(obj) || PyTuple_Check(obj)) return array_from_sequence(obj, depth, out);
  if (PyDict_Check(obj)) return object_from_mapping(obj, depth, out);
  if (PyUnicode_Check(obj)) return string_from(obj, out);
  if (PyBytes_Check(obj)) return fail("invalid type: byte array, expected any valid JSON value", kJson);
  if (PyByteArray_Check(obj)) return fail_unexpected_type(obj, kBytesKind, kJson);
  if (PyFloat_Check(obj)) return float_from(obj, out);
  if (PyAnySet_Check(obj)) return array_from_set(obj, depth, out);
  if (is_sequence(obj)) return array_from_sequence(obj, depth, out);
  if (is_mapping(obj)) return object_from_mapping(obj, depth, out);
  return fail("unsupported type " + type_name(obj).value_or("unknown"), kJson);
}

// Whether a str key of an exact dict reads as text; a key whose text cannot be read is left for
// the conversion to refuse in its turn. Neither reading a dict nor a str's text runs Python code.
bool has_key_text(PyObject* dict, std::string_view text) {
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(dict, &position, &key, &value) != 0) {
    if (!PyUnicode_Check(key)) continue;
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(key, &size);
    if (data == nullptr) {
      PyErr_Clear();
    } else if (std::string_view(data, static_cast<std::size_t>(size)) == text) {
      return true;
    }
  }
  return false;
}

// Whether obj and everything in it is what PythonTree reads in place (see is_plain_document),
// adding the import's rough size of its JSON text to rough_size on the way.
bool is_plain_value(PyObject* obj, std::size_t depth, std::size_t& rough_size) {
  if (PyUnicode_CheckExact(obj)) {
    Py_ssize_t size = 0;
    if (PyUnicode_AsUTF8AndSize(obj, &size) == nullptr) {
      PyErr_Clear();
      return false;
    }
    rough_size += static_cast<std::size_t>(size) + 2;
    return true;
  }
  if (PyLong_CheckExact(obj)) {
    int overflow = 0;
    PyLong_AsLongLongAndOverflow(obj, &overflow);
    if (overflow > 0) PyLong_AsUnsignedLongLong(obj);
    if (PyErr_Occurred() != nullptr || overflow < 0) {
      PyErr_Clear();
      return false;
    }
    rough_size += 1;
    return true;
  }
  const bool is_dict = PyDict_CheckExact(obj);
  if (!is_dict && !PyList_CheckExact(obj)) {
    rough_size += 1;
    return obj == Py_None || obj == Py_True || obj == Py_False || PyFloat_CheckExact(obj);
  }
  // The same bounds as the conversion's: the JSON depth, and the interpreter's own.
  if (depth + 1 > kMaxJsonDepth) return false;
  if (Py_EnterRecursiveCall("") != 0) {
    PyErr_Clear();
    return false;
  }
  bool plain = true;
  std::size_t length = 0;
  if (is_dict) {
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (plain && PyDict_Next(obj, &position, &key, &value) != 0) {
      plain = PyUnicode_CheckExact(key) && is_plain_value(key, depth + 1, rough_size) &&
              is_plain_value(value, depth + 1, rough_size);
      rough_size += 1;  // the colon
      ++length;
    }
  } else {
    length = static_cast<std::size_t>(PyList_Size(obj));
    for (std::size_t i = 0; plain && i < length; ++i) {
      plain = is_plain_value(PyList_GetItem(obj, static_cast<Py_ssize_t>(i)), depth + 1, rough_size);
    }
  }
  rough_size += length == 0 ? 2 : length + 1;  // brackets or braces, and commas
  Py_LeaveRecursiveCall();
  return plain;
}

}  // namespace

std::optional<std::size_t> plain_document_size(PyObject* obj) {
  std::size_t rough_size = 0;
  if (!PyDict_CheckExact(obj) || !is_plain_value(obj, 0, rough_size)) return std::nullopt;
  return rough_size;
}

// The import reads nothing of a document but its call member when it has one, and nothing of a
// list: such a document is checked whole, raising what its conversion would, but only what the
// import reads is built.
std::optional<JsonValue> json_value_from_python(PyObject* obj) {
  JsonValue value;
  if (PyList_CheckExact(obj)) {
    if (!from_python(obj, 0, nullptr)) return std::nullopt;
    return value;
  }
  if (PyDict_CheckExact(obj) && has_key_text(obj, kCallMember)) {
    if (!object_from_dict(obj, 0, &value, kCallMember)) return std::nullopt;
    return value;
  }
  if (!from_python(obj, 0, &value)) return std::nullopt;
  return value;
}

}  // namespace tarnwick::python
