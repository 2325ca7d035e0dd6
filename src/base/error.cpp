/*
 * Turns an error code into the text and the stable name that callers see, both held in one
 * constant table. The two lookups share a linear search, and Error::text() joins the text found
 * with the error's own detail. The views handed out point at string literals, so they stay valid
 * for the whole run.
 */
#include "base/error.hpp"

#include <array>

namespace tarnwick {

namespace {

struct Entry {
  ErrorCode code;
  std::string_view name;  // stable: faces give it to callers (tarnwick_error_name, Error.code)
  std::string_view text;
};

// Texts callers see, byte for byte; a code's detail (if any) follows its text.
constexpr std::array kTable = {
    Entry{ErrorCode::UnknownType, "UnknownType", "Unknown type: "},
    Entry{ErrorCode::MalformedLine, "MalformedLine", "Malformed line: "},
    Entry{ErrorCode::SchemaMismatch, "SchemaMismatch", "Schema mismatch: "},
    Entry{ErrorCode::UnexpectedEof, "UnexpectedEof", "Unexpected End of File"},
    Entry{ErrorCode::CannotWrite, "CannotWrite", "Cannot write message: "},
    Entry{ErrorCode::DocumentTooLarge, "DocumentTooLarge", "Document too large: "},
    Entry{ErrorCode::InvalidUtf8, "InvalidUtf8", "Invalid UTF-8"},
    Entry{ErrorCode::InvalidJson, "InvalidJson", "Invalid JSON"},
    Entry{ErrorCode::NotOneMessage, "NotOneMessage", "Not exactly one message in the value form"},
    Entry{ErrorCode::ReaderClosed, "ReaderClosed", "Reader closed"},
    Entry{ErrorCode::BadCall, "BadCall", ""},
    Entry{ErrorCode::BadDefinition, "BadDefinition", "Invalid tool definition: "},
    Entry{ErrorCode::UnknownSyntax, "UnknownSyntax", "Unknown grammar syntax: "},
    Entry{ErrorCode::NullArgument, "NullArgument", "Null argument: "},
    Entry{ErrorCode::OutOfMemory, "OutOfMemory", "Out of memory"},
};

// Compares codes instead of indexing by number, so the rows need not follow the enum's order.
const Entry* entry_of(ErrorCode code) {
  for (const Entry& entry : kTable) {
    if (entry.code == code) return &entry;
  }
  return nullptr;  // unreachable: the table names every code
}

}  // namespace

// The fallback "Error" differs from BadCall's text, which is found but empty.
std::string_view error_code_text(ErrorCode code) {
  const Entry* entry = entry_of(code);
  return entry != nullptr ? entry->text : "Error";
}

std::string_view error_code_name(ErrorCode code) {
  const Entry* entry = entry_of(code);
  return entry != nullptr ? entry->name : "Error";
}

// MalformedLine with detail "x" gives "Malformed line: x"; BadCall gives its detail alone. The
// line and offset are left out, so a caller reads them from the fields.
std::string Error::text() const {
  const std::string_view head = error_code_text(code);
  std::string out;
  out.reserve(head.size() + detail.size());
  out += head;
  out += detail;
  return out;
}

}  // namespace tarnwick
