// Notation round trip: text that reads is written block by block and read again; the second
// reading gives the same messages, and writing those gives the same bytes.
//
// Messages the writer refuses are left out of both sides (a name line "[[DATA]]" reads as the
// function name "DATA", which cannot be written back as a name). Two changes are allowed:
//   - the writer's own: a CR inside a text (a lone CR does not end a line, so the reader can keep
//     one) is written as a space; the comparison folds CRs the same way;
//   - the grammar's, on parameter lines: the reader strips every "]" at the end of an IN, OUT or
//     result header line, every "IN[" and then every "OUT[" at the start of an IN line, and every
//     "OUT[" at the start of an OUT line. So a reference field ending in "]" in the last place of
//     such a list (readable only with white space before the line's own "]"), or a first input
//     named "IN[x" (read from "IN[OUT[IN[x:int]"), cannot come back whole. Such a message must
//     still come back as one message of its kind; only its equality is not checked.
#include <string>
#include <vector>

#include "fuzz_checks.h"
#include "parser/reader.hpp"
#include "parser/writer.hpp"

namespace {

using namespace tarnwick;

void fold(std::string& text) {
  for (char& c : text) {
    if (c == '\r') c = ' ';
  }
}

void fold(DslType& type) {
  if (auto* ref = std::get_if<Reference>(&type)) {
    fold(ref->label);
    fold(ref->field);
  }
}

void fold(std::vector<FunctionParam>& params) {
  for (FunctionParam& param : params) {
    fold(param.name);
    fold(param.param_type);
  }
}

void fold(std::vector<Record>& records) {
  for (Record& record : records) {
    for (std::string& value : record) fold(value);
  }
}

struct Folder {
  void operator()(SchemaBlock& block) const {
    fold(block.label);
    for (SchemaField& field : block.fields) {
      fold(field.name);
      fold(field.field_type);
    }
  }
  void operator()(DataBlock& block) const {
    if (block.schema_label) fold(*block.schema_label);
    fold(block.records);
  }
  void operator()(FunctionsBlock& block) const {
    for (FunctionDef& function : block.functions) {
      fold(function.name);
      fold(function.description);
      fold(function.inputs);
      fold(function.outputs);
    }
  }
  void operator()(CallBlock& block) const {
    fold(block.function_name);
    for (auto& [key, value] : block.arguments) {
      fold(key);
      fold(value);
    }
  }
  void operator()(ResultBlock& block) const {
    fold(block.output_schema);
    fold(block.records);
    if (block.error_message) fold(*block.error_message);
  }
};

bool ends_with_bracketed_reference(const std::vector<FunctionParam>& params) {
  if (params.empty() || params.back().required) return false;  // a required one ends in "*"
  const auto* ref = std::get_if<Reference>(&params.back().param_type);
  return ref != nullptr && ref->field.ends_with(']');
}

bool first_name_starts_with(const std::vector<FunctionParam>& params, std::string_view prefix) {
  return !params.empty() && params.front().name.starts_with(prefix);
}

struct LostByTheLayout {
  bool operator()(const FunctionsBlock& block) const {
    for (const FunctionDef& function : block.functions) {
      if (ends_with_bracketed_reference(function.inputs) || ends_with_bracketed_reference(function.outputs) ||
          first_name_starts_with(function.inputs, "IN[") || first_name_starts_with(function.inputs, "OUT[") ||
          first_name_starts_with(function.outputs, "OUT[")) {
        return true;
      }
    }
    return false;
  }
  bool operator()(const ResultBlock& block) const { return ends_with_bracketed_reference(block.output_schema); }
  bool operator()(const auto&) const { return false; }
};

// Writes every message the writer accepts and keeps those in written.
std::string write_all(const std::vector<AgentMessage>& messages, std::vector<AgentMessage>& written) {
  std::string text;
  for (const AgentMessage& message : messages) {
    if (!append_message(text, message)) written.push_back(message);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::bytes_of(data, size);
  if (!is_valid_utf8(input)) return 0;  // every caller checks this before reading
  auto first = parse_messages(input);
  if (!first) return 0;

  std::vector<AgentMessage> kept;
  const std::string text = write_all(first.value(), kept);
  const auto second = parse_messages(text);
  FUZZ_CHECK(second);
  FUZZ_CHECK(second.value().size() == kept.size());
  bool lossless = true;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    FUZZ_CHECK(second.value()[i].index() == kept[i].index());
    if (std::visit(LostByTheLayout{}, kept[i])) {
      lossless = false;
      continue;
    }
    std::visit(Folder{}, kept[i]);
    FUZZ_CHECK(second.value()[i] == kept[i]);
  }
  if (!lossless) return 0;

  std::vector<AgentMessage> kept_again;
  FUZZ_CHECK(write_all(second.value(), kept_again) == text);
  FUZZ_CHECK(kept_again.size() == kept.size());
  return 0;
}
