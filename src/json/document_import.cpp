// The document import. Identifiers always name the record they were given to, and arrays of
// objects inside table rows are flattened once, linked to their row.
#include "json/document_import.hpp"

#include "json/flatten.hpp"
#include "json_text/json_reader.hpp"
#include "parser/words.hpp"

namespace tarnwick {

namespace {

// Accepts null and values that are not objects and answers null for them, as for a missing key, so
// callers can look up a member without checking the value first.
const JsonValue* member_of(const JsonValue* value, std::string_view key) {
  const JsonObject* object = value != nullptr ? value->as_object() : nullptr;
  return object != nullptr ? object->find(key) : nullptr;
}

// Null, booleans, numbers and strings count as scalars; even an empty array does not.
bool is_scalar(const JsonValue& value) { return !value.is_object() && value.as_array() == nullptr; }

// Malformed parts do not fail the import: a missing or non-text function name becomes "Unknown",
// and arguments that are not an object give an empty list. An argument {"n": 3} becomes the pair n
// and "3".
CallBlock call_from(const JsonValue& call) {
  CallBlock block;
  const JsonValue* function = member_of(&call, "function");
  block.function_name = function != nullptr && function->as_string() ? *function->as_string() : "Unknown";
  const JsonValue* arguments = member_of(&call, "arguments");
  if (arguments != nullptr && arguments->is_object()) {
    for (const JsonMember& member : arguments->as_object()->members()) {
      block.arguments.emplace_back(member.key, cell_text(member.value));
    }
  }
  return block;
}

// A cell of a result row; objects and arrays of objects are flattened without a parent.
std::string result_cell(const std::string& name, const JsonValue* value, ImportTables& tables) {
  // A row without this output gets an empty cell, which keeps its record as long as the schema.
  if (value == nullptr) return {};
  if (const JsonObject* object = value->as_object()) return flatten_object(name, *object, std::nullopt, tables);
  if (is_array_of_objects(*value)) {
    std::optional<std::string> first_id;
    for (const JsonValue& element : *value->as_array()) {
      if (const JsonObject* object = element.as_object()) {
        std::string id = flatten_object(name, *object, std::nullopt, tables);
        if (!first_id) first_id = std::move(id);
      }
    }
    // Every object element has been flattened into a table, but the cell can name just one, the
    // first. The dereference holds because is_array_of_objects checked that the front element is
    // an object.
    return *first_id;
  }
  return cell_text(*value);
}

ResultBlock result_from(const JsonValue& result, ImportTables& tables) {
  ResultBlock block;
  const JsonValue* status = member_of(&result, "status");
  // Success is the default: a missing status, one that is not text, or a word that is_error_status
  // does not know all count as success. The error message is read separately and does not change
  // the status.
  const bool failed = status != nullptr && status->as_string() && words::is_error_status(*status->as_string());
  block.status = failed ? ResultStatus::Error : ResultStatus::Success;
  const JsonValue* error = member_of(&result, "error");
  if (error != nullptr && error->as_string()) block.error_message = *error->as_string();

  const JsonValue* data = member_of(&result, "data");
  const JsonArray* rows = data != nullptr ? data->as_array() : nullptr;
  if (rows == nullptr || rows->empty()) return block;
  // The first row names the outputs; when it is not an object there are none.
  if (const JsonObject* first = rows->front().as_object()) {
    for (const JsonMember& member : first->members()) {
      block.output_schema.push_back({member.key, inferred_type(member.key, member.value), false});
    }
  }
  // Cells are looked up by the first row's names, so a later row's extra members are dropped and
  // its missing ones become empty cells. A row that is not an object still adds an empty record,
  // so records and rows keep the same positions.
  for (const JsonValue& row : *rows) {
    Record record;
    if (const JsonObject* object = row.as_object()) {
      for (const FunctionParam& param : block.output_schema) {
        record.push_back(result_cell(param.name, object->find(param.name), tables));
      }
    }
    block.records.push_back(std::move(record));
  }
  return block;
}

// Holds references to the document and the tables, so both must outlive it.
class GenericImport {
 public:
  GenericImport(const JsonObject& document, ImportTables& tables) : document_(document), tables_(tables) {}

