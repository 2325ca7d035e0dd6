// Notation round trip: text that reads is written block by block and read again; the second
// reading gives the same messages, and writing those gives the same bytes.
//
// The one change a round trip may make is the writer's own: a CR inside a text (a lone CR does not
// end a line, so the reader can keep one) is written as a space. The comparison folds CRs the same
// way. Nothing the reader produces may be refused by the writer.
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

std::string write_all(const std::vector<AgentMessage>& messages) {
  std::string text;
  for (const AgentMessage& message : messages) FUZZ_CHECK(!append_message(text, message));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::bytes_of(data, size);
  if (!is_valid_utf8(input)) return 0;  // every caller checks this before reading
  auto first = parse_messages(input);
  if (!first) return 0;

  const std::string written = write_all(first.value());
  const auto second = parse_messages(written);
  FUZZ_CHECK(second);
  for (AgentMessage& message : first.value()) std::visit(Folder{}, message);
  FUZZ_CHECK(second.value() == first.value());
  FUZZ_CHECK(write_all(second.value()) == written);
  return 0;
}
