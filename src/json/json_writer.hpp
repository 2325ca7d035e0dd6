// Compact JSON writing primitives: strings with the library's escapes, integers, and floating
// numbers in their shortest round-trip text. Shared by the value form and the document form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

// Writes s between double quotes. Escapes only '"', '\\' and bytes below 0x20 (b t n f r by name,
// the rest as \u00xx, lowercase); every other byte, non-ASCII included, is copied as it is.
void append_json_string(std::string& out, std::string_view s);

void append_json_integer(std::string& out, std::int64_t value);
void append_json_integer(std::string& out, std::uint64_t value);

// Shortest text that reads back to the same value: plain decimal with at least one digit after
// the point when the decimal exponent D (value in [10^(D-1), 10^D)) lies in -4..16 (1.0, 0.0001),
// else mantissa "e" exponent (1e16, 1.5e-7); -0.0 for negative zero. The value must be finite.
void append_json_double(std::string& out, double value);

}  // namespace tarnwick
