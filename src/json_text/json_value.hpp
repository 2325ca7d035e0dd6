// The JSON value of the document form: null, boolean, integer (signed or unsigned 64-bit),
// floating number, string, array, object; and, where a reader keeps every number exact
// (read_json_exact), an integer beyond 64 bits as its digits. An object keeps one member per key, sorted by the keys'
// UTF-8 bytes, and setting a present key replaces its value in place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace tarnwick {

struct JsonValue;
struct JsonMember;
using JsonArray = std::vector<JsonValue>;

class JsonObject {
 public:
  JsonObject() = default;
  // Members in any order; of several with the same key the last one wins.
  static JsonObject from_members(std::vector<JsonMember> members);
  // Members already sorted by key bytes, each key once.
  static JsonObject from_sorted_members(std::vector<JsonMember> members);

  const JsonValue* find(std::string_view key) const;
  // The same, trying the member at position hint first: rows of one table mostly share their
  // keys, so the key of a row's field sits where it sat in the first row.
  const JsonValue* find(std::string_view key, std::size_t hint) const;
  // The position of key among the members, or size() when it is absent.
  std::size_t position(std::string_view key) const;

  const std::vector<JsonMember>& members() const { return members_; }
  // The members moved out, still sorted; the object is left empty.
  std::vector<JsonMember> take_members();
  bool empty() const;
  std::size_t size() const;
  bool operator==(const JsonObject& other) const;

 private:
  std::vector<JsonMember> members_;  // sorted by key bytes, keys unique
};

// An integer no 64-bit type holds, as its JSON literal: an optional "-", then digits without a
// leading zero.
struct BigInteger {
  std::string digits;
  bool operator==(const BigInteger&) const = default;
};

struct JsonValue {
  using Variant = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, JsonArray,
                               JsonObject, BigInteger>;
  Variant v;

  // Defined below JsonMember: building the variant may destroy a JsonObject, whose member
  // vector needs the complete JsonMember (clang checks this where the body stands).
  JsonValue();
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, JsonValue>)
  JsonValue(T&& value);  // NOLINT: implicit by design

  bool is_object() const { return std::holds_alternative<JsonObject>(v); }
  bool is_number() const {
    return std::holds_alternative<std::int64_t>(v) || std::holds_alternative<std::uint64_t>(v) ||
           std::holds_alternative<double>(v) || std::holds_alternative<BigInteger>(v);
  }
  const JsonObject* as_object() const { return std::get_if<JsonObject>(&v); }
  const JsonArray* as_array() const { return std::get_if<JsonArray>(&v); }
  const std::string* as_string() const { return std::get_if<std::string>(&v); }
  bool operator==(const JsonValue& other) const { return v == other.v; }
};

struct JsonMember {
  std::string key;
  JsonValue value;
  bool operator==(const JsonMember&) const = default;
};

inline std::vector<JsonMember> JsonObject::take_members() { return std::move(members_); }
inline bool JsonObject::empty() const { return members_.empty(); }
inline std::size_t JsonObject::size() const { return members_.size(); }
inline const JsonValue* JsonObject::find(std::string_view key, std::size_t hint) const {
  if (hint < members_.size() && members_[hint].key == key) return &members_[hint].value;
  return find(key);
}

inline JsonValue::JsonValue() : v(nullptr) {}

template <class T>
  requires(!std::is_same_v<std::remove_cvref_t<T>, JsonValue>)
JsonValue::JsonValue(T&& value) : v(std::forward<T>(value)) {}

}  // namespace tarnwick
