// The document import: any JSON value becomes messages. A call document gives one Call, a result
// document a Result and the tables of the objects in its rows, any other object Schema and Data
// pairs flattened from its arrays of objects.
#pragma once

#include <string>
#include <vector>

#include "json/document_limits.hpp"
#include "json_text/json_value.hpp"
#include "base/expected.hpp"
#include "parser/model.hpp"

namespace tarnwick {

// Fails when the tables would hold more cells and text than the budget allows for the input:
// every table repeats the document's plain members in a parent record of its own.
Expected<std::vector<AgentMessage>, Error> document_to_messages(const JsonValue& document);

}  // namespace tarnwick
