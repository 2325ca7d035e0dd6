// The document import. Identifiers always name the record they were given to, and arrays of
// objects inside table rows are flattened once, linked to their row.
#include "document/document_import.hpp"

#include "document/flatten.hpp"
#include "json_text/json_reader.hpp"
#include "json_text/json_writer.hpp"
#include "parser/words.hpp"

namespace tarnwick {

namespace {

const JsonValue* member_of(const JsonValue* value, std::string_view key) {
  const JsonObject* object = value != nullptr ? value->as_object() : nullptr;
  return object != nullptr ? object->find(key) : nullptr;
}

bool is_scalar(const JsonValue& value) { return !value.is_object() && value.as_array() == nullptr; }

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
    return *first_id;
  }
  return cell_text(*value);
}

// The bytes of a result block's notation but for its records, and the empty line after it.
std::size_t result_text_size(const ResultBlock& block) {
  // "[RESULT]", the parameters' line, "[STATUS:str]", the status, "[ERROR:str]", the empty line.
  std::size_t size = 9 + 3 + 13 + (block.status == ResultStatus::Error ? 6 : 8) + 12 + 1;
  for (const FunctionParam& param : block.output_schema) size += param.name.size() + type_text_size(param.param_type) + 2;
  if (!block.output_schema.empty()) --size;  // no "|" after the last parameter
  if (block.error_message) size += block.error_message->size() + 1;
  return size;
}

ResultBlock result_from(const JsonValue& result, ImportTables& tables) {
  ResultBlock block;
  // Any spelling of "error" reports a failure: reading "Error" as success would hide it.
  const JsonValue* status = member_of(&result, "status");
  const bool failed = status != nullptr && status->as_string() && words::is_error_status(*status->as_string());
  block.status = failed ? ResultStatus::Error : ResultStatus::Success;
  const JsonValue* error = member_of(&result, "error");
  if (error != nullptr && error->as_string()) block.error_message = *error->as_string();

  const JsonValue* data = member_of(&result, "data");
  const JsonArray* rows = data != nullptr ? data->as_array() : nullptr;
  // The first row names the outputs; when it is not an object there are none.
  const JsonObject* first = rows != nullptr && !rows->empty() ? rows->front().as_object() : nullptr;
  if (first != nullptr) {
    for (const JsonMember& member : first->members()) {
      block.output_schema.push_back({member.key, inferred_type(member.key, member.value), false});
    }
  }
  tables.count(result_text_size(block));
  if (rows == nullptr) return block;
  // Every row has a cell per output, so many short rows after one wide row multiply the input.
  for (const JsonValue& row : *rows) {
    if (tables.stopped()) break;
    Record record;
    if (const JsonObject* object = row.as_object()) {
      // The outputs are the first row's members in order: in a row of the same keys, each output
      // is the member at its own position.
      record.reserve(block.output_schema.size());
      for (std::size_t p = 0; p < block.output_schema.size(); ++p) {
        const std::string& name = block.output_schema[p].name;
        record.push_back(result_cell(name, object->find(name, p), tables));
      }
    }
    tables.count(record_text_size(record));
    if (tables.keeps()) block.records.push_back(std::move(record));
  }
  return block;
}

class GenericImport {
 public:
  GenericImport(const JsonObject& document, ImportTables& tables) : document_(document), tables_(tables) {}

