// Strict JSON reading primitives. Runs of plain string bytes are copied in one piece; a skipped
// value is walked with a small stack of open brackets, so its depth costs no call stack.
#include "json_text/json_reader.hpp"

#include <array>
#include <string>

#include "json_text/numbers.hpp"
#include "json_text/string_bytes.hpp"

namespace tarnwick {

namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Writes one to four bytes, the first carrying the length mark and each later one six bits. U+20AC
// takes the three-byte branch: 0xE0 | 2, 0x80 | 0x02, 0x80 | 0x2C, which is E2 82 AC. Surrogates
// aren't checked here; read_escape refuses or combines them first.
void append_utf8(std::string& out, unsigned code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

bool is_high_surrogate(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

void JsonCursor::skip_white_space() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++pos_;
  }
}

int JsonCursor::peek() {
  skip_white_space();
  // The cast keeps byte 0xFF at 255; as a negative char it could be mistaken for the -1 that marks
  // the end.
  return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1;
}

// On a mismatch the byte stays unread, so callers can try one character after another, as in
// consume(']') and then consume(','). At the end of the text peek gives -1, which equals no byte.
bool JsonCursor::consume(char c) {
  if (peek() != static_cast<unsigned char>(c)) return false;
  ++pos_;
  return true;
}

bool JsonCursor::at_end() { return peek() == -1; }

bool JsonCursor::consume_literal(std::string_view word) {
  skip_white_space();
  // substr clamps at the end of the text, so a cut-off word compares unequal. What follows the
  // word isn't looked at: in "truex" the x is left for the caller's next check to refuse.
  if (text_.substr(pos_, word.size()) != word) return false;
  pos_ += word.size();
  return true;
}

std::optional<unsigned> JsonCursor::read_hex4() {
  // pos_ never passes the size of the text, so this subtraction can't wrap around.
  if (text_.size() - pos_ < 4) return std::nullopt;
  unsigned value = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = text_[pos_++];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // For "00e9" value runs 0, 0, 14, then 14 * 16 + 9 = 233.
    value = value * 16 + digit;
  }
  return value;
}

