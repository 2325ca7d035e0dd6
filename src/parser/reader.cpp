// The notation reader. Every line is trimmed of Unicode white space before it is looked at; names
// and values are views into the input until they are copied into a message.
#include "parser/reader.hpp"

#include <cstring>
#include <optional>
#include <utility>

#include "base/unicode.hpp"
#include "parser/words.hpp"

namespace tarnwick {

namespace {

struct Line {
  std::string_view text;  // trimmed
  std::size_t number;     // 1-based
};

// Cuts the input into trimmed lines at LF, with one line of look-ahead.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : rest_(text) { load(); }

  const Line* peek() const { return current_ ? &*current_ : nullptr; }

  Line take() {
    const Line line = *current_;
    load();
    return line;
  }

  // The line number an early end of text is reported at: one past the last line.
  std::size_t end_line() const { return count_ + 1; }

 private:
  void load() {
    if (rest_.empty()) {
      current_.reset();
      return;
    }
    const void* lf = std::memchr(rest_.data(), '\n', rest_.size());
    std::string_view line = rest_;
    if (lf != nullptr) {
      const auto length = static_cast<std::size_t>(static_cast<const char*>(lf) - rest_.data());
      line = rest_.substr(0, length);
      rest_.remove_prefix(length + 1);
    } else {
      rest_ = {};
    }
    // A CR before the LF belongs to the line break; trimming would drop it anyway.
    current_ = Line{trim_white_space(line), ++count_};
  }

  std::string_view rest_;
  std::optional<Line> current_;
  std::size_t count_ = 0;
};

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
  return strip_trailing(strip_leading(line, "["), ']');
}

bool is_bracketed(std::string_view line) {
  return line.starts_with('[') && line.ends_with(']');
}

// Calls on_piece for every piece of s between "|" separators; an empty piece counts.
// Stops at, and returns, the first failure on_piece reports.
template <class OnPiece>
auto for_each_piece(std::string_view s, OnPiece on_piece) -> decltype(on_piece(s)) {
  while (true) {
    const std::size_t bar = s.find('|');
    if (bar == std::string_view::npos) return on_piece(s);
    if (auto failure = on_piece(s.substr(0, bar))) return failure;
    s.remove_prefix(bar + 1);
  }
}

// name ":" rest with exactly one ":" in the piece.
std::optional<std::pair<std::string_view, std::string_view>> split_one_colon(std::string_view piece) {
  const std::size_t colon = piece.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  if (piece.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
  return std::pair{piece.substr(0, colon), piece.substr(colon + 1)};
}

Expected<DslType, Error> parse_type_word(std::string_view s) {
  while (true) {
    const std::string_view t = trim_white_space(s);
    if (auto plain = words::plain_type(t)) return *plain;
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
      if (dot == std::string_view::npos || rest.find('.', dot + 1) != std::string_view::npos) {
        return unexpected(Error{ErrorCode::UnknownType, std::string(t)});
      }
      return DslType{Reference{std::string(rest.substr(0, dot)), std::string(rest.substr(dot + 1))}};
    }
    return unexpected(Error{ErrorCode::UnknownType, std::string(s)});
  }
}

Error at_line(Error error, std::size_t line) {
  error.line = line;
  return error;
}

Error malformed(std::string_view prefix, std::string_view rest) {
  std::string detail;
  detail.reserve(prefix.size() + rest.size());
  detail += prefix;
  detail += rest;
  return Error{ErrorCode::MalformedLine, std::move(detail)};
}

// The values of a record line: split at "|", trimmed, and "_" read as the empty text.
void split_values(std::string_view line, std::vector<std::string_view>& values) {
  values.clear();
  auto add = [&](const char* begin, const char* end) {
    const std::string_view value = trim_white_space({begin, static_cast<std::size_t>(end - begin)});
    values.push_back(value == "_" ? std::string_view{} : value);
  };
  const char* start = line.data();
  const char* end = start + line.size();
  while (const void* bar = std::memchr(start, '|', static_cast<std::size_t>(end - start))) {
    add(start, static_cast<const char*>(bar));
    start = static_cast<const char*>(bar) + 1;
  }
  add(start, end);
}

bool ends_data_lines(const Line* line) {
  return line == nullptr || line->text.empty() || line->text.front() == '[';
}

bool ends_functions_block(std::string_view line) {
  return words::opens_block(line) || !is_bracketed(line);
}

class Reader {
 public:
  explicit Reader(std::string_view text) : lines_(text) {}

