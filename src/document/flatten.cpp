// Object flattening and the import tables it fills.
#include "document/flatten.hpp"

#include <algorithm>

namespace tarnwick {

// Every cell costs its text plus one character for the separator or line end, so {"ab", ""} gives
// 3 + 2 = 5. A record without cells still costs 1.
std::size_t record_text_size(const Record& record) {
  if (record.empty()) return 1;
  std::size_t size = 0;
  for (const std::string& cell : record) size += std::max<std::size_t>(cell.size(), 1) + 1;  // "_" when empty
  return size;
}

std::size_t type_text_size(const DslType& type) {
  if (const auto* ref = std::get_if<Reference>(&type)) return ref->label.size() + ref->field.size() + 2;
  return std::holds_alternative<Float>(type) ? 5 : 3;  // "float"; "int", "str", "any"
}

// Adds the block's text size and returns the entry to fill, or nullptr when the label is already
// registered. The first registration wins, and a repeat changes neither size_ nor order_. Label
// "A" with one int field "id" adds 12 + 7 = 19.
SchemaBlock* ImportTables::add_schema(const std::string& label, const std::vector<SchemaField>& fields) {
  auto [it, inserted] = schemas_.try_emplace(label);
  if (!inserted) return nullptr;
  it->second.label = label;
  order_.push_back(label);
  // "[SCHEMA:" label "]", then the fields' line, then the empty line after the block.
  size_ += label.size() + 11;
  for (const SchemaField& field : fields) size_ += field.name.size() + type_text_size(field.field_type) + 2;
  // Without fields, the loop counted no line end for the fields' line.
  if (fields.empty()) ++size_;
  return &it->second;
}

void ImportTables::register_schema(const std::string& label, std::vector<SchemaField>&& fields) {
  SchemaBlock* schema = add_schema(label, fields);
  // The move must come after add_schema, which measures the fields.
  if (schema != nullptr && keep_) schema->fields = std::move(fields);
}

void ImportTables::register_schema(const std::string& label, const std::vector<SchemaField>& fields) {
  SchemaBlock* schema = add_schema(label, fields);
  if (schema != nullptr && keep_) schema->fields = fields;
}

ImportTables::Records& ImportTables::add_record(const std::string& label, std::size_t text_size) {
  Records& records = data_[label];
  if (records.count == 0) size_ += 8;  // "[DATA]" and the empty line after the block
  size_ += text_size;
  ++records.count;
  return records;
}

// The returned position comes from count, not from kept, so numbering is the same whether or not
// records are kept.
std::size_t ImportTables::append_record(const std::string& label, Record record) {
  Records& records = add_record(label, record_text_size(record));
  if (keep_) records.kept.push_back(std::move(record));
  return records.count - 1;
}

std::size_t ImportTables::append_record(const std::string& label, const std::string& first, const Record& rest) {
  // An empty rest must add 0 here, since record_text_size would return 1 for it.
  const std::size_t text_size = std::max<std::size_t>(first.size(), 1) + 1 + (rest.empty() ? 0 : record_text_size(rest));
  Records& records = add_record(label, text_size);
  if (keep_) {
    Record& record = records.kept.emplace_back();
    record.reserve(rest.size() + 1);
    record.push_back(first);
    record.insert(record.end(), rest.begin(), rest.end());
  }
  return records.count - 1;
}

// The cell must have been appended empty and be filled only once, or size_ drifts. When records
// are kept, position must be one append_record returned for this label.
void ImportTables::fill_cell(const std::string& label, std::size_t position, std::size_t field,
                             const std::string& text) {
  if (!text.empty()) size_ += text.size() - 1;  // the empty cell was counted as its "_"
  if (keep_) data_[label].kept[position][field] = text;
}

// Counts up from 1 per label, skipping ids passed to hold_id: with "1" and "2" held, the first
// call returns "3".
std::string ImportTables::take_id(const std::string& label) {
  std::int64_t& counter = counters_.try_emplace(label, 1).first->second;
  std::string id = std::to_string(counter++);
  const auto own = own_ids_.find(label);
  if (own == own_ids_.end()) return id;
  OwnIds& ids = own->second;
  // Held ids are moved into the lookup set only when an id is needed, which keeps hold_id a plain
  // append.
  for (std::string& held : ids.unindexed) ids.indexed.insert(std::move(held));
  ids.unindexed.clear();
  while (ids.indexed.contains(id)) id = std::to_string(counter++);
  return id;
}

void ImportTables::hold_id(const std::string& label, std::string id) {
  // Consecutive calls for the same label reuse held_ and skip the map lookup.
  if (held_ == nullptr || held_label_ != label) {
    held_ = &own_ids_[label];  // map nodes stay where they are
    held_label_ = label;
  }
  held_->unindexed.push_back(std::move(id));
}

// Emits schemas in first-registration order, each followed by its data if there is any. The tables
// are moved from, so call this last. Records under a label that has no schema are not emitted.
std::vector<AgentMessage> ImportTables::to_messages() && {
  std::vector<AgentMessage> messages;
  for (const std::string& label : order_) {
    messages.emplace_back(std::move(schemas_.at(label)));
    auto data = data_.find(label);
    if (data != data_.end()) messages.emplace_back(DataBlock{label, std::move(data->second.kept)});
  }
  return messages;
}

}  // namespace tarnwick
