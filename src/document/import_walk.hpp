// The document import over any tree of json_tree.hpp's interface. Identifiers always name the
// record they were given to, and arrays of objects inside table rows are flattened once, linked to
// their row.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.hpp"
#include "document/document_import.hpp"
#include "document/document_limits.hpp"
#include "document/flatten.hpp"
#include "document/json_tree.hpp"
#include "json_text/json_reader.hpp"
#include "json_text/json_writer.hpp"
#include "parser/model.hpp"
#include "parser/words.hpp"

namespace tarnwick {

namespace import_walk {

// The bytes of a result block's notation but for its records, and the empty line after it.
std::size_t result_text_size(const ResultBlock& block);

template <class Tree>
typename Tree::Value member_of(typename Tree::Value value, std::string_view key) {
  const auto object = Tree::object_of(value);
  return object ? object->find(key) : nullptr;
}

template <class Tree>
bool is_scalar(typename Tree::Value value) {
  return !Tree::is_object(value) && !Tree::is_array(value);
}

template <class Tree>
CallBlock call_from(typename Tree::Value call) {
  CallBlock block;
  const auto function = Tree::string_of(member_of<Tree>(call, "function"));
  block.function_name = function ? std::string(*function) : "Unknown";
  if (const auto arguments = Tree::object_of(member_of<Tree>(call, "arguments"))) {
    for (std::size_t m = 0; m < arguments->size(); ++m) {
      block.arguments.emplace_back(std::string(arguments->key(m)), cell_text<Tree>(arguments->value(m)));
    }
  }
  return block;
}

// A cell of a result row; objects and arrays of objects are flattened without a parent.
template <class Tree>
std::string result_cell(const std::string& name, typename Tree::Value value, ImportTables& tables) {
  if (value == nullptr) return {};
  if (const auto object = Tree::object_of(value)) return flatten_object<Tree>(name, *object, std::nullopt, tables);
  if (is_array_of_objects<Tree>(value)) {
    std::optional<std::string> first_id;
    const auto elements = *Tree::array_of(value);
    for (std::size_t e = 0; e < elements.size(); ++e) {
      if (const auto object = Tree::object_of(elements[e])) {
        std::string id = flatten_object<Tree>(name, *object, std::nullopt, tables);
        if (!first_id) first_id = std::move(id);
      }
    }
    return *first_id;
  }
  return cell_text<Tree>(value);
}

template <class Tree>
ResultBlock result_from(typename Tree::Value result, ImportTables& tables) {
  ResultBlock block;
  // Any spelling of "error" reports a failure: reading "Error" as success would hide it.
  const auto status = Tree::string_of(member_of<Tree>(result, "status"));
  block.status = status && words::is_error_status(*status) ? ResultStatus::Error : ResultStatus::Success;
  if (const auto error = Tree::string_of(member_of<Tree>(result, "error"))) block.error_message = std::string(*error);

  const auto rows = Tree::array_of(member_of<Tree>(result, "data"));
  // The first row names the outputs; when it is not an object there are none.
  const auto first = rows && rows->size() != 0 ? Tree::object_of((*rows)[0]) : std::nullopt;
  if (first) {
    for (std::size_t m = 0; m < first->size(); ++m) {
      block.output_schema.push_back({std::string(first->key(m)), inferred_type<Tree>(first->key(m), first->value(m)), false});
    }
  }
  tables.count(result_text_size(block));
  if (!rows) return block;
  // Every row has a cell per output, so many short rows after one wide row multiply the input.
  for (std::size_t r = 0; r < rows->size(); ++r) {
    if (tables.stopped()) break;
    Record record;
    if (const auto object = first ? Tree::object_like((*rows)[r], *first) : Tree::object_of((*rows)[r])) {
      // The outputs are the first row's members in order: in a row of the same keys, each output
      // is the member at its own position.
      record.reserve(block.output_schema.size());
      for (std::size_t p = 0; p < block.output_schema.size(); ++p) {
        const std::string& name = block.output_schema[p].name;
        record.push_back(result_cell<Tree>(name, object->find(name, p), tables));
      }
    }
    tables.count(record_text_size(record));
    if (tables.keeps()) block.records.push_back(std::move(record));
  }
  return block;
}

template <class Tree>
class GenericImport {
 public:
  using Object = typename Tree::Object;

  GenericImport(const Object& document, ImportTables& tables) : document_(document), tables_(tables) {}

