// Reading an agent's reply against a catalogue: find the notation, read its blocks, check every
// Call (known function, known inputs, required inputs present) and type its arguments. The reply
// is untrusted: work and memory stay linear in its size, and every refusal is one CallError whose
// text is written to be sent back to the agent.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "calls/call_fault.hpp"
#include "calls/catalogue.hpp"
#include "json_text/json_value.hpp"

namespace tarnwick {

// One line, in one shape for every refusal:
//     FUNCTION: argument ARGUMENT: expected WHAT, found WHAT
// Names that come from the catalogue stand as they are; texts that come from the reply are
// quoted as JSON strings, cut after 40 characters. A reply that does not read gives the reader's
// own text instead, cut the same way.
// Its code is ErrorCode::BadCall; beside the text, the fault as data: its kind and where it lies.
struct CallError : Error {
  CallError() : Error(ErrorCode::BadCall) {}
  CallError(std::string text, CallFault fault_, std::string function_, std::string path_)
      : Error(ErrorCode::BadCall, std::move(text)), fault(fault_), function(std::move(function_)), path(std::move(path_)) {}

  CallFault fault = CallFault::Unreadable;
  std::string function;  // as the reply names it; "" for the reply as a whole
  // The argument, then the place inside it ("unit", "filter.state", "items[2].qty"); "" for the
  // call or the reply as a whole.
  std::string path;
};

struct CheckedCall {
  std::string function;
  std::vector<std::pair<std::string, JsonValue>> arguments;  // in reply order, each key once
};

// How a reply is read (find_notation.hpp sorts its lines):
// - A call inside a code fence that the reply never closes may be cut: the last one is refused.
// - Inside a fence, a line after a call's blank line would belong to it: the call is refused.
// - A line that reads like a call but is none ("[call]", "[CALL] name") refuses the reply, and so
//   does a JSON call of a catalogue function in a reply without Call blocks: the agent meant to
//   call, so the reply is never taken for a final answer.

// The calls of a reply (UTF-8) in reply order; none when it holds no Call block.
// An argument typed Record is the record object of the referenced row (as the document export
// writes it, nested references resolved, cycles cut) or the JSON object the text holds.
Expected<std::vector<CheckedCall>, CallError> check_calls(const Catalogue& catalogue, std::string_view reply);

// Each call checked on its own, in reply order, so that a caller can answer the good ones and
// report the others; the outer error is a reply that does not read.
using CallOutcome = Expected<CheckedCall, CallError>;
Expected<std::vector<CallOutcome>, CallError> check_each_call(const Catalogue& catalogue, std::string_view reply);

// The calls of a reply that arrives in pieces, cut anywhere between lines or inside one, read by
// the rules above; each call is handed out once its block is complete, its references resolved
// with the rows given before it. Work is linear in the reply. The catalogue must outlive it; after
// an error it gives that error again.
class ReplyCalls {
 public:
  explicit ReplyCalls(const Catalogue& catalogue);
  ~ReplyCalls();
  Expected<std::vector<CallOutcome>, CallError> feed(std::string_view piece);
  Expected<std::vector<CallOutcome>, CallError> finish();

  class Reader;

 private:
  std::unique_ptr<Reader> reader_;
  std::string partial_;  // the line not yet ended
  std::optional<CallError> failed_;
};

// The refusal of an argument whose value a face could not take further (a Python class, say), in
// the shape above: found is shown as every typed value is.
CallError argument_refusal(std::string_view function, std::string_view argument, std::string_view expected,
                           const JsonValue& found);

// {"function":NAME,"arguments":{KEY:VALUE,...}} with arguments in reply order.
void append_call_json(std::string& out, const CheckedCall& call);

// {"calls":[{"function":NAME,"arguments":{KEY:VALUE,...}},...]}, or {"error":TEXT}.
std::string calls_json_text(const Expected<std::vector<CheckedCall>, CallError>& checked);

}  // namespace tarnwick
