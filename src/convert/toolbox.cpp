/*
 * Turns tool definitions into an immutable Toolbox, checks replies against it and writes the
 * answers to their calls. from_definitions parses once and fills both the texts offered to an
 * agent and the checker_ that calls, grammar and a CallStream work from. Both answer methods end
 * in answer_of, which pairs a tool's outputs with the checker's schemas, while the RowCounters
 * handed along keep nested rows numbered across answers. Replies and result texts are checked as
 * UTF-8 before they are parsed. A CallStream makes that check piece by piece and, once it has
 * failed, repeats the same error.
 */
#include "convert/toolbox.hpp"

#include <algorithm>
#include <utility>

#include "convert/conversions.hpp"
#include "json_text/json_writer.hpp"
#include "json_text/ordered_json.hpp"

namespace tarnwick {

namespace {

// Ends with an empty line after "Tools:", so instructions() can append the catalogue directly.
constexpr std::string_view kInstructions = R"(You can call the tools listed below. To call one, answer with a Call block in this notation:

[CALL]
[tool_name]
argument:value

- One [CALL] block per call; write several blocks to make several calls.
- One argument per line, name:value, the value plain (no quotes). Leave out optional arguments
  (those without *) that you do not need.
- A text with a line break or a | goes as a JSON string, in calls and in results: body:"Hi Ann,\nsee you".
- An argument typed @Label.ID takes an object: write it as JSON on its line, or first write its
  rows as a [SCHEMA:Label] line and a [DATA] block (fields separated by |) and give the row's
  first cell.
- Write nothing after the last call. Each call is answered with a [RESULT] block.

Tools:

)";

}  // namespace

Expected<std::shared_ptr<const Toolbox>, Error> Toolbox::from_definitions(std::string_view json) {
  auto tools = read_definitions(json);
  if (!tools) return unexpected(tools.error());
  auto text = schema_tools_text(*tools);
  if (!text) return unexpected(text.error());
  auto box = std::make_shared<Toolbox>();
  box->catalogue_ = std::move(*text);
  box->definitions_ = "[";
  for (const SchemaTool& tool : tools->tools) {
    // A size above 1 means a definition already follows the "[", so the comma precedes each
    // definition but the first; without tools the text is "[]".
    if (box->definitions_.size() > 1) box->definitions_ += ',';
    box->definitions_ += tool.definition;
    box->tools_.emplace_back(tool.function.name, Tool{tool.function.outputs, tool.whole_result});
  }
  box->definitions_ += ']';
  // Moves the tools away, so the catalogue text and the loop above, which take what they need from
  // them, have to come first.
  box->checker_ = schema_tools_catalogue(std::move(*tools));
  return std::shared_ptr<const Toolbox>(std::move(box));
}

std::string Toolbox::instructions() const {
  std::string text(kInstructions);
  text += catalogue_;
  return text;
}

Expected<std::string, Error> Toolbox::grammar(std::string_view syntax, bool prose) const {
  const auto chosen = grammar_syntax(syntax);
  if (!chosen) return unexpected(chosen.error());
  return catalogue_grammar(checker_, *chosen, prose);
}

Expected<std::vector<CallOutcome>, Error> Toolbox::calls(std::string_view reply) const {
  if (auto bad = check_utf8(reply)) return unexpected(std::move(*bad));
  auto outcomes = check_each_call(checker_, reply);
  // Reached when the reply as a whole cannot be read; a fault in a single call is a CallError
  // inside the returned vector and leaves the other calls intact.
  if (!outcomes) return unexpected(Error(std::move(outcomes.error())));
  return std::move(*outcomes);
}

std::unique_ptr<CallStream> Toolbox::stream() const { return std::make_unique<CallStream>(*this); }

Expected<std::string, Error> Toolbox::answer(std::string_view function, std::string_view value_json,
                                             RowCounters& counters) const {
  if (auto bad = check_utf8(value_json)) return unexpected(std::move(*bad));
  auto value = read_ordered_json(value_json);
  if (!value) return unexpected(value.error());
  return answer_of(function, *value, value_json.size(), counters);
}

Expected<std::string, Error> Toolbox::answer_of(std::string_view function, const OrderedJson& value,
                                                std::size_t value_size, RowCounters& counters) const {
  // Searched in catalogue order, so the first entry would win if two had the same name.
  const auto tool = std::find_if(tools_.begin(), tools_.end(), [&](const auto& entry) { return entry.first == function; });
  if (tool == tools_.end()) {
    return unexpected(Error(ErrorCode::BadCall, "no tool of the toolbox is named " + std::string(function)));
  }
  // Points at the outputs and schemas this toolbox owns instead of copying them; they do not
  // change while the answer is written.
  const AnswerShape shape{&tool->second.outputs, &checker_.schemas, tool->second.whole_result};
  return write_answer(shape, value, value_size, counters);
}

