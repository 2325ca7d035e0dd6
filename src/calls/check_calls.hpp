// Reading an agent's reply against a catalogue: find the notation, read its blocks, check every
// Call (known function, known inputs, required inputs present) and type its arguments. The reply
// is untrusted: work and memory stay linear in its size, and every refusal is one CallError whose
// text is written to be sent back to the agent.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "calls/catalogue.hpp"
#include "json_text/json_value.hpp"

namespace tarnwick {

// One line, in one shape for every refusal:
//     FUNCTION: argument ARGUMENT: expected WHAT, found WHAT
// Names that come from the catalogue stand as they are; texts that come from the reply are
// quoted as JSON strings, cut after 40 characters. A reply that does not read gives the reader's
// own text instead, cut the same way.
// Its code is ErrorCode::BadCall.
using CallError = Error;

struct CheckedCall {
  std::string function;
  std::vector<std::pair<std::string, JsonValue>> arguments;  // in reply order, each key once
};

// The calls of a reply (UTF-8) in reply order; none when it holds no Call block.
// An argument typed Record is the record object of the referenced row (as the document export
// writes it, nested references resolved, cycles cut) or the JSON object the text holds.
Expected<std::vector<CheckedCall>, CallError> check_calls(const Catalogue& catalogue, std::string_view reply);

// Each call checked on its own, in reply order, so that a caller can answer the good ones and
// report the others; the outer error is a reply that does not read.
using CallOutcome = Expected<CheckedCall, CallError>;
Expected<std::vector<CallOutcome>, CallError> check_each_call(const Catalogue& catalogue, std::string_view reply);

// {"calls":[{"function":NAME,"arguments":{KEY:VALUE,...}},...]} with arguments in reply order, or
// {"error":TEXT}.
std::string calls_json_text(const Expected<std::vector<CheckedCall>, CallError>& checked);

}  // namespace tarnwick