  // Looks for arrays of objects at most two levels down. {"data":{"users":[{"n":1}]}} gives a
  // table "users" found under "data", while {"users":[{"n":1}]} gives "users" under its own name.
  // Deeper arrays are reached by flattening the rows.
  void run() {
    for (const JsonMember& member : document_.members()) {
      if (tables_.over_budget()) return;
      const JsonObject* inner = member.value.as_object();
      // Declared outside the branch below because inner may point into it and is read until the
      // end of this pass.
      std::optional<JsonValue> parsed;
      if (const std::string* text = member.value.as_string()) {
        if (auto read = read_json(*text)) {
          parsed = std::move(*read);
          // Text that holds a JSON object is treated like the object itself. Text that holds any
          // other JSON leaves inner null and makes no table.
          inner = parsed->as_object();
        }
      }
      if (inner != nullptr) {
        for (const JsonMember& nested : inner->members()) {
          if (is_array_of_objects(nested.value)) make_table(member.key, nested.key, *nested.value.as_array());
        }
      } else if (is_array_of_objects(member.value)) {
        make_table(member.key, member.key, *member.value.as_array());
      }
    }
  }

 private:
  // The table of one array of objects found under the top-level key.
  void make_table(const std::string& key, const std::string& label, const JsonArray& array) {
    // Every table repeats the document's scalar members in its parent record, so many arrays
    // beside many members multiply the input; the budget stops that before it is built.
    if (tables_.over_budget()) return;
    // The document's scalar members beside key become one parent record per array.
    std::optional<ParentLink> parent;
    // The ID field comes first here, while its cell is inserted at the front of the record later,
    // once the identifier has been taken.
    std::vector<SchemaField> parent_fields = {{"ID", Int{}}};
    Record parent_record;
    for (const JsonMember& member : document_.members()) {
      // Skipping key matters when its value is text holding JSON: the raw text would otherwise be
      // repeated in the parent of its own tables.
      if (member.key == key || !is_scalar(member.value)) continue;
      parent_fields.push_back({member.key, inferred_type(member.key, member.value)});
      parent_record.push_back(cell_text(member.value));
    }
    // Without scalar members there is no parent table, and the rows get no link field.
    if (!parent_record.empty()) {
      // Arrays under the same key share this label: the schema is registered once, and each array
      // adds its own parent record with a fresh identifier.
      parent = ParentLink{key + "_parent", {}};
      tables_.register_schema(parent->label, std::move(parent_fields));
      parent->id = tables_.take_id(parent->label);
      parent_record.insert(parent_record.begin(), parent->id);
      tables_.append_record(parent->label, std::move(parent_record));
    }

    // The first element fixes the fields used for every row.
    const JsonObject& first = *array.front().as_object();
    // The row loop relies on this layout: field 0 is the ID, field 1 is the parent link if there
    // is a parent, and the first element's other members follow in their order.
    std::vector<SchemaField> fields = {{"ID", Int{}}};
    if (parent) fields.push_back({"@" + parent->label + ".ID", Int{}});
    for (const JsonMember& member : first.members()) {
      if (member.key != "ID") fields.push_back({member.key, inferred_type(member.key, member.value)});
    }
    // Passed as a copy, because the loop below still reads fields.
    tables_.register_schema(label, fields);

    for (const JsonValue& element : array) {
      const JsonObject* object = element.as_object();
      // The callers checked just the front element, so later ones may be something else and are
      // skipped.
      if (object == nullptr) continue;
      if (tables_.over_budget()) return;
      std::string id;
      if (const JsonValue* own = object->find("ID")) {
        id = cell_text(*own);
        // Holding the row's own ID keeps identifiers generated later for this label from repeating
        // it. Rows with ID 2, none and none come out as 2, 1 and 3.
        tables_.hold_id(label, id);
      } else {
        id = tables_.take_id(label);
      }
      Record record;
      std::vector<PendingCell> pending;
      // Adds exactly one cell per field, in field order, so that each cell lines up with its
      // schema field.
      for (std::size_t f = 0; f < fields.size(); ++f) {
        const std::string& name = fields[f].name;
        const JsonValue* value = object->find(name);
        if (value == nullptr) {
          if (f == 0) {
            record.push_back(id);
          } else if (parent && f == 1) {
            record.push_back(parent->id);
          } else {
            record.emplace_back();
          }
        } else if (const JsonObject* nested = value->as_object()) {
          record.push_back(flatten_object(name, *nested, std::nullopt, tables_));
        } else if (is_array_of_objects(*value)) {
          // The elements are flattened after this record is stored, so an empty cell holds the
          // place and pending remembers its index.
          pending.push_back({f, name});
          record.emplace_back();
        } else {
          record.push_back(cell_text(*value));
        }
      }
      // The position is kept instead of a reference, since flattening the elements can append to
      // this same table and move its records.
      const std::size_t position = tables_.append_record(label, std::move(record));
      flatten_member_arrays(label, id, *object, position, pending, tables_);
    }
  }