// The backslash has been taken. With out == nullptr the escape is only checked, and surrogates
// need not pair up.
bool JsonCursor::read_escape(std::string* out) {
  if (pos_ >= text_.size()) return false;
  const char c = text_[pos_++];
  char plain = 0;
  switch (c) {
    case '"': plain = '"'; break;
    case '\\': plain = '\\'; break;
    case '/': plain = '/'; break;
    case 'b': plain = '\b'; break;
    case 'f': plain = '\f'; break;
    case 'n': plain = '\n'; break;
    case 'r': plain = '\r'; break;
    case 't': plain = '\t'; break;
    case 'u': {
      const auto unit = read_hex4();
      if (!unit) return false;
      if (out == nullptr) return true;
      // A low surrogate is only valid as the second half of a pair, so it can't come first.
      if (is_low_surrogate(*unit)) return false;
      if (!is_high_surrogate(*unit)) {
        append_utf8(*out, *unit);
        return true;
      }
      if (text_.substr(pos_, 2) != "\\u") return false;
      pos_ += 2;
      const auto low = read_hex4();
      if (!low || !is_low_surrogate(*low)) return false;
      append_utf8(*out, 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
      return true;
    }
    default: return false;
  }
  if (out != nullptr) *out += plain;
  return true;
}

// One scanner serves reading and skipping; a null out means nothing is kept. Text is appended to
// out without clearing it, and after a failure out may hold the part read so far.
bool JsonCursor::scan_string(std::string* out) {
  if (peek() != '"') return false;
  ++pos_;
  while (true) {
    const std::size_t run_start = pos_;
    while (pos_ < text_.size() && !kStringSpecial[static_cast<unsigned char>(text_[pos_])]) ++pos_;
    if (out != nullptr) out->append(text_.data() + run_start, pos_ - run_start);
    // The text ended before the closing quote.
    if (pos_ >= text_.size()) return false;
    const char c = text_[pos_++];
    if (c == '"') return true;
    if (c != '\\') return false;  // a raw control byte
    if (!read_escape(out)) return false;
  }
}

bool JsonCursor::read_string(std::string& out) { return scan_string(&out); }

bool JsonCursor::skip_string() { return scan_string(nullptr); }

std::optional<std::string_view> JsonCursor::read_number() {
  skip_white_space();
  const std::size_t start = pos_;
  // Unlike peek, this doesn't skip white space, so "- 1" and "1 .5" are not taken as one number.
  auto at = [&]() -> int { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; };
  auto digits = [&]() {
    const std::size_t first = pos_;
    while (is_digit(at())) ++pos_;
    return pos_ > first;
  };
  if (at() == '-') ++pos_;
  // After a leading zero no further digit is taken: "012" yields "0", and the caller then fails on
  // the 1, where it expects a comma, a bracket or the end.
  if (at() == '0') {
    ++pos_;
  } else if (!digits()) {
    return std::nullopt;
  }
  if (at() == '.') {
    ++pos_;
    if (!digits()) return std::nullopt;
  }
  if (at() == 'e' || at() == 'E') {
    ++pos_;
    if (at() == '+' || at() == '-') ++pos_;
    if (!digits()) return std::nullopt;
  }
  return text_.substr(start, pos_ - start);
}

// The outer loop reads the start of a value, the inner one handles what follows a finished value.
// For [1,{"a":2}] open grows to "[", the 1 ends, the comma leads to the object, open becomes "[{"
// with the key a already taken, the 2 ends, and both brackets are popped, leaving open empty.
bool JsonCursor::skip_value() {
  std::string open;  // the brackets still open, innermost last
  while (true) {
    // A value is expected here.
    switch (peek()) {
      case '"':
        if (!skip_string()) return false;
        break;
      case 't':
        if (!consume_literal("true")) return false;
        break;
      case 'f':
        if (!consume_literal("false")) return false;
        break;
      case 'n':
        if (!consume_literal("null")) return false;
        break;
      case '[':
        ++pos_;
        // An empty container is already a finished value, so it is never pushed and control goes
        // straight to the closing loop.
        if (consume(']')) break;
        open += '[';
        continue;
      case '{':
        ++pos_;
        if (consume('}')) break;
        open += '{';
        // The first key and its colon are taken here, so the top of the loop always stands before
        // a value.
        if (!skip_string() || !consume(':')) return false;
        continue;
      default:
        // This also receives the end of the text and stray bytes, which read_number refuses.
        if (!read_number()) return false;
    }
    // A value has ended: close what it ends, or move on to the next element or member.
    while (true) {
      if (open.empty()) return true;
      const char close = open.back() == '[' ? ']' : '}';
      if (consume(close)) {
        open.pop_back();
        continue;
      }
      if (!consume(',')) return false;
      // After a comma an object must give another key, so a trailing comma fails here; in an array
      // it fails at the top of the loop, where ']' starts no value.
      if (open.back() == '{' && (!skip_string() || !consume(':'))) return false;
      break;
    }
  }
}

}  // namespace tarnwick

namespace tarnwick {

namespace {

// Builds the value by recursive descent over a JsonCursor. An empty optional travels up through
// all levels at the first failure, and offset() and overflow() then tell where and why. Each
// reader serves one text.
class TreeReader {
 public:
  // What a number literal may be: anything (Any), finite (Finite), or finite with every integer
  // exact (Exact: one beyond 64 bits is a BigInteger).
  enum class Numbers : std::uint8_t { Any, Finite, Exact };
  TreeReader(std::string_view text, Numbers numbers) : in_(text), numbers_(numbers) {}

  std::optional<JsonValue> read_document() {
    auto value = read_value(0);
    if (!value || !in_.at_end()) return std::nullopt;
    return value;
  }

  std::size_t offset() const { return in_.offset(); }
  std::string_view overflow() const { return overflow_; }