  void run() {
    for (std::size_t m = 0; m < document_.size(); ++m) {
      if (tables_.stopped()) return;
      const std::string key(document_.key(m));
      const auto value = document_.value(m);
      if (const auto text = Tree::string_of(value)) {
        // A member holding the JSON text of an object is read as that object.
        auto read = read_json(*text);
        if (read && read->is_object()) tables_of_members<JsonTree>(key, JsonTree::Object(*read->as_object()));
      } else if (const auto inner = Tree::object_of(value)) {
        tables_of_members<Tree>(key, *inner);
      } else if (is_array_of_objects<Tree>(value)) {
        make_table<Tree>(key, key, *Tree::array_of(value));
      }
    }
  }

 private:
  template <class Inner>
  void tables_of_members(const std::string& key, const typename Inner::Object& inner) {
    for (std::size_t m = 0; m < inner.size(); ++m) {
      const auto value = inner.value(m);
      if (is_array_of_objects<Inner>(value)) make_table<Inner>(key, std::string(inner.key(m)), *Inner::array_of(value));
    }
  }

  // The table of one array of objects found under the top-level key.
  template <class Inner>
  void make_table(const std::string& key, const std::string& label, const typename Inner::Array& array) {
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
    const auto first = *Inner::object_of(array[0]);
    std::vector<SchemaField> fields = {{"ID", Int{}}};
    if (parent) fields.push_back({"@" + parent->label + ".ID", Int{}});
    for (std::size_t m = 0; m < first.size(); ++m) {
      if (first.key(m) != "ID") fields.push_back({std::string(first.key(m)), inferred_type<Inner>(first.key(m), first.value(m))});
    }
    tables_.register_schema(label, fields);
    // Where each field's key sits in the first element: the first guess for every other one.
    std::vector<std::size_t> hints;
    hints.reserve(fields.size());
    for (const SchemaField& field : fields) hints.push_back(first.position(field.name));

    for (std::size_t e = 0; e < array.size(); ++e) {
      const auto object = Inner::object_like(array[e], first);
      if (!object) continue;
      // Short elements get a cell for every field of the first one.
      if (tables_.stopped()) return;
      std::string id;
      if (const auto own = object->find("ID", hints[0])) {
        id = cell_text<Inner>(own);
        tables_.hold_id(label, id);
      } else {
        id = tables_.take_id(label);
      }
      Record record;
      record.reserve(fields.size());
      std::vector<PendingCell> pending;
      for (std::size_t f = 0; f < fields.size(); ++f) {
        const std::string& name = fields[f].name;
        const auto value = object->find(name, hints[f]);
        if (value == nullptr) {
          if (f == 0) {
            record.push_back(id);
          } else if (parent && f == 1) {
            record.push_back(parent->id);
          } else {
            record.emplace_back();
          }
        } else if (const auto nested = Inner::object_of(value)) {
          record.push_back(flatten_object<Inner>(name, *nested, std::nullopt, tables_));
        } else if (is_array_of_objects<Inner>(value)) {
          pending.push_back({f, name});
          record.emplace_back();
        } else {
          // The identifier's cell is the text already taken for it.
          record.push_back(f == 0 ? id : cell_text<Inner>(value));
        }
      }
      const std::size_t position = tables_.append_record(label, std::move(record));
      flatten_member_arrays<Inner>(label, id, *object, position, pending, tables_);
    }
  }

  // The fields (identifier first) and cells of a parent record, but for its identifier's cell.
  struct PlainMembers {
    std::vector<SchemaField> fields = {{"ID", Int{}}};
    Record cells;
  };

  // The document's scalar members other than key, made once: every table repeats them.
  const PlainMembers& plain_members_beside(const std::string& key) {
    const auto own = document_.find(key);
    const bool excluded = own != nullptr && is_scalar<Tree>(own);  // a member holding JSON text
    PlainMembers& plain = excluded ? beside_text_ : all_plain_;
    if (excluded ? key == beside_text_key_ : all_plain_made_) return plain;
    plain = PlainMembers{};
    for (std::size_t m = 0; m < document_.size(); ++m) {
      const auto value = document_.value(m);
      if (document_.key(m) == key || !is_scalar<Tree>(value)) continue;
      plain.fields.push_back({std::string(document_.key(m)), inferred_type<Tree>(document_.key(m), value)});
      plain.cells.push_back(cell_text<Tree>(value));
    }
    if (excluded) {
      beside_text_key_ = key;
    } else {
      all_plain_made_ = true;
    }
    return plain;
  }

