// The document import: any JSON value becomes messages. A call document gives one Call, a result
// document a Result and the tables of the objects in its rows, any other object Schema and Data
// pairs flattened from its arrays of objects.
#pragma once

#include <vector>

#include "json/json_value.hpp"
#include "parser/model.hpp"

namespace tarnwick {

std::vector<AgentMessage> document_to_messages(const JsonValue& document);

}  // namespace tarnwick
