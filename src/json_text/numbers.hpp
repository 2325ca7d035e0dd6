// Every conversion between numbers and their texts, through <charconv> only (locale-free,
// shortest round-trip): JSON number literals, notation cells typed int or float, and the number
// forms written into JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json_text/json_value.hpp"

namespace tarnwick {

// A JSON number literal (already checked against the JSON grammar) as a value: an integer when it
// has no fraction or exponent and fits 64 bits (signed, else unsigned); otherwise a floating
// number, -0 included. A literal too large for a double gives null, one too small a signed zero.
JsonValue json_number_from_literal(std::string_view literal);

// The same, but an integer literal beyond 64 bits, which a double would round, is a BigInteger:
// for readers that hand every number on exactly as written.
JsonValue json_number_exact(std::string_view literal);

// The exact digits of a whole number beyond 64 bits (a BigInteger, or an integral double such as
// 1e20 written out in full), or nullopt for any other number.
std::optional<std::string> big_digits(const JsonValue& value);

// Two numbers (int64, uint64, BigInteger or double, never nan) compared exactly, without rounding
// either to the other's type: -1, 0 or 1. 9007199254740993 is greater than 9007199254740992.0.
int compare_numbers(const JsonValue& a, const JsonValue& b);

// Whether a number is a whole number (2.0 and -0.0 are).
bool is_whole_number(const JsonValue& number);

// A cell typed int: an optional "+" or "-", one or more ASCII digits, nothing else, within range.
std::optional<std::int64_t> read_int_cell(std::string_view cell);

// A cell typed float: an optional sign, then digits with an optional point and optional exponent
// (.5, 5., 1e5, +3.14), or inf, infinity or nan in any case. Overflow gives infinity.
std::optional<double> read_float_cell(std::string_view cell);

// The JSON text of an int or float cell, exactly as the value read_int_cell or read_float_cell
// gives would be written (a float that is not finite as null), taking shortcuts where the cell
// already shows the digits. False, with nothing written, when the cell is not of the type.
bool append_int_cell_json(std::string& out, std::string_view cell);
bool append_float_cell_json(std::string& out, std::string_view cell);

// Whether an int cell is already its JSON text (no "+", no leading zero, no "-0", at most 18
// digits), so that a writer may copy it as it is.
bool int_cell_is_json(std::string_view cell);
// The same for a float cell: the shortest digits in the point form the writer uses ("-26.29",
// "0.5", "14.0"), at most 15 of them.
bool float_cell_is_json(std::string_view cell);

void append_json_integer(std::string& out, std::int64_t value);
void append_json_integer(std::string& out, std::uint64_t value);

// Shortest text that reads back to the same value: plain decimal with at least one digit after
// the point when the decimal exponent D (value in [10^(D-1), 10^D)) lies in -4..16 (1.0, 0.0001),
// else mantissa "e" exponent (1e16, 1.5e-7); -0.0 for negative zero. The value must be finite.
void append_json_double(std::string& out, double value);

}  // namespace tarnwick
