// The document import: any JSON value becomes messages. A call document gives one Call, a result
// document a Result and the tables of the objects in its rows, any other object Schema and Data
// pairs flattened from its arrays of objects.
#pragma once

#include <string>
#include <vector>

#include "document/document_limits.hpp"
#include "json_text/json_value.hpp"
#include "base/expected.hpp"
#include "parser/model.hpp"

namespace tarnwick {

// The size of the input the import's output is held to (see output_limit): the bytes of the
// document's compact JSON text, however the text it was read from was spaced.
std::size_t import_input_size(const JsonValue& document);

// The member that makes an object a call document: its import reads that member and nothing else.
inline constexpr std::string_view kCallMember = "call";

// Fails when the notation of the messages would pass output_limit(import_input_size(document)):
// every table repeats the document's plain members in a parent record of its own, and every row
// of a table or a result gets a cell for each field of the first row.
Expected<std::vector<AgentMessage>, Error> document_to_messages(const JsonValue& document);

}  // namespace tarnwick
