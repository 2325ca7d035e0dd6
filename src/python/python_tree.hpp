// The document import's tree interface (document/json_tree.hpp) over Python objects, so that
// from_json imports a document in place, with no JSON tree built first. Only for documents that
// is_plain_document accepted: exact dicts with str keys, lists, strs with UTF-8, ints within 64
// bits, floats, bools and None. Reading those runs no Python code, so the borrowed objects stay
// where they are for the whole import.
#pragma once

#include <Python.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json_text/json_writer.hpp"
#include "json_text/numbers.hpp"
#include "parser/model.hpp"

namespace tarnwick::python {

struct PythonTree {
  using Value = PyObject*;

  // A dict's members sorted by their keys' UTF-8 bytes, as the JSON tree keeps an object's.
  class Object {
   public:
    explicit Object(PyObject* dict) { build(dict); }
    // The rows of a table mostly hold the same key objects in the same order as the row before:
    // such a row takes model's order and key texts instead of sorting its own.
    Object(PyObject* dict, const Object& model) {
      if (model.heap_.empty() && static_cast<std::size_t>(PyDict_Size(dict)) == model.size_) {
        std::array<std::pair<PyObject*, PyObject*>, kInPlace> items;  // keys and values as inserted
        Py_ssize_t position = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        for (std::size_t i = 0; i < model.size_ && PyDict_Next(dict, &position, &key, &value) != 0; ++i) {
          items[i] = {key, value};
        }
        while (size_ < model.size_) {
          const Member& same = model.in_place_[size_];
          const auto& [own_key, own_value] = items[model.inserted_[size_]];
          if (own_key != same.key_object) break;
          in_place_[size_++] = {same.key, own_value, own_key};
        }
        if (size_ == model.size_) {
          inserted_ = model.inserted_;
          return;
        }
      }
      build(dict);
    }

    std::size_t size() const { return size_; }
    std::string_view key(std::size_t i) const { return data()[i].key; }
    Value value(std::size_t i) const { return data()[i].value; }
    Value find(std::string_view key) const {
      const std::size_t at = position(key);
      return at < size_ ? data()[at].value : nullptr;
    }
    Value find(std::string_view key, std::size_t hint) const {
      if (hint < size_ && data()[hint].key == key) return data()[hint].value;
      return find(key);
    }
    std::size_t position(std::string_view key) const {
      const Member* members = data();
      const Member* at = std::lower_bound(members, members + size_, key,
                                          [](const Member& member, std::string_view k) { return member.key < k; });
      return at != members + size_ && at->key == key ? static_cast<std::size_t>(at - members) : size_;
    }

   private:
    struct Member {
      std::string_view key;
      PyObject* value;
      PyObject* key_object;
    };
    static constexpr std::size_t kInPlace = 16;

    void build(PyObject* dict) {
      const auto length = static_cast<std::size_t>(PyDict_Size(dict));
      // A record's few members fit in place: one allocation less per object.
      if (length > kInPlace) heap_.resize(length);
      Member* members = data();
      Py_ssize_t position = 0;
      PyObject* key = nullptr;
      PyObject* value = nullptr;
      size_ = 0;
      while (size_ < length && PyDict_Next(dict, &position, &key, &value) != 0) {
        Py_ssize_t key_size = 0;
        const char* key_text = PyUnicode_AsUTF8AndSize(key, &key_size);  // checked readable before
        members[size_++] = {std::string_view(key_text, static_cast<std::size_t>(key_size)), value, key};
      }
      const auto by_key = [](const Member& a, const Member& b) { return a.key < b.key; };
      if (!heap_.empty()) {
        std::sort(members, members + size_, by_key);
        return;
      }
      // Insertion sort of a record's few fields, noting where each one came from.
      for (std::size_t i = 0; i < size_; ++i) inserted_[i] = static_cast<std::uint8_t>(i);
      for (std::size_t i = 1; i < size_; ++i) {
        for (std::size_t j = i; j > 0 && by_key(members[j], members[j - 1]); --j) {
          std::swap(members[j], members[j - 1]);
          std::swap(inserted_[j], inserted_[j - 1]);
        }
      }
    }

