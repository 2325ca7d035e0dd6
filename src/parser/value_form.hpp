// The value form: the message model one to one as JSON text, written compactly and read strictly,
// straight between text and model types with no tree in between.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/char_buffer.hpp"
#include "base/expected.hpp"
#include "parser/model.hpp"
#include "parser/reader.hpp"

namespace tarnwick {

// A JSON array of the messages, e.g. [{"Call":{"function_name":"f","arguments":[["k","v"]]}}].
std::string messages_to_json_text(const std::vector<AgentMessage>& messages);

// The same for every block of a notation text, written while it is read: data records go from
// the text to JSON without being copied into messages first.
Expected<CharBuffer, Error> notation_to_json_text(std::string_view notation);

// Exactly one message, object or positional form per record type, white space around it allowed.
// Anything else fails with NotOneMessage, or InvalidJson (and its offset) when it is not JSON.
Expected<AgentMessage, Error> message_from_json_text(std::string_view text);

}  // namespace tarnwick
