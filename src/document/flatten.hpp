// Object flattening: one JSON object, and everything nested in it, becomes records of flat tables
// with an identifier in the first cell, parent links and references. One import owns the tables.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "document/json_tree.hpp"
#include "json_text/json_value.hpp"
#include "parser/model.hpp"

namespace tarnwick {

class ImportTables {
 public:
  // stop_at: how many bytes of notation text (see text_size) the tables may come to before
  // stopped() turns true; raise_stop, when given, is asked once, as they pass it, for a later
  // stop. keep: false to only count them, keeping no record and no schema.
  explicit ImportTables(std::size_t stop_at = SIZE_MAX, bool keep = true,
                        std::function<std::size_t()> raise_stop = nullptr)
      : stop_at_(stop_at), keep_(keep), raise_stop_(std::move(raise_stop)) {}

  bool has_schema(const std::string& label) const { return schemas_.contains(label); }
  // Registers the schema of label unless one is registered: the first registration wins.
  void register_schema(const std::string& label, std::vector<SchemaField>&& fields);
  void register_schema(const std::string& label, const std::vector<SchemaField>& fields);
  // Appends a record and returns its position in the label's data list.
  std::size_t append_record(const std::string& label, Record record);
  // The same for the record of first followed by rest.
  std::size_t append_record(const std::string& label, const std::string& first, const Record& rest);
  // Writes text into an empty cell of an appended record.
  void fill_cell(const std::string& label, std::size_t position, std::size_t field, const std::string& text);

  bool keeps() const { return keep_; }
  // Counts text written beside the tables (a result block), in bytes of notation.
  void count(std::size_t bytes) { size_ += bytes; }
  // The bytes of the notation text of the tables, and whatever was counted beside them: every
  // Schema and Data block as the writer writes it, followed by an empty line. An upper estimate
  // only where a CR LF in a text is written as one space.
  std::size_t text_size() const { return size_; }
  bool stopped() {
    if (size_ > stop_at_ && raise_stop_) stop_at_ = std::max(stop_at_, std::exchange(raise_stop_, nullptr)());
    return size_ > stop_at_;
  }

  // The next generated identifier of label. It skips every identifier a record of the label
  // brought of its own, so generated identifiers never repeat one already held.
  std::string take_id(const std::string& label);
  // Notes an identifier that a record brought of its own.
  void hold_id(const std::string& label, std::string id);

  // Schema and Data messages, label by label in registration order.
  std::vector<AgentMessage> to_messages() &&;

 private:
  struct Records {
    std::vector<Record> kept;
    std::size_t count = 0;
  };
  // Counts the schema's text when label is new and gives its block; null when it has one.
  SchemaBlock* add_schema(const std::string& label, const std::vector<SchemaField>& fields);
  // Counts a record's text and gives the label's records.
  Records& add_record(const std::string& label, std::size_t text_size);

