/*
 * Turns the Result blocks of a notation text into one JSON array, in text order. The parsed
 * messages are indexed first, so a reference can find its row wherever the Data block stands. Each
 * Result then gets its column types, from the catalogue where the names match, and its cells are
 * written by type, with references opening into nested objects through the same row and cell
 * steps. One output string is shared by the whole walk, and its size is checked after each row, so
 * repeated references stop at the limit.
 */
#include "calls/read_answers.hpp"

#include <algorithm>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/unicode.hpp"
#include "calls/lossless_text.hpp"
#include "document/document_limits.hpp"
#include "json_text/json_reader.hpp"
#include "json_text/json_writer.hpp"
#include "parser/reader.hpp"

namespace tarnwick {

namespace {

// References followed inside one another; deeper ones stay their cell's text, so the JSON written
// nests within what any JSON reader takes.
constexpr std::size_t kMaxReferenceNesting = 100;

// The number must use up the whole cell: "12 kg" starts with one but does not end there, so it is
// no number.
bool is_number_literal(std::string_view cell) {
  JsonCursor cursor(cell);
  return cursor.read_number().has_value() && cursor.at_end();
}

// A JSON text of any shape, nested within the reader's depth.
bool is_json_text(std::string_view cell) { return read_json(cell).has_value(); }

struct Table {
  const SchemaBlock* schema = nullptr;
  // Keys and row pointers refer into the parsed messages, which must outlive the writer and stay
  // unchanged.
  std::unordered_map<std::string_view, const Record*> rows;  // by first cell; the first row kept
};

class AnswerWriter {
 public:
  // A Data block without a label of its own belongs to the latest Schema before it, and is passed
  // over when there is none. Blocks with the same label share one table, so their rows add up,
  // while a later Schema replaces the earlier pointer.
  AnswerWriter(const std::vector<AgentMessage>& messages, std::size_t limit) : limit_(limit) {
    const SchemaBlock* last_schema = nullptr;
    for (const AgentMessage& message : messages) {
      if (const auto* schema = std::get_if<SchemaBlock>(&message)) {
        last_schema = schema;
        tables_.try_emplace(schema->label).first->second.schema = schema;
      } else if (const auto* data = std::get_if<DataBlock>(&message)) {
        const std::string* label = data->schema_label ? &*data->schema_label : last_schema ? &last_schema->label : nullptr;
        if (label == nullptr) continue;
        Table& table = tables_[*label];
        for (const Record& record : data->records) {
          if (!record.empty()) table.rows.try_emplace(record.front(), &record);
        }
      }
    }
  }

  // Returns false once out is past the limit. As out holds the earlier answers too, the limit
  // covers the whole text rather than one answer.
  bool answer(std::string& out, const ResultBlock& result, const std::vector<FunctionParam>& columns) {
    out += R"({"status":)";
    out += result.status == ResultStatus::Error ? R"("ERROR")" : R"("SUCCESS")";
    out += R"(,"error":)";
    if (result.error_message && !result.error_message->empty()) {
      append_json_string(out, *result.error_message);
    } else {
      out += "null";
    }
    out += R"(,"rows":[)";
    for (std::size_t i = 0; i < result.records.size(); ++i) {
      if (i > 0) out += ',';
      if (!row(out, columns, result.records[i], 0, 0)) return false;
    }
    out += "]}";
    return out.size() <= limit_;
  }

 private:
  // The cells from first on, one member per column (a missing cell is null).
  bool row(std::string& out, const std::vector<FunctionParam>& columns, const Record& record, std::size_t first,
           std::size_t depth) {
    out += '{';
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) out += ',';
      append_json_string(out, columns[i].name);
      out += ':';
      // With first 1, the record 7, Oslo gives column 0 the cell Oslo; column 1 would need cell 2,
      // which is missing, so it becomes null.
      const std::size_t at = first + i;
      if (!cell(out, at < record.size() ? std::string_view(record[at]) : std::string_view{}, columns[i].param_type,
                depth)) {
        return false;
      }
    }
    out += '}';
    return out.size() <= limit_;
  }

  bool cell(std::string& out, std::string_view cell, const DslType& type, std::size_t depth) {
    if (trim_white_space(cell).empty()) {
      out += "null";
      return true;
    }
    // Literals are tested before the type, so a quoted "7" stays a string even in an int column.
    if (const std::optional<std::string> text = read_string_literal(cell)) {
      // Only a literal starting with "[" is opened up; one holding 5 or {"a":1} remains a string.
      if (std::holds_alternative<Any>(type) && text->starts_with('[') && is_json_text(*text)) {
        out += *text;
      } else {
        append_json_string(out, *text);
      }
      return true;
    }
    const std::string_view trimmed = trim_white_space(cell);
    if (std::holds_alternative<Int>(type) || std::holds_alternative<Float>(type)) {
      if (is_number_literal(trimmed) || trimmed == "true" || trimmed == "false") {
        // The literal is copied rather than converted, so long numbers keep their digits.
        out += trimmed;
        return true;
      }
    } else if (std::holds_alternative<Any>(type)) {
      if (is_json_text(trimmed)) {
        out += trimmed;
        return true;
      }
    } else if (const auto* reference = std::get_if<Reference>(&type)) {
      return referenced_row(out, cell, reference->label, depth);
    }
    append_json_string(out, cell);
    return true;
  }

