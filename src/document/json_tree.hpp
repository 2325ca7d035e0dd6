// How the import reads a document. The import is written once against this small interface and
// runs over the core's JSON tree (below) and, in the Python module, straight over Python objects.
// A tree type gives:
//   Value   a pointer-like handle to one value, null for an absent member;
//   Object  size(), key(i) and value(i) in the order of the keys' UTF-8 bytes, find(key),
//           find(key, hint) (the member at position hint tried first) and position(key);
//   Array   size() and operator[](i);
//   is_object, is_array, object_of, array_of, string_of: null-safe looks at a Value;
//   object_like(value, model): object_of for an object that likely has model's keys (a row);
//   scalar_type: Int for an integer, Float for a finite floating number, Str for the rest;
//   append_cell: a string's own text, any other scalar's JSON text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json_text/json_value.hpp"
#include "json_text/json_writer.hpp"
#include "parser/model.hpp"

namespace tarnwick {

struct JsonTree {
  using Value = const JsonValue*;

  class Object {
   public:
    explicit Object(const JsonObject& object) : object_(&object) {}
    std::size_t size() const { return object_->size(); }
    std::string_view key(std::size_t i) const { return object_->members()[i].key; }
    Value value(std::size_t i) const { return &object_->members()[i].value; }
    Value find(std::string_view key) const { return object_->find(key); }
    Value find(std::string_view key, std::size_t hint) const { return object_->find(key, hint); }
    std::size_t position(std::string_view key) const { return object_->position(key); }

   private:
    const JsonObject* object_;
  };

  class Array {
   public:
    explicit Array(const JsonArray& array) : array_(&array) {}
    std::size_t size() const { return array_->size(); }
    Value operator[](std::size_t i) const { return &(*array_)[i]; }

   private:
    const JsonArray* array_;
  };

  static bool is_object(Value value) { return value != nullptr && value->is_object(); }
  static bool is_array(Value value) { return value != nullptr && value->as_array() != nullptr; }
  static std::optional<Object> object_of(Value value) {
    if (!is_object(value)) return std::nullopt;
    return Object(*value->as_object());
  }
  static std::optional<Object> object_like(Value value, const Object& /*model*/) { return object_of(value); }
  static std::optional<Array> array_of(Value value) {
    if (!is_array(value)) return std::nullopt;
    return Array(*value->as_array());
  }
  static std::optional<std::string_view> string_of(Value value) {
    const std::string* text = value != nullptr ? value->as_string() : nullptr;
    if (text == nullptr) return std::nullopt;
    return *text;
  }
  static DslType scalar_type(Value value) {
    if (std::holds_alternative<std::int64_t>(value->v) || std::holds_alternative<std::uint64_t>(value->v)) return Int{};
    if (std::holds_alternative<double>(value->v)) return Float{};
    return Str{};
  }
  static void append_cell(std::string& out, Value value) {
    if (const std::string* text = value->as_string()) {
      out += *text;
    } else {
      append_json(out, *value);
    }
  }
};

}  // namespace tarnwick