  void run() {
    for (const JsonMember& member : document_.members()) {
      if (tables_.stopped()) return;
      const JsonObject* inner = member.value.as_object();
      std::optional<JsonValue> parsed;
      if (const std::string* text = member.value.as_string()) {
        if (auto read = read_json(*text)) {
          parsed = std::move(*read);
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
    // beside many members multiply the input; the size limit stops that before it is built.
    if (tables_.stopped()) return;
    // The document's scalar members beside key become one parent record per array.
    std::optional<ParentLink> parent;
    const PlainMembers& plain = plain_members_beside(key);
    if (!plain.cells.empty()) {
      parent = ParentLink{key + "_parent", {}};
      tables_.register_schema(parent->label, plain.fields);
      parent->id = tables_.take_id(parent->label);
      tables_.append_record(parent->label, parent->id, plain.cells);
    }

    // The first element fixes the fields used for every row.
    const JsonObject& first = *array.front().as_object();
    std::vector<SchemaField> fields = {{"ID", Int{}}};
    if (parent) fields.push_back({"@" + parent->label + ".ID", Int{}});
    for (const JsonMember& member : first.members()) {
      if (member.key != "ID") fields.push_back({member.key, inferred_type(member.key, member.value)});
    }
    tables_.register_schema(label, fields);
    // Where each field's key sits in the first element: the first guess for every other one.
    std::vector<std::size_t> hints;
    hints.reserve(fields.size());
    for (const SchemaField& field : fields) hints.push_back(first.position(field.name));

    for (const JsonValue& element : array) {
      const JsonObject* object = element.as_object();
      if (object == nullptr) continue;
      // Short elements get a cell for every field of the first one.
      if (tables_.stopped()) return;
      std::string id;
      if (const JsonValue* own = object->find("ID", hints[0])) {
        id = cell_text(*own);
        tables_.hold_id(label, id);
      } else {
        id = tables_.take_id(label);
      }
      Record record;
      record.reserve(fields.size());
      std::vector<PendingCell> pending;
      for (std::size_t f = 0; f < fields.size(); ++f) {
        const std::string& name = fields[f].name;
        const JsonValue* value = object->find(name, hints[f]);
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
          pending.push_back({f, name});
          record.emplace_back();
        } else {
          // The identifier's cell is the text already taken for it.
          record.push_back(f == 0 ? id : cell_text(*value));
        }
      }
      const std::size_t position = tables_.append_record(label, std::move(record));
      flatten_member_arrays(label, id, *object, position, pending, tables_);
    }
  }

  // The fields (identifier first) and cells of a parent record, but for its identifier's cell.
  struct PlainMembers {
    std::vector<SchemaField> fields = {{"ID", Int{}}};
    Record cells;
  };

  // The document's scalar members other than key, made once: every table repeats them.
  const PlainMembers& plain_members_beside(const std::string& key) {
    const JsonValue* own = document_.find(key);
    const bool excluded = own != nullptr && is_scalar(*own);  // a member holding JSON text
    PlainMembers& plain = excluded ? beside_text_ : all_plain_;
    if (excluded ? key == beside_text_key_ : all_plain_made_) return plain;
    plain = PlainMembers{};
    for (const JsonMember& member : document_.members()) {
      if (member.key == key || !is_scalar(member.value)) continue;
      plain.fields.push_back({member.key, inferred_type(member.key, member.value)});
      plain.cells.push_back(cell_text(member.value));
    }
    if (excluded) {
      beside_text_key_ = key;
    } else {
      all_plain_made_ = true;
    }
    return plain;
  }

  const JsonObject& document_;
  ImportTables& tables_;
  PlainMembers all_plain_;
  bool all_plain_made_ = false;
  PlainMembers beside_text_;  // without the member of beside_text_key_
  std::optional<std::string> beside_text_key_;
};

std::vector<AgentMessage> messages_from(const JsonObject& object, ImportTables& tables) {
  if (const JsonValue* result = object.find("result")) {
    std::vector<AgentMessage> messages = {result_from(*result, tables)};
    for (AgentMessage& table : std::move(tables).to_messages()) messages.push_back(std::move(table));
    return messages;
  }
  GenericImport(object, tables).run();
  const JsonValue* kind = object.find("kind");
  if (object.find("apiVersion") != nullptr && kind != nullptr && !tables.stopped()) {
    const std::string label = kind->as_string() ? *kind->as_string() : "root";
    const JsonValue* spec = object.find("spec");
    const JsonObject& target = spec != nullptr && spec->is_object() ? *spec->as_object() : object;
    flatten_object(label, target, std::nullopt, tables);
  }
  return std::move(tables).to_messages();
}

// Tables kept in memory take up to about 21 bytes per byte of their notation (a 32-byte string
// for a cell written "_|", a field's name and type for "a:int|"). So the first run, which keeps
// what it makes, stops at this share of the limit; a table that grows past it is measured whole by
// a run that keeps nothing, and only made for good when it fits.
constexpr std::size_t kKeptRunShare = 32;

// At most import_input_size, and far cheaper: texts unescaped and every number one byte, so that
// no number is formatted. Enough to let the first run go on past the floor's share.
std::size_t input_size_at_least(const JsonValue& document) {
  std::size_t size = 0;
  std::vector<const JsonValue*> pending = {&document};
  while (!pending.empty()) {
    const JsonValue* value = pending.back();
    pending.pop_back();
    if (const std::string* text = value->as_string()) {
      size += text->size() + 2;
    } else if (const JsonArray* array = value->as_array()) {
      size += array->empty() ? 2 : array->size() + 1;
      for (const JsonValue& element : *array) pending.push_back(&element);
    } else if (const JsonObject* object = value->as_object()) {
      size += object->empty() ? 2 : object->size() + 1;
      for (const JsonMember& member : object->members()) {
        size += member.key.size() + 3;
        pending.push_back(&member.value);
      }
    } else {
      size += 1;
    }
  }
  return size;
}

}  // namespace

std::size_t import_input_size(const JsonValue& document) {
  std::size_t size = 0;
  std::string number;
  std::vector<const JsonValue*> pending = {&document};
  while (!pending.empty()) {
    const JsonValue* value = pending.back();
    pending.pop_back();
    if (const std::string* text = value->as_string()) {
      size += json_string_size(*text);
    } else if (const JsonArray* array = value->as_array()) {
      size += array->empty() ? 2 : array->size() + 1;  // brackets and commas
      for (const JsonValue& element : *array) pending.push_back(&element);
    } else if (const JsonObject* object = value->as_object()) {
      size += object->empty() ? 2 : object->size() + 1;
      for (const JsonMember& member : object->members()) {
        size += json_string_size(member.key) + 1;
        pending.push_back(&member.value);
      }
    } else {
      number.clear();
      append_json(number, *value);
      size += number.size();
    }
  }
  return size;
}

Expected<std::vector<AgentMessage>, Error> document_to_messages(const JsonValue& document) {
  const JsonObject* object = document.as_object();
  if (object == nullptr) return std::vector<AgentMessage>{};
  if (const JsonValue* call = object->find(kCallMember)) return std::vector<AgentMessage>{call_from(*call)};

  {
    // Below the floor's share the input does not matter, so it is measured only past it.
    ImportTables tables(kOutputLimitFloor / kKeptRunShare, true,
                        [&] { return output_limit(input_size_at_least(document)) / kKeptRunShare; });
    std::vector<AgentMessage> messages = messages_from(*object, tables);
    if (!tables.stopped()) return messages;
  }
  const std::size_t limit = output_limit(import_input_size(document));
  ImportTables counted(limit, false);
  messages_from(*object, counted);
  if (counted.stopped()) {
    return unexpected(document_too_large("its tables would exceed " + std::to_string(limit) + " cells and bytes"));
  }
  ImportTables tables;
  return messages_from(*object, tables);
}

}  // namespace tarnwick
