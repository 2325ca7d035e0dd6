// JSON writing primitives. Numbers go through <charconv> only: locale-free and shortest round-trip.
#include "json_text/json_writer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "json_text/numbers.hpp"
#include "json_text/string_bytes.hpp"

namespace tarnwick {

namespace {

// Appends JSON text for a value tree to a caller's string, in a compact form and in a canonical
// form meant for comparing values. append_json sends ValueWriter through the tree, and it calls
// itself again for each item and member. Strings in both forms pass through append_json_string,
// which makes room first and then lets write_json_string fill it, with needs_escape choosing
// between a plain copy and escaping byte by byte. append_canonical_json handles doubles, big
// integers and containers itself and leaves the other values to append_json.
char* write_escape(char* out, unsigned char c) {
  const char* named = nullptr;
  switch (c) {
    case '"': named = "\\\""; break;
    case '\\': named = "\\\\"; break;
    case 0x08: named = "\\b"; break;
    case 0x09: named = "\\t"; break;
    case 0x0A: named = "\\n"; break;
    case 0x0C: named = "\\f"; break;
    case 0x0D: named = "\\r"; break;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      std::memcpy(out, escape, 6);
      return out + 6;
    }
  }
  out[0] = named[0];
  out[1] = named[1];
  return out + 2;
}

// True when one of the eight bytes in word is '"', '\\' or below 0x20. Each test is exact for
// "some byte matches": a borrow only starts at a matching byte.
bool has_byte_to_escape(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  // The xor turns a byte equal to the quote into zero, so finding a quote becomes finding a zero
  // byte.
  const std::uint64_t quotes = word ^ (kOnes * '"');
  const std::uint64_t backslashes = word ^ (kOnes * '\\');
  // Masking with ~word drops bytes of 0x80 and above: 0xC3 - 0x20 = 0xA3 still has its high bit
  // set, yet 0xC3 needs no escape.
  const std::uint64_t below_space = (word - kOnes * 0x20) & ~word;
  const std::uint64_t zero_quote = (quotes - kOnes) & ~quotes;
  const std::uint64_t zero_backslash = (backslashes - kOnes) & ~backslashes;
  return ((below_space | zero_quote | zero_backslash) & kHighs) != 0;
}

// memcpy allows a read at any alignment. Byte order does not matter, since the callers only ask
// whether some byte matches.
std::uint64_t load8(const char* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, 8);
  return word;
}

std::uint64_t load4(const char* p) {
  std::uint32_t word = 0;
  std::memcpy(&word, p, 4);
  return word;
}

// True when s holds a byte that must be escaped. Values are mostly short, so the bytes are read
// as at most a few words, overlapping at the end instead of looping over a tail.
bool needs_escape(std::string_view s) {
  const char* p = s.data();
  const std::size_t n = s.size();
  if (n >= 8) {
    // The bound is strict because the read after the loop covers the last 8 bytes: for n = 16 the
    // loop checks bytes 0 to 7 only, and for n = 11 the final read starts at byte 3.
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (has_byte_to_escape(load8(p + i))) return true;
    }
    return has_byte_to_escape(load8(p + n - 8));
  }
  // Two reads of 4 fill the whole word, overlapping for n below 8: n = 6 reads bytes 0 to 3 and 2
  // to 5. Zero filler would count as bytes below 0x20, so shorter strings go through the table
  // instead.
  if (n >= 4) return has_byte_to_escape(load4(p) | (load4(p + n - 4) << 32));
  for (std::size_t i = 0; i < n; ++i) {
    if (kStringSpecial[static_cast<unsigned char>(p[i])]) return true;
  }
  return false;
}

}  // namespace

char* write_json_string(char* out, std::string_view s) {
  *out++ = '"';
  if (!needs_escape(s)) {
    copy_short_bytes(out, s.data(), s.size());
    out += s.size();
  } else {
    // Bytes since the last escape form a run that is copied in one go when the next escape or the
    // end comes. For a"b the run a is copied, the quote becomes two bytes, run_start moves to 2
    // and the tail b follows.
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (!kStringSpecial[c]) continue;
      std::memcpy(out, s.data() + run_start, i - run_start);
      out = write_escape(out + (i - run_start), c);
      run_start = i + 1;
    }
    std::memcpy(out, s.data() + run_start, s.size() - run_start);
    out += s.size() - run_start;
  }
  *out++ = '"';
  return out;
}

