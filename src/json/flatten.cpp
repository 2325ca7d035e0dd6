// Object flattening and the import tables it fills.
#include "json/flatten.hpp"

#include "json_text/json_writer.hpp"

namespace tarnwick {

// The first registration of a label wins, and later fields for it are dropped. It also fixes the
// label's place in the output, and records of a label that is never registered are not output.
void ImportTables::register_schema(const std::string& label, std::vector<SchemaField> fields) {
  auto [it, inserted] = schemas_.try_emplace(label);
  if (!inserted) return;
  it->second = SchemaBlock{0, label, std::move(fields)};
  order_.push_back(label);
}

// Charges one unit per cell plus its bytes, so a record of "1" and "bob" costs 2 + 1 + 3 = 6. The
// returned index stays valid while more records are appended, which a reference would not.
std::size_t ImportTables::append_record(const std::string& label, Record record) {
  spent_ += record.size();
  for (const std::string& cell : record) spent_ += cell.size();
  std::vector<Record>& records = data_[label];
  records.push_back(std::move(record));
  return records.size() - 1;
}

// Numbers start at 1 for each label and skip the identifiers held so far.
std::string ImportTables::take_id(const std::string& label) {
  std::int64_t& counter = counters_.try_emplace(label, 1).first->second;
  std::string id = std::to_string(counter++);
  const auto own = own_ids_.find(label);
  if (own == own_ids_.end()) return id;
  OwnIds& ids = own->second;
  // Held identifiers enter the set only when a generated one must be compared with them, so a
  // table whose rows all bring their own never pays for the index.
  for (std::string& held : ids.unindexed) ids.indexed.insert(std::move(held));
  ids.unindexed.clear();
  while (ids.indexed.contains(id)) id = std::to_string(counter++);
  return id;
}

void ImportTables::hold_id(const std::string& label, std::string id) {
  own_ids_[label].unindexed.push_back(std::move(id));
}

// Empties the tables, hence the rvalue qualifier. Each schema comes directly before its data, and
// a label without records gives a schema alone.
std::vector<AgentMessage> ImportTables::to_messages() && {
  std::vector<AgentMessage> messages;
  for (const std::string& label : order_) {
    messages.emplace_back(std::move(schemas_.at(label)));
    auto data = data_.find(label);
    if (data != data_.end()) messages.emplace_back(DataBlock{label, std::move(data->second)});
  }
  return messages;
}

// Looks at the front element alone. Callers may therefore rely on a first object, but must check
// the others themselves.
bool is_array_of_objects(const JsonValue& value) {
  const JsonArray* array = value.as_array();
  return array != nullptr && !array->empty() && array->front().is_object();
}

// Objects and arrays of objects become references because their cells hold the identifier of a
// flattened record. Text, booleans, null and other arrays are all Str.
DslType inferred_type(const std::string& key, const JsonValue& value) {
  if (std::holds_alternative<std::int64_t>(value.v) || std::holds_alternative<std::uint64_t>(value.v)) return Int{};
  if (std::holds_alternative<double>(value.v)) return Float{};
  if (value.is_object() || is_array_of_objects(value)) return Reference{key, "ID"};
  return Str{};
}

std::string cell_text(const JsonValue& value) {
  // Text goes in without quotes or escapes; everything else is written as JSON.
  if (const std::string* s = value.as_string()) return *s;
  return write_json(value);
}

void flatten_member_arrays(const std::string& label, const std::string& id, const JsonObject& members,
                           std::size_t record_position, const std::vector<PendingCell>& pending,
                           ImportTables& tables) {
  const std::optional<ParentLink> parent = ParentLink{label, id};
  // Goes through all members, not just the pending cells: an array that has no field in the row's
  // schema still gets its records, linked to the row.
  for (const JsonMember& member : members.members()) {
    if (!is_array_of_objects(member.value)) continue;
    std::optional<std::string> first_id;
    for (const JsonValue& element : *member.value.as_array()) {
      const JsonObject* object = element.as_object();
      if (object == nullptr) continue;
      std::string element_id = flatten_object(member.key, *object, parent, tables);
      if (!first_id) first_id = std::move(element_id);
    }
    for (const PendingCell& cell : pending) {
      // Looks the record up again by position, because flattening the elements may have appended
      // to the same table. The cell gets the first element's identifier; the others are found
      // through their link to the parent.
      if (cell.key == member.key) tables.record_at(label, record_position)[cell.field] = *first_id;
    }
  }
}

// Nested objects are flattened while the record is being built, arrays after it is stored. New
// labels of nested objects thus come before this one in the output, and those of array elements
// after it.
std::string flatten_object(const std::string& label, const JsonObject& object, const std::optional<ParentLink>& parent,
                           ImportTables& tables) {
  std::string id = tables.take_id(label);
  // Only the first object of a label defines its fields; later ones skip building them.
  const bool defines_schema = !tables.has_schema(label);
  std::vector<SchemaField> fields;
  if (defines_schema) fields.push_back({"ID", Int{}});
  Record record = {id};
  // The two extra places are for the ID and the parent link.
  record.reserve(object.size() + 2);
  if (parent) {
    if (defines_schema) fields.push_back({"@" + parent->label + ".ID", Int{}});
    record.push_back(parent->id);
  }
  std::vector<PendingCell> pending;  // array cells, filled once their elements have identifiers
  for (const JsonMember& member : object.members()) {
    if (member.key == "ID") continue;  // nested objects always take generated identifiers
    if (defines_schema) fields.push_back({member.key, inferred_type(member.key, member.value)});
    if (const JsonObject* nested = member.value.as_object()) {
      // No parent is passed, since this record's cell already names the nested one. Array elements
      // link the other way, to their parent.
      record.push_back(flatten_object(member.key, *nested, std::nullopt, tables));
    } else if (is_array_of_objects(member.value)) {
      // The size before the placeholder is added is the index of its cell. With a parent link, an
      // array in the first member gets index 2, after the ID and the link.
      pending.push_back({record.size(), member.key});
      record.emplace_back();
    } else {
      record.push_back(cell_text(member.value));
    }
  }
  if (defines_schema) tables.register_schema(label, std::move(fields));
  // The record must be stored before its arrays are flattened, because their first identifiers are
  // written into it by position.
  const std::size_t position = tables.append_record(label, std::move(record));
  flatten_member_arrays(label, id, object, position, pending, tables);
  return id;
}

}  // namespace tarnwick
