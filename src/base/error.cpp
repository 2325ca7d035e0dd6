#include "base/error.hpp"

#include <array>

namespace tarnwick {

namespace {

struct Entry {
  ErrorCode code;
  std::string_view text;
};

// Texts callers see, byte for byte; a code's detail (if any) follows its text.
constexpr std::array kTable = {
    Entry{ErrorCode::UnknownType, "Unknown type: "},
    Entry{ErrorCode::MalformedLine, "Malformed line: "},
    Entry{ErrorCode::SchemaMismatch, "Schema mismatch: "},
    Entry{ErrorCode::UnexpectedEof, "Unexpected End of File"},
    Entry{ErrorCode::CannotWrite, "Cannot write message: "},
    Entry{ErrorCode::DocumentTooLarge, "Document too large: "},
    Entry{ErrorCode::InvalidUtf8, "Invalid UTF-8"},
    Entry{ErrorCode::InvalidJson, "Invalid JSON"},
    Entry{ErrorCode::NotOneMessage, "Not exactly one message in the value form"},
    Entry{ErrorCode::ReaderClosed, "Reader closed"},
    Entry{ErrorCode::BadCall, ""},
    Entry{ErrorCode::BadDefinition, "Invalid tool definition: "},
    Entry{ErrorCode::UnknownSyntax, "Unknown grammar syntax: "},
};

}  // namespace

std::string_view error_code_text(ErrorCode code) {
  for (const Entry& entry : kTable) {
    if (entry.code == code) return entry.text;
  }
  return "Error";  // unreachable: the table names every code
}

std::string Error::text() const {
  const std::string_view head = error_code_text(code);
  std::string out;
  out.reserve(head.size() + detail.size());
  out += head;
  out += detail;
  return out;
}

}  // namespace tarnwick