  const JsonObject& document_;
  ImportTables& tables_;
};

// The input's size in the budget's units: one per value and member, plus the bytes of its texts.
std::size_t input_units(const JsonValue& document) {
  // Uses its own stack, so deep nesting does not consume the call stack. {"a":"xy"} counts 5: the
  // object, one byte of key, the text value and its two bytes.
  std::size_t units = 0;
  std::vector<const JsonValue*> pending = {&document};
  while (!pending.empty()) {
    const JsonValue* value = pending.back();
    pending.pop_back();
    ++units;
    if (const std::string* text = value->as_string()) {
      units += text->size();
    } else if (const JsonArray* array = value->as_array()) {
      for (const JsonValue& element : *array) pending.push_back(&element);
    } else if (const JsonObject* object = value->as_object()) {
      for (const JsonMember& member : object->members()) {
        units += member.key.size();
        pending.push_back(&member.value);
      }
    }
  }
  return units;
}

std::vector<AgentMessage> messages_from(const JsonObject& object, ImportTables& tables) {
  // A result takes precedence over the generic import. Its rows are converted first, which fills
  // the tables, and those then follow the result block.
  if (const JsonValue* result = object.find("result")) {
    std::vector<AgentMessage> messages = {result_from(*result, tables)};
    for (AgentMessage& table : std::move(tables).to_messages()) messages.push_back(std::move(table));
    return messages;
  }
  GenericImport(object, tables).run();
  const JsonValue* kind = object.find("kind");
  // A document with apiVersion and kind is also flattened as one record, labelled by its kind, or
  // "root" when kind is not text. The record is made from spec when that is an object, otherwise
  // from the whole document.
  if (object.find("apiVersion") != nullptr && kind != nullptr && !tables.over_budget()) {
    const std::string label = kind->as_string() ? *kind->as_string() : "root";
    const JsonValue* spec = object.find("spec");
    const JsonObject& target = spec != nullptr && spec->is_object() ? *spec->as_object() : object;
    flatten_object(label, target, std::nullopt, tables);
  }
  return std::move(tables).to_messages();
}

}  // namespace

Expected<std::vector<AgentMessage>, Error> document_to_messages(const JsonValue& document) {
  const JsonObject* object = document.as_object();
  // A document that is not an object gives an empty list, not an error.
  if (object == nullptr) return std::vector<AgentMessage>{};
  if (const JsonValue* call = object->find("call")) return std::vector<AgentMessage>{call_from(*call)};

  // For {"a":"xy"}, with 5 units, the budget is 65536 + 32 * 5 = 65696.
  const std::size_t budget = kDocumentBaseBudget + kDocumentBudgetPerInputUnit * input_units(document);
  ImportTables tables(budget);
  std::vector<AgentMessage> messages = messages_from(*object, tables);
  // Needed after the import because its steps return early and silently once over the budget,
  // leaving incomplete tables that must not be returned. to_messages does not touch the spent
  // count, so the test still works after the tables are emptied.
  if (tables.over_budget()) {
    return unexpected(document_too_large("its tables would exceed " + std::to_string(budget) + " cells and bytes"));
  }
  return messages;
}

}  // namespace tarnwick
