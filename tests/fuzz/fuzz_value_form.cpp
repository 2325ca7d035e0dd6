// A message in the value form, written as notation and read back.
//
// Always: the value form itself round-trips exactly, and written notation that reads at all reads
// as one block of the same kind (no text can forge a block).
// For a representable message: the notation reads back as exactly that message. Representable is
// kept narrow on purpose, to the messages the notation carries without loss by construction:
//   - every name, label, function name, reference label and field is plain: not empty, not "_",
//     no white space at either end, none of [ ] | : @ . * and no CR or LF;
//   - record values and call values are plain or empty; a description has no CR or LF; an error
//     message is absent or plain;
//   - a schema has id 0 and at least one field; a data block has no schema label (read alone, it
//     follows no schema); every record has at least one value; result outputs are not required.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_checks.h"
#include "parser/reader.hpp"
#include "value_form/value_form.hpp"
#include "parser/writer.hpp"

namespace {

using namespace tarnwick;

bool is_plain(std::string_view s) {
  return !s.empty() && s != "_" && trim_white_space(s) == s && s.find_first_of("[]|:@.*\r\n") == std::string_view::npos;
}

bool is_plain_or_empty(std::string_view s) { return s.empty() || is_plain(s); }

bool has_no_line_break(std::string_view s) { return s.find_first_of("\r\n") == std::string_view::npos; }

bool is_plain(const DslType& type) {
  const auto* ref = std::get_if<Reference>(&type);
  return ref == nullptr || (is_plain(ref->label) && is_plain(ref->field));
}

bool are_plain(const std::vector<Record>& records) {
  return std::all_of(records.begin(), records.end(), [](const Record& record) {
    return !record.empty() && std::all_of(record.begin(), record.end(), [](const std::string& v) { return is_plain_or_empty(v); });
  });
}

bool are_plain(const std::vector<FunctionParam>& params, bool required_allowed) {
  return std::all_of(params.begin(), params.end(), [&](const FunctionParam& p) {
    return is_plain(p.name) && is_plain(p.param_type) && (required_allowed || !p.required);
  });
}

struct Representable {
  bool operator()(const SchemaBlock& b) const {
    return b.id == 0 && is_plain(b.label) && !b.fields.empty() &&
           std::all_of(b.fields.begin(), b.fields.end(),
                       [](const SchemaField& f) { return is_plain(f.name) && is_plain(f.field_type); });
  }
  bool operator()(const DataBlock& b) const { return !b.schema_label && are_plain(b.records); }
  bool operator()(const FunctionsBlock& b) const {
    return std::all_of(b.functions.begin(), b.functions.end(), [](const FunctionDef& f) {
      return is_plain(f.name) && has_no_line_break(f.description) && are_plain(f.inputs, true) &&
             are_plain(f.outputs, true);
    });
  }
  bool operator()(const CallBlock& b) const {
    return is_plain(b.function_name) &&
           std::all_of(b.arguments.begin(), b.arguments.end(),
                       [](const auto& a) { return is_plain(a.first) && is_plain_or_empty(a.second); });
  }
  bool operator()(const ResultBlock& b) const {
    return are_plain(b.output_schema, false) && are_plain(b.records) &&
           (!b.error_message || is_plain(*b.error_message));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::bytes_of(data, size);
  if (!is_valid_utf8(input)) return 0;  // every caller checks this before reading
  const auto message = message_from_json_text(input);
  if (!message) return 0;

  const std::string json = messages_to_json_text({*message});
  const auto reread = message_from_json_text(std::string_view(json).substr(1, json.size() - 2));
  FUZZ_CHECK(reread && *reread == *message);

  const auto text = serialize_message(*message);
  if (!text) return 0;  // refused: it would read back as other blocks
  const auto read_back = parse_messages(text.value());
  if (read_back) {
    FUZZ_CHECK(read_back.value().size() == 1);
    FUZZ_CHECK(read_back.value()[0].index() == message->index());
  }
  if (std::visit(Representable{}, *message)) {
    FUZZ_CHECK(read_back && read_back.value()[0] == *message);
  }
  return 0;
}
