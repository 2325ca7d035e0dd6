#include "calls/answer_writer.hpp"

#include <optional>
#include <utility>
#include <variant>

#include "base/unicode.hpp"
#include "calls/lossless_text.hpp"
#include "document/document_limits.hpp"
#include "parser/words.hpp"
#include "parser/writer.hpp"

namespace tarnwick {

namespace {

// References followed inside one another: a schema that refers to itself stops here.
constexpr std::size_t kMaxReferenceNesting = 100;

// The names a Python tool's value would have, so that every face words its refusals alike.
std::string_view type_name(const OrderedJson& value) {
  switch (value.kind) {
    case OrderedJson::Kind::Null: return "NoneType";
    case OrderedJson::Kind::Bool: return "bool";
    case OrderedJson::Kind::Number:
      return value.text.find_first_of(".eE") == std::string::npos ? "int" : "float";
    case OrderedJson::Kind::String: return "str";
    case OrderedJson::Kind::Array: return "list";
    case OrderedJson::Kind::Object: return "dict";
  }
  return "object";
}

class AnswerLayout {
 public:
  AnswerLayout(const std::vector<SchemaBlock>& schemas, std::size_t value_size, RowCounters counters)
      : limit_(output_limit(value_size)), counters_(std::move(counters)) {
    for (const SchemaBlock& schema : schemas) schema_by_label_.try_emplace(schema.label, &schema);  // the first
  }

  // One cell per output: an object by output name (unless it is one value), null as empty cells,
  // anything else in the first.
  std::optional<Error> record(const std::vector<FunctionParam>& outputs, const OrderedJson& value, std::size_t depth,
                              Record& out) {
    out.clear();
    if (value.is_object() && !is_one_value(outputs, value)) {
      for (const FunctionParam& output : outputs) {
        std::string cell;
        if (const OrderedJson* item = value.find(output.name)) {
          if (auto error = cell_of(*item, output, depth, out.empty(), cell)) return error;
        }
        out.push_back(std::move(cell));
      }
      return std::nullopt;
    }
    if (value.kind == OrderedJson::Kind::Null) {
      out.resize(outputs.size());
      return std::nullopt;
    }
    if (outputs.empty()) {
      return Error(ErrorCode::CannotWrite, "a value of type '" + std::string(type_name(value)) +
                                               "' needs an output to hold it, and there is none");
    }
    std::string first;
    if (auto error = cell_of(value, outputs.front(), depth, true, first)) return error;
    out.push_back(std::move(first));
    out.resize(outputs.size());
    return std::nullopt;
  }

  // Counts text beside the nested blocks: the Result block's lines.
  std::optional<Error> count(std::size_t bytes) {
    size_ += bytes;
    return fits();
  }

  std::string nested_blocks() const {
    std::string text;
    text.reserve(size_);
    for (const auto& [label, block] : blocks_) {
      text += block;
      text += '\n';
    }
    return text;
  }

  RowCounters&& take_counters() { return std::move(counters_); }

 private:
  // Under the lone output result (not a reference), or with members none of which an output names.
  static bool is_one_value(const std::vector<FunctionParam>& outputs, const OrderedJson& object) {
    if (outputs.empty()) return false;
    if (outputs.size() == 1 && outputs.front().name == "result" &&
        !std::holds_alternative<Reference>(outputs.front().param_type)) {
      return true;
    }
    if (object.members.empty()) return false;
    for (const FunctionParam& output : outputs) {
      if (object.find(output.name) != nullptr) return false;
    }
    return true;
  }

  std::optional<Error> fits() const {
    if (size_ <= limit_) return std::nullopt;
    return document_too_large("the tool result would exceed " + std::to_string(limit_) + " bytes");
  }

  // first: the record's first cell, which begins a Result line at depth 0 (a nested row's line
  // begins with its identifier), where a JSON array would read as a block header.
  std::optional<Error> cell_of(const OrderedJson& value, const FunctionParam& output, std::size_t depth, bool first,
                               std::string& cell) {
    if (value.kind == OrderedJson::Kind::Null) return std::nullopt;  // under a reference too: no row
    if (const auto* reference = std::get_if<Reference>(&output.param_type)) {
      return reference_cell(value, reference->label, depth, cell);
    }
    switch (value.kind) {
      case OrderedJson::Kind::Bool: cell = value.boolean ? "true" : "false"; break;
      case OrderedJson::Kind::Number: cell = value.text; break;
      case OrderedJson::Kind::String:
        cell.clear();
        append_lossless_text(cell, value.text);
        break;
      default: {
        std::string json;
        append_ordered_json(json, value);
        escape_bars_in_json(json);
        cell = first && depth == 0 ? lossless_text(json) : std::move(json);
      }
    }
    return std::nullopt;
  }

  const std::vector<FunctionParam>& nested_outputs(const SchemaBlock& schema) {
    auto [it, created] = nested_outputs_.try_emplace(&schema);
    if (created) it->second = nested_row_outputs(schema);
    return it->second;
  }