    Member* data() { return heap_.empty() ? in_place_.data() : heap_.data(); }
    const Member* data() const { return heap_.empty() ? in_place_.data() : heap_.data(); }

    std::array<Member, kInPlace> in_place_;
    std::array<std::uint8_t, kInPlace> inserted_;  // in place: the insertion position of each member
    std::vector<Member> heap_;
    std::size_t size_ = 0;
  };

  class Array {
   public:
    explicit Array(PyObject* list) : list_(list), size_(static_cast<std::size_t>(PyList_Size(list))) {}
    std::size_t size() const { return size_; }
    Value operator[](std::size_t i) const { return PyList_GetItem(list_, static_cast<Py_ssize_t>(i)); }

   private:
    PyObject* list_;
    std::size_t size_;
  };

  static bool is_object(Value value) { return value != nullptr && PyDict_CheckExact(value); }
  static bool is_array(Value value) { return value != nullptr && PyList_CheckExact(value); }
  static std::optional<Object> object_of(Value value) {
    if (!is_object(value)) return std::nullopt;
    return Object(value);
  }
  static std::optional<Object> object_like(Value value, const Object& model) {
    if (!is_object(value)) return std::nullopt;
    return Object(value, model);
  }
  static std::optional<Array> array_of(Value value) {
    if (!is_array(value)) return std::nullopt;
    return Array(value);
  }
  static std::optional<std::string_view> string_of(Value value) {
    if (value == nullptr || !PyUnicode_CheckExact(value)) return std::nullopt;
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(value, &size);
    return std::string_view(text, static_cast<std::size_t>(size));
  }
  // A float that is not finite stands for null, as the conversion to JSON makes it.
  static DslType scalar_type(Value value) {
    if (PyLong_CheckExact(value)) return Int{};
    if (PyFloat_CheckExact(value) && std::isfinite(PyFloat_AsDouble(value))) return Float{};
    return Str{};
  }
  static void append_cell(std::string& out, Value value) {
    if (const auto text = string_of(value)) {
      out += *text;
    } else {
      append_json_text(out, value);
    }
  }

 private:
  // Compact, members in key order, a float that is not finite as null: the JSON writer's text.
  static void append_json_text(std::string& out, Value value) {
    // Numbers first: they are most of the cells that are not text.
    if (PyLong_CheckExact(value)) {
      int overflow = 0;
      const long long signed_value = PyLong_AsLongLongAndOverflow(value, &overflow);
      if (overflow == 0) {
        append_json_integer(out, static_cast<std::int64_t>(signed_value));
      } else {
        append_json_integer(out, static_cast<std::uint64_t>(PyLong_AsUnsignedLongLong(value)));
      }
    } else if (PyFloat_CheckExact(value)) {
      const double number = PyFloat_AsDouble(value);
      if (std::isfinite(number)) {
        append_json_double(out, number);
      } else {
        out += "null";
      }
    } else if (const auto text = string_of(value)) {
      append_json_string(out, *text);
    } else if (const auto array = array_of(value)) {
      out += '[';
      for (std::size_t i = 0; i < array->size(); ++i) {
        if (i != 0) out += ',';
        append_json_text(out, (*array)[i]);
      }
      out += ']';
    } else if (const auto object = object_of(value)) {
      out += '{';
      for (std::size_t m = 0; m < object->size(); ++m) {
        if (m != 0) out += ',';
        append_json_string(out, object->key(m));
        out += ':';
        append_json_text(out, object->value(m));
      }
      out += '}';
    } else if (value == Py_True || value == Py_False) {
      out += value == Py_True ? "true" : "false";
    } else {
      out += "null";
    }
  }
};

}  // namespace tarnwick::python