  std::optional<Error> run(BlockSink& sink) {
    while (lines_.peek() != nullptr) {
      const Line header = lines_.take();
      if (header.text == words::kDataHeader) {
        if (auto failure = read_data(sink)) return failure;
        continue;
      }
      std::optional<BlockResult> block;
      if (header.text.starts_with(words::kSchemaHeader)) {
        block = read_schema(header);
      } else if (header.text == words::kFunctionsHeader) {
        block = read_functions();
      } else if (header.text == words::kCallHeader) {
        block = read_call();
      } else if (header.text == words::kResultHeader) {
        block = read_result();
      }
      if (!block) continue;  // blank lines and stray text between blocks
      if (!*block) return block->error();
      sink.on_block(std::move(*block).value());
    }
    return std::nullopt;
  }

 private:
  using BlockResult = Expected<AgentMessage, Error>;

  static Unexpected<Error> fail(Error error, std::size_t line) { return unexpected(at_line(std::move(error), line)); }

  Unexpected<Error> fail_at_end() const { return fail(Error{ErrorCode::UnexpectedEof}, lines_.end_line()); }

  // A line that must exist; nullopt at the end of the text.
  std::optional<Line> take_required() {
    if (lines_.peek() == nullptr) return std::nullopt;
    return lines_.take();
  }

  // Fields "name:type" separated by "|", as in schema field lines and result headers.
  Expected<std::vector<SchemaField>, Error> read_fields(const Line& line,
                                                             std::string_view error_prefix) {
    std::vector<SchemaField> fields;
    auto failure = for_each_piece(line.text, [&](std::string_view piece) -> std::optional<Error> {
      const auto parts = split_one_colon(piece);
      if (!parts) return at_line(malformed(error_prefix, piece), line.number);
      auto type = parse_type_word(parts->second);
      if (!type) return at_line(type.error(), line.number);
      fields.push_back(SchemaField{std::string(parts->first), std::move(type).value()});
      return std::nullopt;
    });
    if (failure) return unexpected(std::move(*failure));
    return fields;
  }

  BlockResult read_schema(const Line& header) {
    const std::string_view label = strip_trailing(strip_leading(header.text, words::kSchemaHeader), ']');
    const auto line = take_required();
    if (!line) return fail_at_end();
    if (line->text.empty()) return fail(malformed("Empty definition line for SCHEMA", ""), line->number);
    auto fields = read_fields(*line, "Invalid field definition: ");
    if (!fields) return unexpected(fields.error());
    current_schema_label_ = std::string(label);
    current_schema_width_ = fields.value().size();
    return AgentMessage{SchemaBlock{0, std::string(label), std::move(fields).value()}};
  }

  std::optional<Error> read_data(BlockSink& sink) {
    sink.on_data_begin(current_schema_label_ ? std::optional<std::string_view>(*current_schema_label_)
                                             : std::nullopt);
    while (!ends_data_lines(lines_.peek())) {
      const Line line = lines_.take();
      split_values(line.text, values_);
      if (current_schema_label_ && values_.size() != current_schema_width_) {
        return at_line(Error{ErrorCode::SchemaMismatch, "expected " + std::to_string(current_schema_width_) +
                                                     " fields, found " + std::to_string(values_.size())},
                       line.number);
      }
      sink.on_record(values_);
    }
    sink.on_data_end();
    return std::nullopt;
  }

  // Parameters of an "IN[...]" or "OUT[...]" line; a trailing "*" on a type marks it required.
  Expected<std::vector<FunctionParam>, Error> read_parameter_list(const Line& line) {
    const std::string_view list =
        strip_trailing(strip_leading(strip_leading(line.text, words::kInputs), words::kOutputs), ']');
    std::vector<FunctionParam> params;
    if (list.empty()) return params;
    auto failure = for_each_piece(list, [&](std::string_view piece) -> std::optional<Error> {
      const auto parts = split_one_colon(piece);
      if (!parts) return at_line(malformed("Invalid parameter definition: ", piece), line.number);
      const bool required = parts->second.ends_with('*');
      auto type = parse_type_word(strip_trailing(parts->second, '*'));
      if (!type) return at_line(type.error(), line.number);
      params.push_back(FunctionParam{std::string(parts->first), std::move(type).value(), required});
      return std::nullopt;
    });
    if (failure) return unexpected(std::move(*failure));
    return params;
  }

  Expected<FunctionDef, Error> read_function(const Line& name_line) {
    FunctionDef function;
    function.name = std::string(bracketed_name(name_line.text));

    const auto desc = take_required();
    if (!desc) return fail_at_end();
    if (!desc->text.starts_with(words::kDescription) || !desc->text.ends_with(']')) {
      return fail(malformed("Expected DESC, found: ", desc->text), desc->number);
    }
    function.description = std::string(desc->text.substr(5, desc->text.size() - 6));

    const auto in = take_required();
    if (!in) return fail_at_end();
    if (!in->text.starts_with(words::kInputs)) return fail(malformed("Expected IN, found: ", in->text), in->number);
    auto inputs = read_parameter_list(*in);
    if (!inputs) return unexpected(inputs.error());
    function.inputs = std::move(inputs).value();

    const auto out = take_required();
    if (!out) return fail_at_end();
    if (!out->text.starts_with(words::kOutputs)) {
      return fail(malformed("Expected OUT, found: ", out->text), out->number);
    }
    auto outputs = read_parameter_list(*out);
    if (!outputs) return unexpected(outputs.error());
    function.outputs = std::move(outputs).value();
    return function;
  }

