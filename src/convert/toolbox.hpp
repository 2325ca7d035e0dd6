// A toolbox: tool definitions (JSON Schema, in the shapes tools_from_definitions reads) compiled
// once into one immutable object that owns the road from definitions to answers: the catalogue
// and instructions offered to the agent, the checks of a reply's calls, the calls of a reply read
// in pieces, grammars, and the answers written from the tools' values. Every face wraps one; the
// handlers stay in the faces. Any threads may share a toolbox; a CallStream belongs to one.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "calls/answer_writer.hpp"
#include "calls/grammar.hpp"
#include "calls/json_schema.hpp"
#include "calls/reply_check.hpp"
#include "json_text/ordered_json.hpp"

namespace tarnwick {

class CallStream;

class Toolbox {
 public:
  // One definition (a JSON object) or a JSON array of them; InvalidUtf8, InvalidJson or
  // BadDefinition as read_definitions gives them.
  static Expected<std::shared_ptr<const Toolbox>, Error> from_definitions(std::string_view json);

  // The notation offering every tool: each Schema block once, then one Functions block.
  const std::string& catalogue() const { return catalogue_; }
  // A short system-prompt text that teaches an agent to call these tools, then the catalogue.
  std::string instructions() const;
  // Every tool as {"name","description","parameters"}, its schema as given: a compact JSON array.
  const std::string& definitions() const { return definitions_; }
  Expected<std::string, Error> grammar(std::string_view syntax, bool prose) const;

  // Each call of the reply checked on its own, in reply order; the error is a reply that is not
  // UTF-8 (InvalidUtf8) or does not say what the agent meant (BadCall).
  Expected<std::vector<CallOutcome>, Error> calls(std::string_view reply) const;
  std::unique_ptr<CallStream> stream() const;

  // The answer to a call of function from the JSON value its tool returned, its nested rows
  // numbered on from counters. Fails for a function the toolbox lacks (BadCall), a value that is
  // not UTF-8 or JSON, or a value the answer cannot carry (answer_writer.hpp).
  Expected<std::string, Error> answer(std::string_view function, std::string_view value_json,
                                      RowCounters& counters) const;

  // The answers to one reply's calls, in order, their nested rows numbered across them: a JSON
  // array whose items are {"function":F,"value":V} (V what F's tool returned) or {"error":TEXT}
  // (a call refused, or a tool that failed). A value no answer can carry is answered with the
  // writer's error. Fails for results that are not UTF-8 or JSON of that shape (InvalidJson), or
  // name a function the toolbox lacks (BadCall).
  Expected<std::string, Error> answers(std::string_view results_json) const;

  const Catalogue& checker() const { return checker_; }

 private:
  struct Tool {
    std::vector<FunctionParam> outputs;
    bool whole_result = true;
  };

  Expected<std::string, Error> answer_of(std::string_view function, const OrderedJson& value, std::size_t value_size,
                                         RowCounters& counters) const;

  std::string catalogue_;
  std::string definitions_;
  Catalogue checker_;
  std::vector<std::pair<std::string, Tool>> tools_;  // in catalogue order
};

// The calls of a reply that arrives in pieces, cut anywhere (inside a UTF-8 sequence too); each
// call is handed out once its block is complete. Joined, the outcomes of every piece and of
// finish() are what Toolbox::calls gives for the whole reply. The toolbox must outlive it.
class CallStream {
 public:
  explicit CallStream(const Toolbox& toolbox) : calls_(toolbox.checker()) {}
  Expected<std::vector<CallOutcome>, Error> feed(std::string_view piece);
  Expected<std::vector<CallOutcome>, Error> finish();

 private:
  std::optional<Error> check_utf8_piece(std::string_view piece, bool last);

  ReplyCalls calls_;
  std::string utf8_tail_;  // the start of a UTF-8 sequence the piece cut
  std::size_t bytes_ = 0;  // of the reply so far, for an error's offset
  std::size_t lines_ = 0;  // line breaks so far
  std::optional<Error> failed_;
};

// {"calls":[...]}: per outcome {"function":F,"arguments":{...}} with arguments in reply order, or
// {"function":F,"error":{"code":KIND,"path":PATH,"message":TEXT}}.
std::string call_outcomes_json(const std::vector<CallOutcome>& outcomes);
// One entry of it.
void append_call_outcome_json(std::string& out, const CallOutcome& outcome);

}  // namespace tarnwick