std::size_t json_string_size(std::string_view s) {
  std::size_t size = s.size() + 2;
  if (!needs_escape(s)) return size;
  for (const char byte : s) {
    const auto c = static_cast<unsigned char>(byte);
    if (!kStringSpecial[c]) continue;
    const bool named = c == '"' || c == '\\' || c == 0x08 || c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D;
    size += named ? 1 : 5;
  }
  return size;
}

void append_json_string(std::string& out, std::string_view s) {
  const std::size_t start = out.size();
  // Room is made for the worst case and cut back to the written end below. The resize may move the
  // buffer, so s must not point into out, and the write pointer is taken only afterwards.
  out.resize(start + (needs_escape(s) ? json_string_bound(s) : s.size() + 2));
  char* end = write_json_string(out.data() + start, s);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

namespace {

struct ValueWriter {
  std::string& out;
  void operator()(std::nullptr_t) const { out += "null"; }
  void operator()(bool b) const { out += b ? "true" : "false"; }
  void operator()(std::int64_t i) const { append_json_integer(out, i); }
  void operator()(std::uint64_t u) const { append_json_integer(out, u); }
  void operator()(const BigInteger& b) const { out += b.digits; }
  void operator()(double d) const {
    // JSON has no text for infinity or nan, and append_json_double requires a finite value.
    if (std::isfinite(d)) {
      append_json_double(out, d);
    } else {
      out += "null";
    }
  }
  void operator()(const std::string& s) const { append_json_string(out, s); }
  void operator()(const JsonArray& array) const {
    out += '[';
    for (std::size_t i = 0; i < array.size(); ++i) {
      if (i > 0) out += ',';
      std::visit(*this, array[i].v);
    }
    out += ']';
  }
  void operator()(const JsonObject& object) const {
    out += '{';
    bool first = true;
    for (const JsonMember& member : object.members()) {
      if (!first) out += ',';
      first = false;
      append_json_string(out, member.key);
      out += ':';
      std::visit(*this, member.value.v);
    }
    out += '}';
  }
};

}  // namespace

// Recursion follows the value's depth, which every source bounds: the reader and the Python
// conversion by their depth limits, the export by its nesting limit.
void append_json(std::string& out, const JsonValue& value) { std::visit(ValueWriter{out}, value.v); }

std::string write_json(const JsonValue& value) {
  std::string out;  // no reserve: cell texts of numbers fit the string's own buffer
  append_json(out, value);
  return out;
}

void append_canonical_json(std::string& out, const JsonValue& value) {
  // This comes first so that a double 1e20 and a BigInteger with the same digits give one text;
  // the casts below could not hold either.
  if (const std::optional<std::string> digits = big_digits(value)) {
    out += *digits;
    return;
  }
  if (const auto* d = std::get_if<double>(&value.v)) {
    // The upper bound is exclusive because 2^63 does not fit an int64 and casting it would be
    // undefined. -0.0 passes here and becomes 0, the same text as the integer.
    if (is_whole_number(value) && *d >= -9223372036854775808.0 && *d < 9223372036854775808.0) {
      append_json_integer(out, static_cast<std::int64_t>(*d));
    } else if (is_whole_number(value) && *d >= 0 && *d < 18446744073709551616.0) {
      // Whole doubles from 2^63 to below 2^64 get here and match the text of an equal uint64.
      append_json_integer(out, static_cast<std::uint64_t>(*d));
    } else {
      append_json_double(out, *d);
    }
    return;
  }
  if (const JsonArray* array = value.as_array()) {
    out += '[';
    for (const JsonValue& item : *array) {
      append_canonical_json(out, item);
      // The comma follows each item, the last one too, so [1,2] gives [1,2,]. The result serves as
      // a comparison key and is not valid JSON.
      out += ',';
    }
    out += ']';
    return;
  }
  if (const JsonObject* object = value.as_object()) {
    out += '{';
    for (const JsonMember& member : object->members()) {
      append_json_string(out, member.key);
      out += ':';
      append_canonical_json(out, member.value);
      out += ',';
    }
    out += '}';
    return;
  }
  append_json(out, value);
}

}  // namespace tarnwick