 private:
  // depth: containers open around this value.
  std::optional<JsonValue> read_value(std::size_t depth) {
    // peek leaves the byte in place, so the function chosen takes its own opening quote or
    // bracket.
    switch (in_.peek()) {
      case '"': {
        std::string s;
        if (!in_.read_string(s)) return std::nullopt;
        return JsonValue(std::move(s));
      }
      case '[': return read_array(depth + 1);
      case '{': return read_object(depth + 1);
      case 't': return in_.consume_literal("true") ? std::optional<JsonValue>(true) : std::nullopt;
      case 'f': return in_.consume_literal("false") ? std::optional<JsonValue>(false) : std::nullopt;
      case 'n': return in_.consume_literal("null") ? std::optional<JsonValue>(nullptr) : std::nullopt;
      default: {
        const auto literal = in_.read_number();
        if (!literal) return std::nullopt;
        JsonValue number = numbers_ == Numbers::Exact ? json_number_exact(*literal) : json_number_from_literal(*literal);
        // A number literal can only come out as null when it doesn't fit, so null marks the
        // overflow here. The literal null has its own case above and isn't affected.
        if (numbers_ != Numbers::Any && std::holds_alternative<std::nullptr_t>(number.v)) {
          overflow_ = *literal;
          return std::nullopt;
        }
        return number;
      }
    }
  }

  std::optional<JsonValue> read_array(std::size_t depth) {
    // depth counts this container too, so 127 nested ones are accepted and the 128th is refused
    // before its bracket is taken. This limit also bounds the recursion.
    if (depth > kMaxJsonDepth || !in_.consume('[')) return std::nullopt;
    JsonArray array;
    if (in_.consume(']')) return JsonValue(std::move(array));
    // Once the array isn't empty, an element must follow the bracket and each comma, so "[1,]"
    // fails.
    do {
      auto element = read_value(depth);
      if (!element) return std::nullopt;
      array.push_back(std::move(*element));
    } while (in_.consume(','));
    if (!in_.consume(']')) return std::nullopt;
    return JsonValue(std::move(array));
  }

  std::optional<JsonValue> read_object(std::size_t depth) {
    if (depth > kMaxJsonDepth || !in_.consume('{')) return std::nullopt;
    // Members are gathered in text order, repeats included; from_members then sorts them and keeps
    // the last of equal keys, so {"a":1,"a":2} yields a = 2.
    std::vector<JsonMember> members;
    if (!in_.consume('}')) {
      do {
        JsonMember member;
        if (!in_.read_string(member.key) || !in_.consume(':')) return std::nullopt;
        auto value = read_value(depth);
        if (!value) return std::nullopt;
        member.value = std::move(*value);
        members.push_back(std::move(member));
      } while (in_.consume(','));
      if (!in_.consume('}')) return std::nullopt;
    }
    return JsonValue(JsonObject::from_members(std::move(members)));
  }

  JsonCursor in_;
  Numbers numbers_;
  std::string_view overflow_;  // the literal that failed
};

}  // namespace

Expected<JsonValue, Error> read_json(std::string_view text) {
  // With Any, a number never causes the failure, so the error below needs no detail.
  TreeReader reader(text, TreeReader::Numbers::Any);
  auto value = reader.read_document();
  if (!value) return unexpected(Error{ErrorCode::InvalidJson, {}, 0, reader.offset()});
  return std::move(*value);
}

namespace {

Expected<JsonValue, Error> read_json_refusing(std::string_view text, TreeReader::Numbers numbers) {
  TreeReader reader(text, numbers);
  auto value = reader.read_document();
  // The detail is empty for malformed text or excess depth and holds the literal when a number was
  // refused. It is copied because overflow() is only a view into text.
  if (!value) return unexpected(Error{ErrorCode::InvalidJson, std::string(reader.overflow()), 0, reader.offset()});
  return std::move(*value);
}

}  // namespace

Expected<JsonValue, Error> read_json_finite(std::string_view text) {
  return read_json_refusing(text, TreeReader::Numbers::Finite);
}

// Exact still refuses a number that reads as null.
Expected<JsonValue, Error> read_json_exact(std::string_view text) {
  return read_json_refusing(text, TreeReader::Numbers::Exact);
}

}  // namespace tarnwick
