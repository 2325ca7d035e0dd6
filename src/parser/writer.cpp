// The notation writer. Texts go out verbatim but for line breaks, which are folded to spaces so that
// no text can forge lines; messages the reader would still misread as other blocks are refused.
#include "parser/writer.hpp"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/unicode.hpp"
#include "parser/words.hpp"

namespace tarnwick {

namespace detail {

// Texts rarely hold a line break, so most are cleared eight bytes at a time; the word that holds
// one is searched byte by byte.
std::size_t find_line_break(std::string_view s, std::size_t from) noexcept {
  std::size_t i = from;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (pieces::scan::has_line_break(w)) break;
  }
  for (; i < s.size(); ++i) {
    if (s[i] == '\n' || s[i] == '\r') return i;
  }
  return s.size();
}

}  // namespace detail

namespace {

using Refusal = std::optional<Error>;

Refusal refuse(const char* why) { return Error{ErrorCode::CannotWrite, why}; }

// True when the text written since start reads, once trimmed, as a line beginning with "[".
bool line_opens_bracket(const std::string& out, std::size_t start) {
  return trim_white_space(std::string_view(out).substr(start)).starts_with('[');
}

// The reader ends a functions block at a name line that begins with one of these. The line is
// "[" + name + "]", so the closing bracket counts too: the name "DATA" alone writes "[DATA]".
bool name_ends_functions_block(std::string_view name) {
  std::string line;
  line.reserve(name.size() + 2);
  line += '[';
  line += name;
  line += ']';
  return words::opens_block(line);
}

}  // namespace

namespace pieces {

void append_text(std::string& out, std::string_view s) {
  std::size_t start = 0;
  for (std::size_t i = detail::find_line_break(s, 0); i < s.size(); i = detail::find_line_break(s, start)) {
    out.append(s.data() + start, i - start);
    out += ' ';
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    start = i + 1;
  }
  out.append(s.data() + start, s.size() - start);
}

void append_schema_header(std::string& out, std::string_view label) {
  out += words::kSchemaHeader;
  append_text(out, label);
  out += "]\n";
}

void append_param(std::string& out, bool first, std::string_view name, const TypeView& type, bool mark) {
  if (!first) out += '|';
  append_text(out, name);
  out += ':';
  if (type.index < words::kPlainTypes.size()) {
    out += words::kPlainTypes[type.index];
  } else {
    out += '@';
    append_text(out, type.label);
    out += '.';
    append_text(out, type.field);
  }
  if (mark) out += '*';
}

void append_data_header(std::string& out) {
  out += words::kDataHeader;
  out += '\n';
}

void append_functions_header(std::string& out) {
  out += words::kFunctionsHeader;
  out += '\n';
}

Refusal append_function_head(std::string& out, std::string_view name, std::string_view description) {
  if (name_ends_functions_block(name)) return refuse("a function name begins with a block header");
  out += '[';
  append_text(out, name);
  out += "]\n";
  out += words::kDescription;
  append_text(out, description);
  out += "]\n";
  out += words::kInputs;
  return std::nullopt;
}

void append_function_outputs(std::string& out) {
  out += "]\n";
  out += words::kOutputs;
}

void append_function_end(std::string& out) { out += "]\n\n"; }

void append_call_head(std::string& out, std::string_view function_name) {
  out += words::kCallHeader;
  out += "\n[";
  append_text(out, function_name);
  out += "]\n";
}

Refusal append_call_argument(std::string& out, std::string_view key, std::string_view value) {
  if (key.find(':') != std::string_view::npos) return refuse("a call argument key contains \":\"");
  const std::size_t start = out.size();
  append_text(out, key);
  if (line_opens_bracket(out, start)) return refuse("a call argument key begins with \"[\"");
  out += ':';
  append_text(out, value);
  out += '\n';
  return std::nullopt;
}

void append_result_head(std::string& out) {
  out += words::kResultHeader;
  out += "\n[";
}

void append_result_head_end(std::string& out) { out += "]\n"; }

Refusal append_result_tail(std::string& out, bool error, std::optional<std::string_view> message) {
  out += words::kStatusHeader;
  out += '\n';
  out += error ? words::kError : words::kSuccess;
  out += '\n';
  out += words::kErrorHeader;
  out += '\n';
  if (message) {
    const std::size_t start = out.size();
    append_text(out, *message);
    if (line_opens_bracket(out, start)) return refuse("the error message begins with \"[\"");
    out += '\n';
  }
  return std::nullopt;
}

char* write_folded_text(char* p, std::string_view s) noexcept {
  std::size_t start = 0;
  for (std::size_t i = detail::find_line_break(s, 0); i < s.size(); i = detail::find_line_break(s, start)) {
    std::memcpy(p, s.data() + start, i - start);
    p += i - start;
    *p++ = ' ';
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    start = i + 1;
  }
  std::memcpy(p, s.data() + start, s.size() - start);
  return p + (s.size() - start);
}

Error record_refusal() { return Error{ErrorCode::CannotWrite, "a record begins with \"[\""}; }

}  // namespace pieces

