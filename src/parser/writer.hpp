// The notation writer: one message in, its block of canonical notation text out.
#pragma once

#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "parser/model.hpp"

namespace tarnwick {

// Writes the block of one message, every line ending in LF. Texts are copied verbatim except that
// each CR, LF or CR LF inside a text becomes one space, so no value can start a line of its own.
// A message whose text would still be read back as other blocks is refused: a data or result
// record whose line begins with "[", a call argument key that begins with "[" or holds ":", an
// error message that begins with "[", or a function name whose line "[" + name + "]" begins
// with a block header (ErrorCode::CannotWrite).
Expected<std::string, Error> serialize_message(const AgentMessage& message);

// The same, appended to out. Returns the refusal, if any; out is then left as it was.
std::optional<Error> append_message(std::string& out, const AgentMessage& message);

// The line of one record of a Data block, LF included, appended to out as append_message writes
// it; for a writer that builds a block a record at a time. Refused, out left as it was, like a
// record in a message.
std::optional<Error> append_data_record(std::string& out, const Record& record);

}  // namespace tarnwick
