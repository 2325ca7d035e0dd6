// JSON writing primitives. Numbers go through <charconv> only: locale-free and shortest round-trip.
#include "json/json_writer.hpp"

#include <array>
#include <cmath>

#include "json/numbers.hpp"

namespace tarnwick {

namespace {

// 1 for the bytes a JSON string must escape: '"', '\\' and 0x00..0x1F.
consteval std::array<bool, 256> make_escape_table() {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}
// Computed at compile time, so testing a byte while writing costs one array lookup.
constexpr std::array<bool, 256> kNeedsEscape = make_escape_table();

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case 0x08: out += "\\b"; return;
    case 0x09: out += "\\t"; return;
    case 0x0A: out += "\\n"; return;
    case 0x0C: out += "\\f"; return;
    case 0x0D: out += "\\r"; return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(escape, 6);
    }
  }
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  out += '"';
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The cast keeps the table index in 0..255; where char is signed, byte 0xC3 would otherwise
    // become -61 and index before the table.
    const auto c = static_cast<unsigned char>(s[i]);
    if (!kNeedsEscape[c]) continue;
    // Bytes that need no escape are copied as one run. For a"b the run "a" goes out at i = 1, then
    // the escape, run_start becomes 2, and the append after the loop writes "b".
    out.append(s.data() + run_start, i - run_start);
    append_escape(out, c);
    run_start = i + 1;
  }
  out.append(s.data() + run_start, s.size() - run_start);
  out += '"';
}

}  // namespace tarnwick

namespace tarnwick {

namespace {

// Visitor that appends to out and visits itself again for each element or member. Its operators
// can be const because out is a reference.
struct ValueWriter {
  std::string& out;
  void operator()(std::nullptr_t) const { out += "null"; }
  void operator()(bool b) const { out += b ? "true" : "false"; }
  void operator()(std::int64_t i) const { append_json_integer(out, i); }
  void operator()(std::uint64_t u) const { append_json_integer(out, u); }
  void operator()(double d) const {
    // JSON has no literal for infinity or NaN, and append_json_double requires a finite value, so
    // both are written as null.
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
    // Members are stored sorted by key, so the text doesn't depend on the order in which they were
    // given.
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
  std::string out;
  out.reserve(128);
  append_json(out, value);
  return out;
}

}  // namespace tarnwick
