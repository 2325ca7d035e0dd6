// Strict JSON reading primitives over a view: white space, strings, numbers, literals, and skipping
// a whole value. Readers of particular shapes (the value form, the document tree) are built on it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "json_text/json_value.hpp"

namespace tarnwick {

// Containers that may be open at once while reading a whole value; entering one more fails.
inline constexpr std::size_t kMaxJsonDepth = 127;

// Reads one JSON value of any shape, white space around it allowed, nothing else after it.
// Integer literals that fit 64 bits (signed, else unsigned) are integers; every other number is a
// floating number, -0 included, and a literal too large for a double reads as null.
// Fails (ErrorCode::InvalidJson, with the offset where reading stopped) on malformed text or
// nesting deeper than kMaxJsonDepth.
Expected<JsonValue, Error> read_json(std::string_view text);

// The same, but a number too large for a double fails instead of reading as null, for readers to
// whom null would be a different value; that error's detail is the literal.
Expected<JsonValue, Error> read_json_finite(std::string_view text);

// The same, keeping an integer literal beyond 64 bits, which a double would round, as a
// BigInteger: for readers who must hand on every number exactly as written.
Expected<JsonValue, Error> read_json_exact(std::string_view text);

// Most calls skip white space (space, tab, LF, CR) first. Every failing call leaves the cursor
// at an unspecified place; callers give up on the whole text at the first failure.
class JsonCursor {
 public:
  explicit JsonCursor(std::string_view text) : text_(text) {}

  // Where reading stands: after a failure, at or just past the byte that failed.
  std::size_t offset() const { return pos_; }

  // Skips white space, then reports the next byte, or -1 at the end of the text.
  int peek();
  // Skips white space, then takes c when it comes next.
  bool consume(char c);
  // True when only white space is left.
  bool at_end();

  // Strings. A u escape that leaves an unpaired surrogate fails in read_string; in skip_string
  // (values nobody keeps) it is passed over. Raw bytes below 0x20 and unknown escapes fail in both.
  bool read_string(std::string& out);
  bool skip_string();

  // The text of a number literal (RFC 8259 grammar), or nullopt when none starts here.
  std::optional<std::string_view> read_number();

  // Exactly the word true, false or null.
  bool consume_literal(std::string_view word);

  // Passes over one well-formed value of any depth without recursion and without keeping it.
  bool skip_value();

 private:
  bool scan_string(std::string* out);
  bool read_escape(std::string* out);
  std::optional<unsigned> read_hex4();
  void skip_white_space();

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace tarnwick
