// The notation reader: text in, messages or one ParseError out. Single pass, one line of look-ahead;
// lines and pieces are views into the input and only kept texts are copied.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "parser/expected.hpp"
#include "parser/model.hpp"

namespace tarnwick {

struct UnknownType {
  std::string text;
  bool operator==(const UnknownType&) const = default;
};
struct MalformedLine {
  std::string description;
  bool operator==(const MalformedLine&) const = default;
};
struct SchemaMismatch {
  std::size_t expected = 0;
  std::size_t found = 0;
  bool operator==(const SchemaMismatch&) const = default;
};
struct UnexpectedEof {
  bool operator==(const UnexpectedEof&) const = default;
};

using ParseErrorKind = std::variant<UnknownType, MalformedLine, SchemaMismatch, UnexpectedEof>;

struct ParseError {
  ParseErrorKind kind;
  // 1-based number of the line the reader stopped at; one past the last line for an early end.
  // Not part of the error's text, which callers see exactly as the kind gives it.
  std::size_t line = 0;
};

// "Unknown type: ...", "Malformed line: ...", "Schema mismatch: expected N fields, found M" or
// "Unexpected End of File".
std::string parse_error_text(const ParseError& error);

// Reads every block of text (UTF-8, LF or CR LF line breaks). All or nothing: on the first error
// no message is returned.
Expected<std::vector<AgentMessage>, ParseError> parse_messages(std::string_view text);

}  // namespace tarnwick
