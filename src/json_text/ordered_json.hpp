// A JSON value that keeps object members in the order the text gives them, for inputs whose order
// means something (the properties of a tool definition are its parameters, in order). The sorted
// JsonValue stays the form of documents; this one is read, looked at and written back, no more.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "json_text/json_value.hpp"

namespace tarnwick {

struct OrderedMember;

struct OrderedJson {
  enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };
  using Member = OrderedMember;

  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;                // String: its value; Number: the literal as written
  std::vector<OrderedJson> items;  // Array
  std::vector<Member> members;     // Object: first-met order, each key once

  bool is_object() const { return kind == Kind::Object; }
  bool is_array() const { return kind == Kind::Array; }
  bool is_string() const { return kind == Kind::String; }
  // The member's value, or nullptr; a linear scan (callers look up a few fixed keys).
  const OrderedJson* find(std::string_view key) const;

  // Defined below OrderedMember, which the member vector needs complete (clang checks this where
  // the bodies stand).
  OrderedJson();
  OrderedJson(const OrderedJson&);
  OrderedJson(OrderedJson&&) noexcept;
  OrderedJson& operator=(const OrderedJson&);
  OrderedJson& operator=(OrderedJson&&) noexcept;
  ~OrderedJson();
};

struct OrderedMember {
  std::string first;  // the key
  OrderedJson second;
};

inline OrderedJson::OrderedJson() = default;
inline OrderedJson::OrderedJson(const OrderedJson&) = default;
inline OrderedJson::OrderedJson(OrderedJson&&) noexcept = default;
inline OrderedJson& OrderedJson::operator=(const OrderedJson&) = default;
inline OrderedJson& OrderedJson::operator=(OrderedJson&&) noexcept = default;
inline OrderedJson::~OrderedJson() = default;

// Reads one JSON value as read_json does (same grammar, depth limit and errors). A key given twice
// keeps the place where it first stood and the value it was given last.
Expected<OrderedJson, Error> read_ordered_json(std::string_view text);

// Compact JSON text, members in their order; a number as its literal.
void append_ordered_json(std::string& out, const OrderedJson& value);

// The same value in the sorted form (a number read as read_json_exact reads it: an integer beyond
// 64 bits keeps its digits).
JsonValue to_json_value(const OrderedJson& value);

}  // namespace tarnwick