  BlockResult read_functions() {
    FunctionsBlock block;
    while (const Line* next = lines_.peek()) {
      if (next->text.empty()) {
        lines_.take();
        continue;
      }
      if (ends_functions_block(next->text)) break;
      auto function = read_function(lines_.take());
      if (!function) return unexpected(function.error());
      block.functions.push_back(std::move(function).value());
    }
    return AgentMessage{std::move(block)};
  }

  BlockResult read_call() {
    const auto name_line = take_required();
    if (!name_line) return fail_at_end();
    if (name_line->text.empty() || !is_bracketed(name_line->text)) {
      return fail(malformed("Expected [FunctionName], found: ", name_line->text), name_line->number);
    }
    CallBlock block;
    block.function_name = std::string(bracketed_name(name_line->text));
    while (!ends_data_lines(lines_.peek())) {
      const Line line = lines_.take();
      const std::size_t colon = line.text.find(':');
      if (colon == std::string_view::npos) {
        return fail(malformed("Expected KEY:VALUE, found: ", line.text), line.number);
      }
      block.arguments.emplace_back(line.text.substr(0, colon), line.text.substr(colon + 1));
    }
    return AgentMessage{std::move(block)};
  }

  BlockResult read_result() {
    ResultBlock block;
    const auto header = take_required();
    if (!header) return fail_at_end();
    const Line outputs{bracketed_name(header->text), header->number};
    if (outputs.text.find(':') != std::string_view::npos) {
      auto fields = read_fields(outputs, "Invalid result header: ");
      if (!fields) return unexpected(fields.error());
      for (SchemaField& field : fields.value()) {
        block.output_schema.push_back(
            FunctionParam{std::move(field.name), std::move(field.field_type), false});
      }
    }

    while (true) {
      const Line* next = lines_.peek();
      if (next == nullptr) return fail_at_end();
      const Line line = lines_.take();
      if (line.text.empty()) continue;
      if (line.text.front() == '[') {
        if (line.text != words::kStatusHeader) {
          return fail(malformed("Expected [STATUS:str], found: ", line.text), line.number);
        }
        break;
      }
      split_values(line.text, values_);
      block.records.emplace_back(values_.begin(), values_.end());
    }

    const auto status = take_required();
    if (!status) return fail_at_end();
    if (status->text == words::kSuccess) {
      block.status = ResultStatus::Success;
    } else if (status->text == words::kError) {
      block.status = ResultStatus::Error;
    } else {
      return fail(malformed("Unknown status: ", status->text), status->number);
    }

    const auto error_header = take_required();
    if (!error_header) return fail_at_end();
    if (error_header->text != words::kErrorHeader) {
      return fail(malformed("Expected [ERROR:str], found: ", error_header->text), error_header->number);
    }

    const Line* message = lines_.peek();
    if (message != nullptr && !message->text.starts_with('[')) {
      const Line taken = lines_.take();  // a blank line here is consumed and means no message
      if (!taken.text.empty()) block.error_message = std::string(taken.text);
    }
    return AgentMessage{std::move(block)};
  }

  LineCursor lines_;
  // The most recent schema: Data blocks take its label and are checked against its width.
  std::optional<std::string> current_schema_label_;
  std::size_t current_schema_width_ = 0;
  std::vector<std::string_view> values_;  // the record being read; its capacity is reused
};

// Collects the blocks as messages.
class MessageSink final : public BlockSink {
 public:
  void on_block(AgentMessage message) override { messages.push_back(std::move(message)); }
  void on_data_begin(std::optional<std::string_view> schema_label) override {
    DataBlock block;
    if (schema_label) block.schema_label = std::string(*schema_label);
    messages.emplace_back(std::move(block));
  }
  void on_record(std::span<const std::string_view> values) override {
    std::get<DataBlock>(messages.back()).records.emplace_back(values.begin(), values.end());
  }
  void on_data_end() override {}

  std::vector<AgentMessage> messages;
};

}  // namespace

std::optional<Error> read_notation(std::string_view text, BlockSink& sink) { return Reader(text).run(sink); }

Expected<std::vector<AgentMessage>, Error> parse_messages(std::string_view text) {
  MessageSink sink;
  if (auto failure = read_notation(text, sink)) return unexpected(std::move(*failure));
  return std::move(sink.messages);
}

}  // namespace tarnwick
