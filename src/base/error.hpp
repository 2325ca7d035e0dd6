// Every failure the core reports: a code from one table, the detail that follows the code's text,
// and where in the input it was found. Faces show text() as it stands, and the code by its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tarnwick {

enum class ErrorCode : std::uint8_t {
  UnknownType,       // notation: a type word that names no type
  MalformedLine,     // notation: a line that does not fit its place in the block
  SchemaMismatch,    // notation: a record with more or fewer cells than its schema
  UnexpectedEof,     // notation: a block cut off by the end of the text
  CannotWrite,       // a message whose text would read back as other blocks
  DocumentTooLarge,  // an export or import whose output would pass its size bound
  InvalidUtf8,
  InvalidJson,
  NotOneMessage,     // JSON that is not exactly one message in the value form
  ReaderClosed,      // a stream reader given more input, or asked to finish, after it finished
  BadCall,           // a call the catalogue refuses; the detail is the whole line, for the agent
  BadDefinition,     // a tool definition (JSON Schema) that cannot be offered in the notation
  UnknownSyntax,     // a grammar syntax that is not offered
  NullArgument,      // C: a NULL pointer where text was expected; the detail names the argument
  OutOfMemory,       // C: an allocation failed
};
// The codes are numbered in the C header (tarnwick_error_code) in this order, from 1: append only.

inline constexpr std::size_t kNoOffset = static_cast<std::size_t>(-1);

struct Error {
  Error() = default;
  explicit Error(ErrorCode code_, std::string detail_ = {}, std::size_t line_ = 0, std::size_t offset_ = kNoOffset)
      : code(code_), detail(std::move(detail_)), line(line_), offset(offset_) {}

  ErrorCode code = ErrorCode::MalformedLine;
  std::string detail;             // appended to the code's text; empty for most codes
  std::size_t line = 0;           // 1-based line of notation input; 0 when the error names none
  std::size_t offset = kNoOffset; // byte offset into JSON input where reading stopped

  std::string text() const;
};

// The fixed text of a code, e.g. "Malformed line: " or "Unexpected End of File".
std::string_view error_code_text(ErrorCode code);

// The code's stable name, e.g. "MalformedLine".
std::string_view error_code_name(ErrorCode code);

}  // namespace tarnwick
