// The notation writer. Texts go out verbatim but for line breaks, which are folded to spaces so that
// no text can forge lines; messages the reader would still misread as other blocks are refused.
#include "parser/writer.hpp"

#include <cstring>
#include <optional>
#include <string_view>

#include "base/unicode.hpp"
#include "parser/words.hpp"

namespace tarnwick {

namespace {

// Appends s with every CR, LF or CR LF replaced by one space.
void append_text(std::string& out, std::string_view s) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c != '\n' && c != '\r') continue;
    out.append(s.data() + start, i - start);
    out += ' ';
    if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    start = i + 1;
  }
  out.append(s.data() + start, s.size() - start);
}

void append_type(std::string& out, const DslType& type) {
  if (const auto* ref = std::get_if<Reference>(&type)) {
    out += '@';
    append_text(out, ref->label);
    out += '.';
    append_text(out, ref->field);
  } else {
    append_type_word(out, type);
  }
}

// name ":" type word, plus "*" for a required parameter when with_required is set.
void append_params(std::string& out, const std::vector<FunctionParam>& params, bool with_required) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i > 0) out += '|';
    append_text(out, params[i].name);
    out += ':';
    append_type(out, params[i].param_type);
    if (with_required && params[i].required) out += '*';
  }
}

void append_record(std::string& out, const Record& record) {
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (i > 0) out += '|';
    if (record[i].empty()) {
      out += '_';
    } else {
      append_text(out, record[i]);
    }
  }
}

// True when the text written since start reads, once trimmed, as a line beginning with "[".
bool line_opens_bracket(const std::string& out, std::size_t start) {
  return trim_white_space(std::string_view(out).substr(start)).starts_with('[');
}

using Refusal = std::optional<Error>;

Refusal refuse(const char* why) { return Error{ErrorCode::CannotWrite, why}; }

Refusal append_record_line(std::string& out, const Record& record) {
  const std::size_t start = out.size();
  append_record(out, record);
  if (line_opens_bracket(out, start)) return refuse("a record begins with \"[\"");
  out += '\n';
  return std::nullopt;
}

Refusal append_records(std::string& out, const std::vector<Record>& records) {
  for (const Record& record : records) {
    if (auto refusal = append_record_line(out, record)) return refusal;
  }
  return std::nullopt;
}

Refusal append_block(std::string& out, const SchemaBlock& block) {
  out += words::kSchemaHeader;
  append_text(out, block.label);
  out += "]\n";
  for (std::size_t i = 0; i < block.fields.size(); ++i) {
    if (i > 0) out += '|';
    append_text(out, block.fields[i].name);
    out += ':';
    append_type(out, block.fields[i].field_type);
  }
  out += '\n';
  return std::nullopt;
}

Refusal append_block(std::string& out, const DataBlock& block) {
  out += words::kDataHeader;
  out += '\n';
  return append_records(out, block.records);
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

Refusal append_block(std::string& out, const FunctionsBlock& block) {
  out += words::kFunctionsHeader;
  out += '\n';
  for (const FunctionDef& function : block.functions) {
    if (name_ends_functions_block(function.name)) {
      return refuse("a function name begins with a block header");
    }
    out += '[';
    append_text(out, function.name);
    out += "]\n";
    out += words::kDescription;
    append_text(out, function.description);
    out += "]\n";
    out += words::kInputs;
    append_params(out, function.inputs, true);
    out += "]\n";
    out += words::kOutputs;
    append_params(out, function.outputs, true);
    out += "]\n\n";
  }
  return std::nullopt;
}

Refusal append_block(std::string& out, const CallBlock& block) {
  out += words::kCallHeader;
  out += "\n[";
  append_text(out, block.function_name);
  out += "]\n";
  for (const auto& [key, value] : block.arguments) {
    if (key.find(':') != std::string::npos) return refuse("a call argument key contains \":\"");
    const std::size_t start = out.size();
    append_text(out, key);
    if (line_opens_bracket(out, start)) return refuse("a call argument key begins with \"[\"");
    out += ':';
    append_text(out, value);
    out += '\n';
  }
  return std::nullopt;
}

Refusal append_block(std::string& out, const ResultBlock& block) {
  out += words::kResultHeader;
  out += "\n[";
  append_params(out, block.output_schema, false);
  out += "]\n";
  if (auto refusal = append_records(out, block.records)) return refusal;
  out += words::kStatusHeader;
  out += '\n';
  out += block.status == ResultStatus::Error ? words::kError : words::kSuccess;
  out += '\n';
  out += words::kErrorHeader;
  out += '\n';
  if (block.error_message) {
    const std::size_t start = out.size();
    append_text(out, *block.error_message);
    if (line_opens_bracket(out, start)) return refuse("the error message begins with \"[\"");
    out += '\n';
  }
  return std::nullopt;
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

Expected<std::string, Error> serialize_message(const AgentMessage& message) {
  std::string out;
  if (auto refusal = append_message(out, message)) return unexpected(std::move(*refusal));
  return out;
}

}  // namespace tarnwick