  bool referenced_row(std::string& out, std::string_view cell, const std::string& label, std::size_t depth) {
    const auto table = tables_.find(label);
    const Record* record = nullptr;
    if (table != tables_.end() && table->second.schema != nullptr) {
      const auto found = table->second.rows.find(cell);
      if (found != table->second.rows.end()) record = found->second;
    }
    // The table may be end() here. The lambda runs only after the null test on record has passed,
    // which means a table was found.
    const auto on_path = [&](const auto& step) { return step.first == &table->second && step.second == record; };
    // If row 1 of A refers to row 2 of B and that refers back to row 1 of A, the second visit
    // finds A's row on the path and writes its cell text, which ends the cycle.
    if (record == nullptr || depth == kMaxReferenceNesting || std::any_of(path_.begin(), path_.end(), on_path)) {
      append_json_string(out, cell);
      return true;
    }
    const SchemaBlock& schema = *table->second.schema;
    // Nested rows may add other schemas to this map while these fields are in use; references into
    // an unordered_map survive that.
    std::vector<FunctionParam>& fields = fields_[&schema];
    if (fields.empty()) {
      // Starts at 1 because the first cell is the row's key, matching the first of 1 passed to row
      // below.
      for (std::size_t i = 1; i < schema.fields.size(); ++i) fields.push_back({schema.fields[i].name, schema.fields[i].field_type});
    }
    path_.emplace_back(&table->second, record);
    const bool ok = row(out, fields, *record, 1, depth + 1);
    path_.pop_back();
    return ok;
  }

  std::unordered_map<std::string, Table> tables_;
  std::unordered_map<const SchemaBlock*, std::vector<FunctionParam>> fields_;  // a schema's fields after its ID
  std::vector<std::pair<const Table*, const Record*>> path_;  // the rows being written, outermost first
  std::size_t limit_;
};

// Order counts: the same names in another order do not match, since columns are paired by
// position.
bool same_names(const std::vector<FunctionParam>& a, const std::vector<FunctionParam>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                          [](const FunctionParam& x, const FunctionParam& y) { return x.name == y.name; });
}

// The columns of result: the catalogue's types where a function's outputs have its names, but
// the Result's own for references.
std::vector<FunctionParam> typed_columns(const ResultBlock& result, const std::vector<FunctionDef>& functions) {
  // The first function whose output names match decides. With none, the Result's own types stand.
  for (const FunctionDef& function : functions) {
    if (!same_names(function.outputs, result.output_schema)) continue;
    std::vector<FunctionParam> columns = function.outputs;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const bool either_refers = std::holds_alternative<Reference>(columns[i].param_type) ||
                                 std::holds_alternative<Reference>(result.output_schema[i].param_type);
      // If the catalogue says int and the Result any, int is used; if either side is a reference,
      // the Result's type wins.
      if (either_refers) columns[i].param_type = result.output_schema[i].param_type;
    }
    return columns;
  }
  return result.output_schema;
}

}  // namespace

Expected<std::string, Error> read_answers(std::string_view text, std::string_view catalogue) {
  auto messages = parse_messages(text);
  if (!messages) return unexpected(messages.error());
  std::vector<FunctionDef> functions;
  if (!catalogue.empty()) {
    auto offered = parse_messages(catalogue);
    if (!offered) return unexpected(offered.error());
    for (AgentMessage& message : offered.value()) {
      if (auto* block = std::get_if<FunctionsBlock>(&message)) {
        for (FunctionDef& function : block->functions) functions.push_back(std::move(function));
      }
    }
  }
  const std::size_t limit = output_limit(text.size());
  // The writer points into messages, so they must stay in place until the last answer is written.
  AnswerWriter writer(messages.value(), limit);
  std::string out = "[";
  bool first = true;
  for (const AgentMessage& message : messages.value()) {
    const auto* result = std::get_if<ResultBlock>(&message);
    if (result == nullptr) continue;
    if (!first) out += ',';
    first = false;
    if (!writer.answer(out, *result, typed_columns(*result, functions))) {
      return unexpected(document_too_large("the answers read as values would exceed " + std::to_string(limit) + " bytes"));
    }
  }
  out += ']';
  return out;
}

}  // namespace tarnwick