Expected<std::string, Error> Toolbox::answers(std::string_view results_json) const {
  if (auto bad = check_utf8(results_json)) return unexpected(std::move(*bad));
  auto results = read_ordered_json(results_json);
  if (!results) return unexpected(results.error());
  const auto malformed = [] {
    return Error(ErrorCode::InvalidJson, R"(: expected an array of {"function","value"} or {"error"})");
  };
  if (!results->is_array()) return unexpected(malformed());
  // One set of counters for the whole array: a fresh one per result would start the numbering of
  // nested rows over in each answer.
  RowCounters counters;
  std::string text;
  for (const OrderedJson& result : results->items) {
    // An item that is not an object leaves all three pointers null and so ends as malformed below.
    const OrderedJson* function = result.is_object() ? result.find("function") : nullptr;
    const OrderedJson* value = result.is_object() ? result.find("value") : nullptr;
    const OrderedJson* error = result.is_object() ? result.find("error") : nullptr;
    // A text under "error" wins over "function" and "value" in the same item. An "error" of
    // another type is ignored, and the item then needs the other two.
    if (error != nullptr && error->is_string()) {
      text += error_answer(error->text);
      continue;
    }
    if (function == nullptr || !function->is_string() || value == nullptr) return unexpected(malformed());
    // The size passed is that of the whole array's text, not of this one value, which has no text
    // of its own here.
    auto answer = answer_of(function->text, *value, results_json.size(), counters);
    // BadCall, such as an unknown function name, fails the whole call and drops the text so far;
    // other errors become this call's answer and the loop goes on.
    if (!answer && answer.error().code == ErrorCode::BadCall) return unexpected(std::move(answer.error()));
    text += answer ? *answer : error_answer(answer.error().text());
  }
  return text;
}

// Checks the bytes that end a UTF-8 sequence; a sequence the piece cuts waits for the next one.
std::optional<Error> CallStream::check_utf8_piece(std::string_view piece, bool last) {
  // Declared outside the block because piece may come to view its bytes, which are read until the
  // end of the method.
  std::string joined;
  if (!utf8_tail_.empty()) {
    joined = std::move(utf8_tail_);
    joined.append(piece);
    piece = joined;
  }
  // The move above leaves the string's content unspecified, and a failed check below must not
  // leave an old tail behind.
  utf8_tail_.clear();
  std::size_t complete = piece.size();
  // The last check holds nothing back, so a sequence the reply never completes reaches check_utf8
  // and is judged there.
  if (!last) {
    // At most three bytes of a sequence still open at the end: from its lead byte on, they wait.
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, piece.size()); ++back) {
      const auto byte = static_cast<unsigned char>(piece[piece.size() - back]);
      if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
      // The lead byte gives the length. For a piece ending in E2 82, back = 1 skips 82, then back
      // = 2 finds E2 with length 3, so two bytes wait. With E2 82 AC, back = 3 equals the length
      // and nothing waits.
      const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      if (length > back) complete = piece.size() - back;
      break;
    }
  }
  const std::string_view checked = piece.substr(0, complete);
  if (std::optional<Error> bad = check_utf8(checked)) {
    bad->line += lines_;  // where the whole reply would say
    bad->offset += bytes_;
    return bad;
  }
  // Counts only the checked bytes; those held back are counted with the piece that completes them.
  // Until here both totals describe the text before this piece, which is what an error's position
  // needs added.
  lines_ += static_cast<std::size_t>(std::count(checked.begin(), checked.end(), '\n'));
  bytes_ += complete;
  utf8_tail_.assign(piece.substr(complete));
  return std::nullopt;
}

// Returns the calls this piece completed, possibly none. A failure is kept in failed_, and later
// calls return it without touching the reader; outcomes handed out earlier are not taken back.
Expected<std::vector<CallOutcome>, Error> CallStream::feed(std::string_view piece) {
  if (failed_) return unexpected(*failed_);
  if (auto bad = check_utf8_piece(piece, false)) {
    failed_ = *bad;
    return unexpected(std::move(*bad));
  }
  // The reader gets the bytes as they come: only the check waits for a whole sequence.
  auto outcomes = calls_.feed(piece);
  if (!outcomes) {
    failed_ = Error(outcomes.error());
    return unexpected(*failed_);
  }
  return std::move(*outcomes);
}

Expected<std::vector<CallOutcome>, Error> CallStream::finish() {
  if (failed_) return unexpected(*failed_);
  // An empty last piece checks what is left in utf8_tail_, before the reader is told that the
  // reply is over.
  if (auto bad = check_utf8_piece({}, true)) {
    failed_ = *bad;
    return unexpected(std::move(*bad));
  }
  auto outcomes = calls_.finish();
  if (!outcomes) {
    failed_ = Error(outcomes.error());
    return unexpected(*failed_);
  }
  return std::move(*outcomes);
}

std::string call_outcomes_json(const std::vector<CallOutcome>& outcomes) {
  std::string out = "{\"calls\":[";
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    if (i > 0) out += ',';
    append_call_outcome_json(out, outcomes[i]);
  }
  out += "]}";
  return out;
}

// Appends one object and no comma, so a caller that writes a list places the separators itself.
void append_call_outcome_json(std::string& out, const CallOutcome& outcome) {
  if (outcome) {
    append_call_json(out, outcome.value());
    return;
  }
  const CallError& error = outcome.error();
  out += "{\"function\":";
  append_json_string(out, error.function);
  out += ",\"error\":{\"code\":";
  append_json_string(out, call_fault_name(error.fault));
  out += ",\"path\":";
  append_json_string(out, error.path);
  out += ",\"message\":";
  append_json_string(out, error.text());
  out += "}}";
}

}  // namespace tarnwick