  const Object& document_;
  ImportTables& tables_;
  PlainMembers all_plain_;
  bool all_plain_made_ = false;
  PlainMembers beside_text_;  // without the member of beside_text_key_
  std::optional<std::string> beside_text_key_;
};

template <class Tree>
std::vector<AgentMessage> messages_from(const typename Tree::Object& object, ImportTables& tables) {
  if (const auto result = object.find("result")) {
    std::vector<AgentMessage> messages = {result_from<Tree>(result, tables)};
    for (AgentMessage& table : std::move(tables).to_messages()) messages.push_back(std::move(table));
    return messages;
  }
  GenericImport<Tree>(object, tables).run();
  const auto kind = object.find("kind");
  if (object.find("apiVersion") != nullptr && kind != nullptr && !tables.stopped()) {
    const auto kind_text = Tree::string_of(kind);
    const std::string label = kind_text ? std::string(*kind_text) : "root";
    const auto spec = Tree::object_of(object.find("spec"));
    flatten_object<Tree>(label, spec ? *spec : object, std::nullopt, tables);
  }
  return std::move(tables).to_messages();
}

// Tables kept in memory take up to about 21 bytes per byte of their notation (a 32-byte string
// for a cell written "_|", a field's name and type for "a:int|"). So the first run, which keeps
// what it makes, stops at this share of the limit; a table that grows past it is measured whole by
// a run that keeps nothing, and only made for good when it fits.
inline constexpr std::size_t kKeptRunShare = 32;

// The bytes of the document's compact JSON text. rough: at most that and far cheaper, texts
// unescaped and every number one byte, so that no number is formatted.
template <class Tree>
std::size_t json_text_size(typename Tree::Value document, bool rough) {
  std::size_t size = 0;
  std::string number;
  std::vector<typename Tree::Value> pending = {document};
  while (!pending.empty()) {
    const auto value = pending.back();
    pending.pop_back();
    if (const auto text = Tree::string_of(value)) {
      size += rough ? text->size() + 2 : json_string_size(*text);
    } else if (const auto array = Tree::array_of(value)) {
      size += array->size() == 0 ? 2 : array->size() + 1;  // brackets and commas
      for (std::size_t e = 0; e < array->size(); ++e) pending.push_back((*array)[e]);
    } else if (const auto object = Tree::object_of(value)) {
      size += object->size() == 0 ? 2 : object->size() + 1;
      for (std::size_t m = 0; m < object->size(); ++m) {
        size += rough ? object->key(m).size() + 3 : json_string_size(object->key(m)) + 1;
        pending.push_back(object->value(m));
      }
    } else if (rough) {
      size += 1;
    } else {
      number.clear();
      Tree::append_cell(number, value);
      size += number.size();
    }
  }
  return size;
}

}  // namespace import_walk

// Fails when the notation of the messages would pass output_limit of the document's compact JSON
// size: every table repeats the document's plain members in a parent record of its own, and every
// row of a table or a result gets a cell for each field of the first row. rough_size, when the
// caller has it at hand: json_text_size(document, true).
template <class Tree>
Expected<std::vector<AgentMessage>, Error> import_document(typename Tree::Value document,
                                                          std::optional<std::size_t> rough_size = std::nullopt) {
  using namespace import_walk;
  const auto object = Tree::object_of(document);
  if (!object) return std::vector<AgentMessage>{};
  if (const auto call = object->find(kCallMember)) return std::vector<AgentMessage>{call_from<Tree>(call)};

  {
    // Below the floor's share the input does not matter, so it is measured only past it.
    ImportTables tables(kOutputLimitFloor / kKeptRunShare, true, [&] {
      return output_limit(rough_size ? *rough_size : json_text_size<Tree>(document, true)) / kKeptRunShare;
    });
    std::vector<AgentMessage> messages = messages_from<Tree>(*object, tables);
    if (!tables.stopped()) return messages;
  }
  const std::size_t limit = output_limit(json_text_size<Tree>(document, false));
  ImportTables counted(limit, false);
  messages_from<Tree>(*object, counted);
  if (counted.stopped()) {
    return unexpected(document_too_large("its tables would exceed " + std::to_string(limit) + " cells and bytes"));
  }
  ImportTables tables;
  return messages_from<Tree>(*object, tables);
}

}  // namespace tarnwick
