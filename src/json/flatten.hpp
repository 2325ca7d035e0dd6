// Object flattening: one JSON object, and everything nested in it, becomes records of flat tables
// with an identifier in the first cell, parent links and references. One import owns the tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "json_text/json_value.hpp"
#include "parser/model.hpp"

namespace tarnwick {

class ImportTables {
 public:
  // budget: how many cells plus text bytes the records may hold before over_budget() turns true.
  explicit ImportTables(std::size_t budget = SIZE_MAX) : budget_(budget) {}

  bool has_schema(const std::string& label) const { return schemas_.contains(label); }
  // Registers the schema of label unless one is registered: the first registration wins.
  void register_schema(const std::string& label, std::vector<SchemaField> fields);
  // Appends a record and returns its position in the label's data list.
  std::size_t append_record(const std::string& label, Record record);
  bool over_budget() const { return spent_ > budget_; }
  Record& record_at(const std::string& label, std::size_t position) { return data_[label][position]; }

  // The next generated identifier of label. It skips every identifier a record of the label
  // brought of its own, so generated identifiers never repeat one already held.
  std::string take_id(const std::string& label);
  // Notes an identifier that a record brought of its own.
  void hold_id(const std::string& label, std::string id);

  // Schema and Data messages, label by label in registration order.
  std::vector<AgentMessage> to_messages() &&;

 private:
  std::unordered_map<std::string, SchemaBlock> schemas_;
  std::unordered_map<std::string, std::vector<Record>> data_;
  std::unordered_map<std::string, std::int64_t> counters_;
  // Identifiers records brought of their own, per label. They are indexed only when an identifier
  // of the label is generated: tables whose rows all carry one never pay for the index.
  struct OwnIds {
    std::vector<std::string> unindexed;
    std::unordered_set<std::string> indexed;
  };
  std::unordered_map<std::string, OwnIds> own_ids_;
  std::vector<std::string> order_;
  std::size_t budget_;
  std::size_t spent_ = 0;
};

struct ParentLink {
  std::string label;
  std::string id;
};

// The field type of a member's value: Int, Float, Reference(key, "ID") for an object or a
// non-empty array that starts with an object, Str for anything else.
DslType inferred_type(const std::string& key, const JsonValue& value);

// True for a non-empty array whose first element is an object.
bool is_array_of_objects(const JsonValue& value);

// A value's cell text: a string's own text, anything else its JSON text.
std::string cell_text(const JsonValue& value);

// Flattens object under label and returns the identifier of its record. Nested objects are
// flattened first and referenced by identifier; arrays of objects are flattened after the record,
// each element linked to it, and the array's cell names the first element's identifier.
std::string flatten_object(const std::string& label, const JsonObject& object, const std::optional<ParentLink>& parent,
                           ImportTables& tables);

// After a record is appended, flattens the elements of every array of objects among members,
// linked to (label, id), and writes the first element's identifier into the cells that wait for it.
struct PendingCell {
  std::size_t field;  // position in the record
  std::string_view key;
};
void flatten_member_arrays(const std::string& label, const std::string& id, const JsonObject& members,
                           std::size_t record_position, const std::vector<PendingCell>& pending,
                           ImportTables& tables);

}  // namespace tarnwick
