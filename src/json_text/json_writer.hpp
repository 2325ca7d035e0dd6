// Compact JSON writing primitives: strings with the library's escapes, integers, and floating
// numbers in their shortest round-trip text. Shared by the value form and the document form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json_text/json_value.hpp"
#include "json_text/numbers.hpp"
#include "json_text/string_bytes.hpp"

namespace tarnwick {

// The JSON text of a value: compact, members in key order, numbers as below, and a floating
// number that is not finite as null.
void append_json(std::string& out, const JsonValue& value);
std::string write_json(const JsonValue& value);

// A text that two values share exactly when JSON Schema holds them equal: numbers by value in one
// form (a whole double as its integer digits, 1 and 1.0 alike), objects sorted by key (as they
// are). For sets of values: unique items, the members of a long enum.
void append_canonical_json(std::string& out, const JsonValue& value);

// Writes s between double quotes. Escapes only '"', '\\' and bytes below 0x20 (b t n f r by name,
// the rest as \u00xx, lowercase); every other byte, non-ASCII included, is copied as it is.
void append_json_string(std::string& out, std::string_view s);

// The same into raw memory with room for json_string_bound(s) bytes; returns the end written.
inline std::size_t json_string_bound(std::string_view s) { return 6 * s.size() + 2; }
char* write_json_string(char* out, std::string_view s);

// write_json_string for s known to hold no byte to escape: its bytes between double quotes.
inline char* write_plain_json_string(char* out, std::string_view s) {
  *out++ = '"';
  copy_short_bytes(out, s.data(), s.size());
  out += s.size();
  *out++ = '"';
  return out;
}

// The exact number of bytes write_json_string writes for s.
std::size_t json_string_size(std::string_view s);

}  // namespace tarnwick