namespace {

using pieces::append_text;

// Bytes of the records as written, the bulk of any large message: a reservation that spares the
// output its regrowth copies.
std::size_t records_size(const std::vector<Record>& records) {
  std::size_t size = 0;
  for (const Record& record : records) {
    size += record.size() + 1;  // separators and the line end
    for (const std::string& value : record) size += value.size();
  }
  return size;
}

std::size_t message_size_estimate(const AgentMessage& message) {
  constexpr std::size_t kHeaders = 128;
  if (const auto* data = std::get_if<DataBlock>(&message)) return kHeaders + records_size(data->records);
  if (const auto* result = std::get_if<ResultBlock>(&message)) return kHeaders + records_size(result->records);
  return kHeaders;
}

pieces::TypeView type_view(const DslType& type) {
  if (const auto* ref = std::get_if<Reference>(&type)) return {type.index(), ref->label, ref->field};
  return {type.index(), {}, {}};
}

void append_params(std::string& out, const std::vector<FunctionParam>& params, bool with_required) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    pieces::append_param(out, i == 0, params[i].name, type_view(params[i].param_type), with_required && params[i].required);
  }
}

// Record or a span of views: the same bytes whether the cells are owned or borrowed. Records are
// the bulk of large messages, so a line, LF included, is written through a pointer into room
// sized for it, and the room is taken and given back once.
template <class Cells>
Refusal append_record_line(std::string& out, const Cells& record) {
  std::size_t bound = 1;  // the LF
  for (const auto& cell : record) bound += pieces::record_cell_room(cell);
  const std::size_t start = out.size();
  out.resize(start + bound);
  char* const first = out.data() + start;
  char* p = first;
  for (std::size_t i = 0; i < record.size(); ++i) p = pieces::write_record_cell(p, i == 0, record[i]);
  p = pieces::end_record_line(first, p);
  if (p == nullptr) {
    out.resize(start);
    return pieces::record_refusal();
  }
  out.resize(start + static_cast<std::size_t>(p - first));
  return std::nullopt;
}

Refusal append_records(std::string& out, const std::vector<Record>& records) {
  for (const Record& record : records) {
    if (auto refusal = append_record_line(out, record)) return refusal;
  }
  return std::nullopt;
}

Refusal append_block(std::string& out, const SchemaBlock& block) {
  pieces::append_schema_header(out, block.label);
  for (std::size_t i = 0; i < block.fields.size(); ++i) {
    pieces::append_param(out, i == 0, block.fields[i].name, type_view(block.fields[i].field_type), false);
  }
  out += '\n';
  return std::nullopt;
}

Refusal append_block(std::string& out, const DataBlock& block) {
  pieces::append_data_header(out);
  return append_records(out, block.records);
}

Refusal append_block(std::string& out, const FunctionsBlock& block) {
  pieces::append_functions_header(out);
  for (const FunctionDef& function : block.functions) {
    if (auto refusal = pieces::append_function_head(out, function.name, function.description)) return refusal;
    append_params(out, function.inputs, true);
    pieces::append_function_outputs(out);
    append_params(out, function.outputs, true);
    pieces::append_function_end(out);
  }
  return std::nullopt;
}

Refusal append_block(std::string& out, const CallBlock& block) {
  pieces::append_call_head(out, block.function_name);
  for (const auto& [key, value] : block.arguments) {
    if (auto refusal = pieces::append_call_argument(out, key, value)) return refusal;
  }
  return std::nullopt;
}

Refusal append_block(std::string& out, const ResultBlock& block) {
  pieces::append_result_head(out);
  append_params(out, block.output_schema, false);
  pieces::append_result_head_end(out);
  if (auto refusal = append_records(out, block.records)) return refusal;
  std::optional<std::string_view> message;
  if (block.error_message) message = *block.error_message;
  return pieces::append_result_tail(out, block.status == ResultStatus::Error, message);
}

}  // namespace

std::optional<Error> append_message(std::string& out, const AgentMessage& message) {
  const std::size_t start = out.size();
  Refusal refusal = std::visit([&](const auto& block) { return append_block(out, block); }, message);
  if (refusal) out.resize(start);
  return refusal;
}

std::optional<Error> append_data_record(std::string& out, const Record& record) {
  const std::size_t start = out.size();
  Refusal refusal = append_record_line(out, record);
  if (refusal) out.resize(start);
  return refusal;
}

std::optional<Error> append_data_record(std::string& out, std::span<const std::string_view> record) {
  const std::size_t start = out.size();
  Refusal refusal = append_record_line(out, record);
  if (refusal) out.resize(start);
  return refusal;
}

Expected<std::string, Error> serialize_message(const AgentMessage& message) {
  std::string out;
  out.reserve(message_size_estimate(message));
  if (auto refusal = append_message(out, message)) return unexpected(std::move(*refusal));
  return out;
}

}  // namespace tarnwick