  // The value becomes the next row of label; the cell is that row's identifier.
  std::optional<Error> reference_cell(const OrderedJson& value, const std::string& label, std::size_t depth,
                                      std::string& cell) {
    const std::int64_t id = counters_.try_emplace(label, 1).first->second++;
    const auto found = schema_by_label_.find(label);
    if (found == schema_by_label_.end()) return Error(ErrorCode::CannotWrite, "Schema " + label + " not found");
    if (depth == kMaxReferenceNesting) {
      return Error(ErrorCode::CannotWrite, "references nest deeper than " + std::to_string(kMaxReferenceNesting) +
                                               " levels; does a value or a schema refer to itself?");
    }
    const SchemaBlock& schema = *found->second;
    Record row;
    if (auto error = record(nested_outputs(schema), value, depth + 1, row)) return error;
    cell = std::to_string(id);
    row.insert(row.begin(), cell);
    // Rows are kept as the text they are written as: the text is what the limit holds.
    auto [slot, added] = block_slots_.try_emplace(label, blocks_.size());
    if (added) {
      blocks_.emplace_back(label, std::string());
      if (auto error = append_message(blocks_.back().second, schema)) return error;
      blocks_.back().second += words::kDataHeader;
      blocks_.back().second += '\n';
      size_ += blocks_.back().second.size() + 1;  // and the empty line after the block
    }
    std::string& block = blocks_[slot->second].second;
    const std::size_t before = block.size();
    if (auto refusal = append_data_record(block, row)) return refusal;
    size_ += block.size() - before;
    return fits();
  }

  std::size_t limit_;
  std::size_t size_ = 0;
  RowCounters counters_;
  std::unordered_map<std::string_view, const SchemaBlock*> schema_by_label_;
  std::unordered_map<const SchemaBlock*, std::vector<FunctionParam>> nested_outputs_;
  std::vector<std::pair<std::string, std::string>> blocks_;  // label, its Schema and Data text
  std::unordered_map<std::string, std::size_t> block_slots_;  // label -> index into blocks_
};

// A whole value's null, at the top or as an item, is the text null: an empty row would say nothing.
OrderedJson whole_cell(const OrderedJson& value) {
  if (value.kind != OrderedJson::Kind::Null) return value;
  OrderedJson text;
  text.kind = OrderedJson::Kind::String;
  text.text = "null";
  return text;
}

}  // namespace

Expected<std::string, Error> write_answer(const AnswerShape& shape, const OrderedJson& value, std::size_t value_size,
                                          RowCounters& counters) {
  AnswerLayout layout(*shape.schemas, value_size, counters);
  ResultBlock result;
  result.output_schema = *shape.outputs;
  if (result.output_schema.empty() && value.kind != OrderedJson::Kind::Null) {
    result.output_schema.push_back({"result", Any{}, false});  // a tool that names no output still answers
  }
  std::string line;
  if (!append_message(line, result)) {
    if (auto error = layout.count(line.size())) return unexpected(std::move(*error));
  }
  auto add_record = [&](const OrderedJson& item) -> std::optional<Error> {
    Record record;
    if (auto error = layout.record(result.output_schema, shape.whole_result ? whole_cell(item) : item, 0, record)) {
      return error;
    }
    line.clear();
    if (!append_data_record(line, record)) {
      if (auto error = layout.count(line.size())) return error;
    }
    result.records.push_back(std::move(record));
    return std::nullopt;
  };
  if (value.is_array()) {
    for (const OrderedJson& item : value.items) {
      if (auto error = add_record(item)) return unexpected(std::move(*error));
    }
  } else if (auto error = add_record(value)) {
    return unexpected(std::move(*error));
  }
  std::string text = layout.nested_blocks();
  if (auto error = append_message(text, result)) return unexpected(std::move(*error));
  text += '\n';
  counters = layout.take_counters();
  return text;
}

std::vector<FunctionParam> nested_row_outputs(const SchemaBlock& schema) {
  std::vector<FunctionParam> outputs;
  for (std::size_t i = 1; i < schema.fields.size(); ++i) {
    outputs.push_back({schema.fields[i].name, schema.fields[i].field_type, true});
  }
  return outputs;
}

std::string error_answer(std::string_view text) {
  // Line breaks as Python's str.splitlines() knows them, so every face words an error alike.
  static constexpr std::string_view kBreaks[] = {"\r\n", "\n", "\r", "\v", "\f", "\x1c", "\x1d", "\x1e",
                                                 "\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9"};
  std::string line;
  line.reserve(text.size());
  std::size_t pending_breaks = 0;  // a break at the very end joins nothing
  for (std::size_t i = 0; i < text.size();) {
    std::size_t matched = 0;
    for (const std::string_view brk : kBreaks) {
      if (text.substr(i).starts_with(brk)) {
        matched = brk.size();
        break;
      }
    }
    if (matched != 0) {
      ++pending_breaks;
      i += matched;
      continue;
    }
    line.append(pending_breaks, ' ');
    pending_breaks = 0;
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    const std::string_view character = text.substr(i, length);
    if (text[i] == '\0' || character.size() < length || !is_valid_utf8(character)) {
      line += "\xef\xbf\xbd";  // U+FFFD for a NUL, which must not reach the agent, and for a stray byte
      ++i;
      continue;
    }
    line += character;
    i += length;
  }
  if (line.empty()) line = "error";
  if (line.starts_with('[')) line.insert(0, "Error: ");
  ResultBlock result;
  result.status = ResultStatus::Error;
  result.error_message = std::move(line);
  std::string out;
  if (auto refused = append_message(out, result)) {
    out.clear();  // a text the writer still refuses is named, not lost
    (void)append_message(out, ResultBlock{{}, {}, ResultStatus::Error, std::string("error")});
  }
  out += '\n';
  return out;
}

}  // namespace tarnwick
