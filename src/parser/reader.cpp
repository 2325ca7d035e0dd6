// The notation reader. Every line is trimmed of Unicode white space before it is looked at; names
// and values are views into the line until they are copied into a message or handed to the sink.
#include "parser/reader.hpp"

#include <utility>

#include "base/unicode.hpp"
#include "parser/reader_split.hpp"
#include "parser/words.hpp"

namespace tarnwick {

namespace {

// Turns notation text into a stream of block events, one trimmed line at a time. LineReader is a
// state machine: read_line hands each line to the handler of the current state, which may advance
// the state, report to the sink or return an Error that stops the reading. The last completed
// schema stays in the reader and fixes the width of the Data rows after it. A sink may take the
// pieces as they come, or leave them to BlockSink's own methods, which build the block in
// building_ and pass it whole to on_block. finish must follow the last line, since it closes a
// block that the end of the text leaves open.
std::string_view strip_leading(std::string_view s, std::string_view prefix) {
  while (s.starts_with(prefix)) s.remove_prefix(prefix.size());
  return s;
}

std::string_view strip_trailing(std::string_view s, char c) {
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

// A bracketed name line "[name]": every leading "[" and trailing "]" removed.
std::string_view bracketed_name(std::string_view line) {
  // "[[sum]]" gives "sum", "[]" gives an empty name, and text without brackets comes back
  // unchanged, which the result header relies on because it is not tested for brackets first.
  return strip_trailing(strip_leading(line, "["), ']');
}

bool is_bracketed(std::string_view line) {
  // "[]" passes; a lone "[" fails, so a line that passes has at least two characters.
  return line.starts_with('[') && line.ends_with(']');
}

// Calls on_piece for every piece of s between "|" separators; an empty piece counts.
// Stops at, and returns, the first failure on_piece reports.
template <class OnPiece>
auto for_each_piece(std::string_view s, OnPiece on_piece) -> decltype(on_piece(s)) {
  // "a||b" calls on_piece with "a", "" and "b". An empty s still makes one call, with an empty
  // piece, so callers that accept an empty list must test for it beforehand.
  while (true) {
    const std::size_t bar = s.find('|');
    // The last piece has no bar after it; its result, failure or not, is the result of the whole
    // walk.
    if (bar == std::string_view::npos) return on_piece(s);
    if (auto failure = on_piece(s.substr(0, bar))) return failure;
    s.remove_prefix(bar + 1);
  }
}

// name ":" rest with exactly one ":" in the piece.
std::optional<std::pair<std::string_view, std::string_view>> split_one_colon(std::string_view piece) {
  const std::size_t colon = piece.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  // A second colon rejects the piece: "id:int" splits into "id" and "int", while "a:b:c" gives
  // nothing. Either side may be empty, as in ":int".
  if (piece.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
  return std::pair{piece.substr(0, colon), piece.substr(colon + 1)};
}

Expected<DslType, Error> parse_type_word(std::string_view s) {
  // Each pass trims and then drops one "*" from either end, so the loop ends when a word is
  // recognised or nothing is left. "*int*" becomes "int*", then "int", which is a plain type.
  while (true) {
    const std::string_view t = trim_white_space(s);
    if (auto plain = words::plain_type(t)) return *plain;
    // Must come before front() and back(), which are undefined on an empty view. A word made only
    // of stars ends here too.
    if (t.empty()) return unexpected(Error{ErrorCode::UnknownType, std::string(s)});
    if (t.front() == '*') {
      s = t.substr(1);
      continue;
    }
    if (t.back() == '*') {
      s = t.substr(0, t.size() - 1);
      continue;
    }
    if (t.front() == '@') {
      const std::string_view rest = t.substr(1);
      const std::size_t dot = rest.find('.');
      // Exactly one dot is required: "@order.id" gives label "order" and field "id", while
      // "@order" and "@a.b.c" are unknown types. The label and the field are not checked for being
      // empty.
      if (dot == std::string_view::npos || rest.find('.', dot + 1) != std::string_view::npos) {
        return unexpected(Error{ErrorCode::UnknownType, std::string(t)});
      }
      return DslType{Reference{std::string(rest.substr(0, dot)), std::string(rest.substr(dot + 1))}};
    }
    return unexpected(Error{ErrorCode::UnknownType, std::string(s)});
  }
}

Error at_line(Error error, std::size_t line) {
  // parse_type_word does not know where its text came from, so its callers add the line number
  // here before passing the error on.
  error.line = line;
  return error;
}

Error malformed(std::string_view prefix, std::string_view rest, std::size_t line) {
  std::string detail;
  detail.reserve(prefix.size() + rest.size());
  detail += prefix;
  detail += rest;
  return Error{ErrorCode::MalformedLine, std::move(detail), line};
}

// Fields "name:type" separated by "|", as in schema field lines and result headers.
Expected<std::vector<SchemaField>, Error> read_fields(std::string_view text, std::size_t line,
                                                      std::string_view error_prefix) {
  std::vector<SchemaField> fields;
  // The lambda returns an Error to stop the walk and nullopt to go on, so the first bad field is
  // the one reported and the fields gathered so far are dropped.
  auto failure = for_each_piece(text, [&](std::string_view piece) -> std::optional<Error> {
    const auto parts = split_one_colon(piece);
    if (!parts) return malformed(error_prefix, piece, line);
    auto type = parse_type_word(parts->second);
    if (!type) return at_line(type.error(), line);
    // The name is copied as it stands, without trimming; only the type word is trimmed, inside
    // parse_type_word.
    fields.push_back(SchemaField{std::string(parts->first), std::move(type).value()});
    return std::nullopt;
  });
  if (failure) return unexpected(std::move(*failure));
  return fields;
}

// Parameters of an "IN[...]" or "OUT[...]" line; a trailing "*" on a type marks it required.
Expected<std::vector<FunctionParam>, Error> read_parameter_list(std::string_view text, std::size_t line) {
  // One routine serves both kinds of line: it strips the IN prefix and then the OUT prefix,
  // whichever is there. The callers have already checked that the right one is present.
  const std::string_view list =
      strip_trailing(strip_leading(strip_leading(text, words::kInputs), words::kOutputs), ']');
  std::vector<FunctionParam> params;
  // An empty list means no parameters. Without this test for_each_piece would pass on one empty
  // piece, which has no colon and would be reported as malformed.
  if (list.empty()) return params;
  auto failure = for_each_piece(list, [&](std::string_view piece) -> std::optional<Error> {
    const auto parts = split_one_colon(piece);
    if (!parts) return malformed("Invalid parameter definition: ", piece, line);
    // Read before the stars are stripped, as the parsed type keeps no trace of them: "city:str*"
    // gives the name "city", the type str and required true.
    const bool required = parts->second.ends_with('*');
    auto type = parse_type_word(strip_trailing(parts->second, '*'));
    if (!type) return at_line(type.error(), line);
    params.push_back(FunctionParam{std::string(parts->first), std::move(type).value(), required});
    return std::nullopt;
  });
  if (failure) return unexpected(std::move(*failure));
  return params;
}

// Data rows and call arguments run up to a blank line or a line that begins with "[".
bool ends_rows(std::string_view line) { return line.empty() || line.front() == '['; }

bool ends_functions_block(std::string_view line) {
  // Block headers are tested first because a header may be bracketed just like a function name; a
  // name that reads as a header therefore ends the block.
  return words::opens_block(line) || !is_bracketed(line);
}

// Collects the blocks as messages.
class MessageSink final : public BlockSink {
 public:
  // Overriding this one method is enough: the pieces of Data, Functions, Call and Result blocks go
  // through BlockSink's own methods, which end in a call to on_block.
  void on_block(AgentMessage message) override { messages.push_back(std::move(message)); }

  std::vector<AgentMessage> messages;
};

}  // namespace

// MARK: - Blocks put together from their pieces

void BlockSink::on_data_begin(std::optional<std::string_view> schema_label) {
  DataBlock block;
  if (schema_label) block.schema_label = std::string(*schema_label);
  // Replaces whatever an earlier block left in building_, which is moved from when a block ends.
  // The begin call must come before the others of its block: std::get throws
  // std::bad_variant_access when building_ holds another kind.
  building_ = std::move(block);
}

void BlockSink::on_record(std::span<const std::string_view> values) {
  // Makes an owned string of each value, so the record does not depend on the line or on the
  // reader's reused values_.
  std::get<DataBlock>(building_).records.emplace_back(values.begin(), values.end());
}

void BlockSink::on_data_end() { on_block(std::move(building_)); }

void BlockSink::on_functions_begin() { building_ = FunctionsBlock{}; }

void BlockSink::on_function(FunctionDef function) {
  std::get<FunctionsBlock>(building_).functions.push_back(std::move(function));
}

void BlockSink::on_functions_end() { on_block(std::move(building_)); }

void BlockSink::on_call_begin(std::string_view function_name) {
  // The name is copied and the argument list starts empty; on_argument then appends in the order
  // of the lines, and a repeated key is kept as a further pair.
  building_ = CallBlock{std::string(function_name), {}};
}

void BlockSink::on_argument(std::string_view key, std::string_view value) {
  std::get<CallBlock>(building_).arguments.emplace_back(key, value);
}

void BlockSink::on_call_end() { on_block(std::move(building_)); }

void BlockSink::on_result_begin(std::vector<FunctionParam> output_schema) {
  ResultBlock block;
  block.output_schema = std::move(output_schema);
  building_ = std::move(block);
}

void BlockSink::on_result_record(std::span<const std::string_view> values) {
  std::get<ResultBlock>(building_).records.emplace_back(values.begin(), values.end());
}

void BlockSink::on_result_end(ResultStatus status, std::optional<std::string_view> error_message) {
  auto& block = std::get<ResultBlock>(building_);
  // The status and the message follow the rows in the notation, so the block can be completed and
  // handed over only here.
  block.status = status;
  if (error_message) block.error_message = std::string(*error_message);
  on_block(std::move(building_));
}

void BlockSink::on_skipped_line(std::string_view) {}

// MARK: - The line machine

std::optional<Error> LineReader::read_line(std::string_view raw) {
  const std::string_view line = trim_white_space(raw);
  // Counted before the dispatch, so an error carries the number of the line being read. A handler
  // that passes its line on to at_top does so within this call, and the line is counted once.
  ++line_number_;
  switch (state_) {
    case State::Top: return at_top(line);
    case State::SchemaFields: return schema_fields(line);
    case State::DataRows: return data_row(line);
    case State::Functions:
    case State::Description:
    case State::Inputs:
    case State::Outputs: return function_line(line);
    case State::CallName:
    case State::Arguments: return call_line(line);
    case State::ResultHeader:
    case State::ResultRows:
    case State::Status:
    case State::ErrorHeader:
    case State::ErrorMessage: return result_line(line);
  }
  return std::nullopt;  // unreachable: the switch names every state
}

std::optional<Error> LineReader::finish() {
  // States in which a block may rightly stop close it as a blank line or a new header would. Any
  // state in the default branch still waits for a required line, so the text is cut short; a
  // Result without its status, for example, is an error.
  switch (state_) {
    case State::Top: return std::nullopt;
    case State::DataRows: sink_.on_data_end(); break;
    case State::Functions: sink_.on_functions_end(); break;
    case State::Arguments: sink_.on_call_end(); break;
    // The text ended right after the error header. The message line is optional, so the result is
    // complete without one.
    case State::ErrorMessage: sink_.on_result_end(status_, std::nullopt); break;
    default: return Error{ErrorCode::UnexpectedEof, {}, line_number_ + 1};  // one past the last line
  }
  // Back at the top, a second finish reports nothing and closes no block twice.
  state_ = State::Top;
  return std::nullopt;
}

// Between blocks: a header opens its block; blank lines and stray text are skipped.
std::optional<Error> LineReader::at_top(std::string_view line) {
  // The label goes along as a view of the reader's own string, so a sink that keeps it must copy
  // it. Before the first schema there is none, and the rows may then have any width.
  if (line == words::kDataHeader) {
    sink_.on_data_begin(current_schema_label_ ? std::optional<std::string_view>(*current_schema_label_)
                                              : std::nullopt);
    state_ = State::DataRows;
  } else if (line.starts_with(words::kSchemaHeader)) {
    // Kept apart from current_schema_label_ until the fields line has been read, so a schema takes
    // effect only once it is complete.
    schema_label_ = strip_trailing(strip_leading(line, words::kSchemaHeader), ']');
    state_ = State::SchemaFields;
  } else if (line == words::kFunctionsHeader) {
    sink_.on_functions_begin();
    state_ = State::Functions;
  } else if (line == words::kCallHeader) {
    state_ = State::CallName;
  } else if (line == words::kResultHeader) {
    state_ = State::ResultHeader;
  } else if (!line.empty()) {
    sink_.on_skipped_line(line);
  }
  return std::nullopt;
}

std::optional<Error> LineReader::schema_fields(std::string_view line) {
  // The fields must stand on the line right after the header; a blank line is not skipped here.
  if (line.empty()) return malformed("Empty definition line for SCHEMA", "", line_number_);
  auto fields = read_fields(line, line_number_, "Invalid field definition: ");
  if (!fields) return fields.error();
  // Copied before schema_label_ is moved into the message below; the other order would leave the
  // label for later Data blocks unspecified. The width goes with it: "id:int|name:str" sets 2.
  current_schema_label_ = schema_label_;
  current_schema_width_ = fields->size();
  state_ = State::Top;
  sink_.on_block(SchemaBlock{0, std::move(schema_label_), std::move(fields).value()});
  return std::nullopt;
}

std::optional<Error> LineReader::data_row(std::string_view line) {
  if (ends_rows(line)) {  // the line is left to the top level
    sink_.on_data_end();
    // Set before at_top, which may move on to the state of a block that this same line opens; set
    // afterwards, it would undo that.
    state_ = State::Top;
    return at_top(line);
  }
  // Both facts about the line are set before on_record, because a sink may consult them during the
  // call, as one that keeps views into the text does.
  sink_.record_line_ = line;
  sink_.record_is_plain_ = split_record(line, values_);
  // After a schema with two fields, the row "7" stops with "expected 2 fields, found 1", and the
  // sink does not see that row.
  if (current_schema_label_ && values_.size() != current_schema_width_) {
    return Error{ErrorCode::SchemaMismatch,
                 "expected " + std::to_string(current_schema_width_) + " fields, found " + std::to_string(values_.size()),
                 line_number_};
  }
  // values_ is filled again for the next row, so a sink has to copy the views it keeps, even where
  // the text they point into lives on.
  sink_.on_record(values_);
  return std::nullopt;
}

// A Functions block: entries of four lines, "[name]", DESC[...], IN[...], OUT[...].
std::optional<Error> LineReader::function_line(std::string_view line) {
  switch (state_) {
    case State::Functions:
      // Blank lines are skipped between entries only; inside an entry the DESC, IN and OUT lines
      // must follow one another directly.
      if (line.empty()) return std::nullopt;
      if (ends_functions_block(line)) {  // the line is left to the top level
        sink_.on_functions_end();
        state_ = State::Top;
        return at_top(line);
      }
      // Starts clean, since the previous definition was moved out to the sink.
      function_ = FunctionDef{};
      function_.name = std::string(bracketed_name(line));
      state_ = State::Description;
      return std::nullopt;
    case State::Description:
      if (!line.starts_with(words::kDescription) || !line.ends_with(']')) {
        return malformed("Expected DESC, found: ", line, line_number_);
      }
      // Drops the five characters of the opening and the closing bracket: "DESC[Adds]" has 10
      // characters, so 4 are taken from position 5, "Adds". Brackets within the description stay,
      // unlike those of names.
      function_.description = std::string(line.substr(5, line.size() - 6));
      state_ = State::Inputs;
      return std::nullopt;
    case State::Inputs: {
      if (!line.starts_with(words::kInputs)) return malformed("Expected IN, found: ", line, line_number_);
      auto inputs = read_parameter_list(line, line_number_);
      if (!inputs) return inputs.error();
      function_.inputs = std::move(inputs).value();
      state_ = State::Outputs;
      return std::nullopt;
    }
    // Only Outputs gets here, as read_line sends just the four function states to this method. The
    // entry is reported when its last line has been read, so the sink sees no partial function.
    default: {
      if (!line.starts_with(words::kOutputs)) return malformed("Expected OUT, found: ", line, line_number_);
      auto outputs = read_parameter_list(line, line_number_);
      if (!outputs) return outputs.error();
      function_.outputs = std::move(outputs).value();
      state_ = State::Functions;
      sink_.on_function(std::move(function_));
      return std::nullopt;
    }
  }
}

// A Call block: "[name]", then "key:value" lines.
std::optional<Error> LineReader::call_line(std::string_view line) {
  if (state_ == State::CallName) {
    if (line.empty() || !is_bracketed(line)) return malformed("Expected [FunctionName], found: ", line, line_number_);
    sink_.on_call_begin(bracketed_name(line));
    state_ = State::Arguments;
    return std::nullopt;
  }
  if (ends_rows(line)) {  // the line is left to the top level
    sink_.on_call_end();
    state_ = State::Top;
    return at_top(line);
  }
  // Only the first colon separates, so a value may hold more of them: "time:10:30" gives the key
  // "time" and the value "10:30". White space after the colon stays in the value.
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return malformed("Expected KEY:VALUE, found: ", line, line_number_);
  sink_.on_argument(line.substr(0, colon), line.substr(colon + 1));
  return std::nullopt;
}

// A Result block: the output header, rows, "[STATUS:str]", the status, "[ERROR:str]", and an
// optional message line.
std::optional<Error> LineReader::result_line(std::string_view line) {
  switch (state_) {
    case State::ResultHeader: {
      const std::string_view outputs = bracketed_name(line);
      std::vector<FunctionParam> output_schema;
      // A header without a colon declares no outputs and is accepted whatever it says, even when
      // blank. With one, it is read as a list of fields.
      if (outputs.find(':') != std::string_view::npos) {
        auto fields = read_fields(outputs, line_number_, "Invalid result header: ");
        if (!fields) return fields.error();
        for (SchemaField& field : fields.value()) {
          // Result headers have no mark for required, so the flag is false for these parameters.
          output_schema.push_back(FunctionParam{std::move(field.name), std::move(field.field_type), false});
        }
      }
      sink_.on_result_begin(std::move(output_schema));
      state_ = State::ResultRows;
      return std::nullopt;
    }
    case State::ResultRows:
      // Blank lines do not end the rows here, unlike in a Data block: only the status header does.
      if (line.empty()) return std::nullopt;
      if (line.front() == '[') {
        // A row cannot begin with "[", as such a line is taken for the status header and fails if
        // it is not.
        if (line != words::kStatusHeader) return malformed("Expected [STATUS:str], found: ", line, line_number_);
        state_ = State::Status;
        return std::nullopt;
      }
      sink_.record_line_ = line;
      sink_.record_is_plain_ = split_record(line, values_);
      // The number of values is not compared with the output schema; rows of any width reach the
      // sink.
      sink_.on_result_record(values_);
      return std::nullopt;
    case State::Status:
      if (line == words::kSuccess) {
        status_ = ResultStatus::Success;
      } else if (line == words::kError) {
        status_ = ResultStatus::Error;
      } else {
        return malformed("Unknown status: ", line, line_number_);
      }
      // The error header is required after a success too, so both outcomes go on to the same
      // state.
      state_ = State::ErrorHeader;
      return std::nullopt;
    case State::ErrorHeader:
      if (line != words::kErrorHeader) return malformed("Expected [ERROR:str], found: ", line, line_number_);
      state_ = State::ErrorMessage;
      return std::nullopt;
    default:
      // Set before at_top for the same reason as in data_row: the line may open the next block.
      state_ = State::Top;
      if (line.starts_with('[')) {  // no message; the line is left to the top level
        sink_.on_result_end(status_, std::nullopt);
        return at_top(line);
      }
      // A blank line here is consumed and means no message.
      sink_.on_result_end(status_, line.empty() ? std::nullopt : std::optional<std::string_view>(line));
      return std::nullopt;
  }
}

// MARK: - Whole texts

std::optional<Error> read_notation(std::string_view text, BlockSink& sink) {
  LineReader reader(sink);
  while (!text.empty()) {
    const std::size_t length = find_line_feed(text);
    if (auto failure = reader.read_line(text.substr(0, length))) return failure;
    // Skips the line feed as well, unless the line ran to the end of the text. "a\nb" gives "a"
    // and "b"; "a\n" gives only "a", with no blank line after it.
    text.remove_prefix(length == text.size() ? length : length + 1);
  }
  return reader.finish();
}

Expected<std::vector<AgentMessage>, Error> parse_messages(std::string_view text) {
  MessageSink sink;
  // On failure the messages collected so far are dropped with the sink, and the caller gets only
  // the error.
  if (auto failure = read_notation(text, sink)) return unexpected(std::move(*failure));
  // The move is spelled out because messages is a member of the sink, not a local variable, and
  // would otherwise be copied.
  return std::move(sink.messages);
}

}  // namespace tarnwick