  std::unordered_map<std::string, SchemaBlock> schemas_;  // without fields when not kept
  std::unordered_map<std::string, Records> data_;
  std::unordered_map<std::string, std::int64_t> counters_;
  // Identifiers records brought of their own, per label. They are indexed only when an identifier
  // of the label is generated: tables whose rows all carry one never pay for the index.
  struct OwnIds {
    std::vector<std::string> unindexed;
    std::unordered_set<std::string> indexed;
  };
  std::unordered_map<std::string, OwnIds> own_ids_;
  // The identifiers of the label last held: a table's rows hold theirs one after another.
  std::string held_label_;
  OwnIds* held_ = nullptr;
  std::vector<std::string> order_;
  std::size_t stop_at_;
  bool keep_;
  std::function<std::size_t()> raise_stop_;
  std::size_t size_ = 0;
};

// Bytes of notation: a record's line, and a type as written in a schema or parameter line.
std::size_t record_text_size(const Record& record);
std::size_t type_text_size(const DslType& type);

struct ParentLink {
  std::string label;
  std::string id;
};

// True for a non-empty array whose first element is an object.
template <class Tree>
bool is_array_of_objects(typename Tree::Value value) {
  const auto array = Tree::array_of(value);
  return array && array->size() != 0 && Tree::is_object((*array)[0]);
}

// The field type of a member's value: Int, Float, Reference(key, "ID") for an object or a
// non-empty array that starts with an object, Str for anything else.
template <class Tree>
DslType inferred_type(std::string_view key, typename Tree::Value value) {
  if (Tree::is_object(value) || is_array_of_objects<Tree>(value)) return Reference{std::string(key), "ID"};
  return Tree::scalar_type(value);
}

// A value's cell text: a string's own text, anything else its JSON text.
template <class Tree>
std::string cell_text(typename Tree::Value value) {
  std::string text;
  Tree::append_cell(text, value);
  return text;
}

struct PendingCell {
  std::size_t field;  // position in the record
  std::string_view key;
};

template <class Tree>
std::string flatten_object(const std::string& label, const typename Tree::Object& object,
                           const std::optional<ParentLink>& parent, ImportTables& tables);

// After a record is appended, flattens the elements of every array of objects among members,
// linked to (label, id), and writes the first element's identifier into the cells that wait for it.
template <class Tree>
void flatten_member_arrays(const std::string& label, const std::string& id, const typename Tree::Object& members,
                           std::size_t record_position, const std::vector<PendingCell>& pending,
                           ImportTables& tables) {
  std::optional<ParentLink> parent;  // made at the first array: most objects hold none
  for (std::size_t m = 0; m < members.size(); ++m) {
    const auto value = members.value(m);
    if (!is_array_of_objects<Tree>(value)) continue;
    const std::string key(members.key(m));
    if (!parent) parent = ParentLink{label, id};
    std::optional<std::string> first_id;
    const auto elements = *Tree::array_of(value);
    for (std::size_t e = 0; e < elements.size(); ++e) {
      const auto object = Tree::object_of(elements[e]);
      if (!object) continue;
      // Each element repeats the parent's identifier, which a record may have brought of its own.
      if (tables.stopped()) return;
      std::string element_id = flatten_object<Tree>(key, *object, parent, tables);
      if (!first_id) first_id = std::move(element_id);
    }
    for (const PendingCell& cell : pending) {
      if (cell.key == key) tables.fill_cell(label, record_position, cell.field, *first_id);
    }
  }
}

// Flattens object under label and returns the identifier of its record. Nested objects are
// flattened first and referenced by identifier; arrays of objects are flattened after the record,
// each element linked to it, and the array's cell names the first element's identifier.
template <class Tree>
std::string flatten_object(const std::string& label, const typename Tree::Object& object,
                           const std::optional<ParentLink>& parent, ImportTables& tables) {
  std::string id = tables.take_id(label);
  // Only the first object of a label defines its fields; later ones skip building them.
  const bool defines_schema = !tables.has_schema(label);
  std::vector<SchemaField> fields;
  if (defines_schema) {
    fields.reserve(object.size() + 2);
    fields.push_back({"ID", Int{}});
  }
  // Reserved before the identifier goes in: a list-initialized record would be allocated twice.
  Record record;
  record.reserve(object.size() + 2);
  record.push_back(id);
  if (parent) {
    if (defines_schema) fields.push_back({"@" + parent->label + ".ID", Int{}});
    record.push_back(parent->id);
  }
  std::vector<PendingCell> pending;  // array cells, filled once their elements have identifiers
  for (std::size_t m = 0; m < object.size(); ++m) {
    const std::string_view key = object.key(m);
    const auto value = object.value(m);
    if (key == "ID") continue;  // nested objects always take generated identifiers
    if (defines_schema) fields.push_back({std::string(key), inferred_type<Tree>(key, value)});
    if (const auto nested = Tree::object_of(value)) {
      record.push_back(flatten_object<Tree>(std::string(key), *nested, std::nullopt, tables));
    } else if (is_array_of_objects<Tree>(value)) {
      pending.push_back({record.size(), key});
      record.emplace_back();
    } else {
      record.push_back(cell_text<Tree>(value));
    }
  }
  if (defines_schema) tables.register_schema(label, std::move(fields));
  const std::size_t position = tables.append_record(label, std::move(record));
  flatten_member_arrays<Tree>(label, id, object, position, pending, tables);
  return id;
}

inline std::string flatten_object(const std::string& label, const JsonObject& object,
                                  const std::optional<ParentLink>& parent, ImportTables& tables) {
  return flatten_object<JsonTree>(label, JsonTree::Object(object), parent, tables);
}

}  // namespace tarnwick
