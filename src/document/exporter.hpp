// The walk of the document export, shared by every emitter (see DocumentEmitter): the core's JSON
// tree and JSON text, and the Python module's objects. It hands the document over in final order
// (object members sorted by key).
// Lookups that a literal reading makes by scanning records (the record a cell refers to, the
// children of a record) go through hashed indexes built on first use, so the export stays linear
// in the number of records; the first match in record order is kept.
#pragma once

#include <algorithm>
#include <concepts>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "document/document_export.hpp"
#include "json_text/json_writer.hpp"
#include "parser/words.hpp"

namespace tarnwick {

// What the export walk asks of an emitter. Every text handed over points into the messages or
// into static storage, and stays where it is, unchanged, until the walk ends.
template <class E>
concept DocumentEmitter = requires(E emit, std::string_view text, bool flag, const DslType& type) {
  // True when the emitter writes text: it then gets each key rendered as JSON text followed by
  // ':' (key(k, rendered)); otherwise rendered is empty.
  { E::kWritesKeysAsText } -> std::convertible_to<bool>;
  emit.begin_object();
  emit.end_object();
  emit.begin_array();
  emit.end_array();
  emit.key(text);
  emit.key(text, text);
  emit.string(text);
  emit.boolean(flag);
  emit.null();
  emit.scalar_cell(type, text);  // an Int or Float cell as a number when it reads as one, else text
};

// An emitter that can tell the size of the text it has written so far. Others (a JSON tree,
// Python objects) are measured by the walk's estimate and, when that grows large, by a run that
// only measures, after which reset() empties them for one more run (see export_document).
template <class E>
concept MeasuresText = requires(const E& emitter) {
  { emitter.text_size() } -> std::convertible_to<std::size_t>;
};

}  // namespace tarnwick

namespace tarnwick::export_walk {

// MARK: - Indexes and plans

inline bool is_link_name(std::string_view name) { return !name.empty() && name.front() == '@'; }

// "@Order.ID" -> "Order"; "@Order" -> "Order".
inline std::string_view link_target(std::string_view name) {
  const std::string_view rest = name.substr(1);
  return rest.substr(0, rest.find('.'));
}

// Positions of keys in key order, one per distinct key: the last position among equal keys.
// Later fields, parameters and arguments replace earlier ones of the same name.
template <class KeyOf>
std::vector<std::size_t> last_of_each_key(std::size_t count, KeyOf key_of) {
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key_of(a) < key_of(b); });
  std::vector<std::size_t> unique;
  unique.reserve(count);
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i + 1 < order.size() && key_of(order[i + 1]) == key_of(order[i])) continue;
    unique.push_back(order[i]);
  }
  return unique;
}

template <class R>
struct LabelRecords {
  std::vector<const R*> records;
  // First record with a given first cell; built on the first reference lookup.
  std::unordered_map<std::string_view, const R*> first_by_cell;
  bool first_by_cell_built = false;
  // Records by their cell at a link position, in record order; built per position on first use.
  std::unordered_map<std::size_t, std::unordered_map<std::string_view, std::vector<const R*>>> by_link_cell;
};

struct ChildLink {
  std::string_view label;
  std::size_t link_position;  // npos when the child has no field that names the parent
};

// One member of a record object or result row, in key order. A record takes the first field
// position it has a cell for; a child member, when it has records, replaces the field.
struct PlannedMember {
  std::string_view key;
  std::vector<std::size_t> positions;  // candidates, later ones first
  const ChildLink* child = nullptr;
  std::string rendered_key;  // the key as JSON text followed by ':', written once per plan
};

inline void render_keys(std::vector<PlannedMember>& plan) {
  for (PlannedMember& member : plan) {
    member.rendered_key.clear();
    append_json_string(member.rendered_key, member.key);
    member.rendered_key += ':';
  }
}

// Groups positions by key; keys come back sorted, each with its positions from last to first.
template <class KeyOf>
std::vector<PlannedMember> plan_members(std::size_t count, KeyOf key_of) {
  std::vector<PlannedMember> plan;
  for (std::size_t i = count; i-- > 0;) {
    auto it = std::find_if(plan.begin(), plan.end(), [&](const PlannedMember& m) { return m.key == key_of(i); });
    if (it == plan.end()) it = plan.insert(plan.end(), PlannedMember{key_of(i), {}, nullptr, {}});
    it->positions.push_back(i);
  }
  std::sort(plan.begin(), plan.end(), [](const PlannedMember& a, const PlannedMember& b) { return a.key < b.key; });
  return plan;
}

// MARK: - The messages and their indexes

// What the walk reads of the messages, and the indexes it builds on first use. Apart from the walk
// so that the runs of one export (see export_document) share them. It grows a message at a time
// (add): a reader that resolves rows between the blocks of a long reply keeps one index and pays
// for each block once, where building it afresh for every lookup would cost the whole reply again.
// R is the type of the records: owned (Record) or read in place (RecordView).
template <class R>
class BasicDocumentIndex {
 public:
  using Message = BasicMessage<R>;

  BasicDocumentIndex() = default;
  // extra_input_bytes: input the messages do not hold that the output may grow with too (a caller
  // that looks records up once per cell of a text of its own counts that text).
  explicit BasicDocumentIndex(const std::vector<Message>& messages, std::size_t extra_input_bytes = 0)
      : extra_input_bytes_(extra_input_bytes) {
    messages_.reserve(messages.size());
    for (const Message& message : messages) {
      messages_.push_back(&message);
      if (const auto* schema = std::get_if<SchemaBlock>(&message)) {
        schemas[schema->label] = schema;  // the last one stands; links follow below, once
      } else {
        add_block(message);
      }
    }
    build_child_index();
  }
  BasicDocumentIndex(const BasicDocumentIndex&) = delete;
  BasicDocumentIndex& operator=(const BasicDocumentIndex&) = delete;

  // The message is read where it is, and must stay there, unchanged, while the index is used.
  // The index is then the one a fresh index of every message added so far would be.
  void add(const Message& message) {
    messages_.push_back(&message);
    limit_ = 0;
    if (const auto* schema = std::get_if<SchemaBlock>(&message)) {
      add_schema(*schema);
    } else {
      add_block(message);
    }
  }

  void set_extra_input_bytes(std::size_t bytes) {
    extra_input_bytes_ = bytes;
    limit_ = 0;
  }

  bool is_top_level(std::string_view label) const {
    const auto count = referenced.find(label);
    return (count == referenced.end() || count->second == 0) && !has_link_field.contains(label);
  }

  // The output limit, measuring the input on first use: until the output passes the limit's
  // floor, the input does not matter. Each message is measured once, however often it grows.
  std::size_t limit() {
    if (limit_ != 0) return limit_;
    for (; measured_ < messages_.size(); ++measured_) input_bytes_ += export_message_input_size(*messages_[measured_]);
    limit_ = output_limit(input_bytes_ + extra_input_bytes_);
    return limit_;
  }

  const R* first_with_first_cell(std::string_view label, std::string_view cell) {
    auto it = data_by_label.find(label);
    if (it == data_by_label.end()) return nullptr;
    LabelRecords<R>& entry = it->second;
    if (!entry.first_by_cell_built) {
      for (const R* record : entry.records) add_first_cell(entry, record);
      entry.first_by_cell_built = true;
    }
    auto found = entry.first_by_cell.find(cell);
    return found == entry.first_by_cell.end() ? nullptr : found->second;
  }

  const std::vector<const R*>* children_with_link_cell(LabelRecords<R>& child, std::size_t position,
                                                            std::string_view cell) {
    auto [index, created] = child.by_link_cell.try_emplace(position);
    if (created) {
      for (const R* record : child.records) add_link_cell(index->second, position, record);
    }
    auto found = index->second.find(cell);
    return found == index->second.end() ? nullptr : &found->second;
  }

  std::unordered_map<std::string_view, const SchemaBlock*> schemas;  // the last schema per label
  std::unordered_map<std::string_view, LabelRecords<R>> data_by_label;
  std::unordered_map<std::string_view, std::vector<ChildLink>> children;  // by parent label
  // Labels a Reference names, with the number of Reference fields among the last schemas that
  // name each (a later schema of a label takes back what the one it replaces counted).
  std::unordered_map<std::string_view, std::size_t> referenced;
  std::unordered_set<std::string_view> has_link_field;  // labels with an "@" field
  std::vector<const FunctionDef*> functions;
  const CallBlock* last_call = nullptr;
  const BasicResultBlock<R>* last_result = nullptr;

 private:
  std::vector<const Message*> messages_;
  std::size_t measured_ = 0;     // messages_ before this are counted in input_bytes_
  std::size_t input_bytes_ = 0;
  std::size_t extra_input_bytes_ = 0;
  std::size_t limit_ = 0;        // 0 until limit() asks for it after a change

  // Every kind but Schema, whose links depend on the schemas around it.
  void add_block(const Message& message) {
    if (const auto* data = std::get_if<BasicDataBlock<R>>(&message)) {
      if (data->schema_label) add_records(data_by_label[*data->schema_label], data->records);
    } else if (const auto* block = std::get_if<FunctionsBlock>(&message)) {
      for (const FunctionDef& function : block->functions) functions.push_back(&function);
    } else if (const auto* call = std::get_if<CallBlock>(&message)) {
      last_call = call;
    } else if (const auto* result = std::get_if<BasicResultBlock<R>>(&message)) {
      last_result = result;
    }
  }

  // The links and references of the last schemas, all at once.
  void build_child_index() {
    for (const auto& [label, schema] : schemas) link_schema(label, *schema);
  }

  static void add_first_cell(LabelRecords<R>& entry, const R* record) {
    if (!record->empty()) entry.first_by_cell.emplace((*record)[0], record);  // keeps the first
  }

  static void add_link_cell(std::unordered_map<std::string_view, std::vector<const R*>>& index,
                            std::size_t position, const R* record) {
    if (record->size() > position) index[(*record)[position]].push_back(record);
  }

  // New records go into the indexes already built, so these stay what a fresh build would give.
  static void add_records(LabelRecords<R>& entry, const std::vector<R>& records) {
    for (const R& record : records) {
      entry.records.push_back(&record);
      if (entry.first_by_cell_built) add_first_cell(entry, &record);
      for (auto& [position, index] : entry.by_link_cell) add_link_cell(index, position, &record);
    }
  }

  // One schema more, as build_child_index would count it among the last schemas: the one it
  // replaces takes its links and references back first.
  void add_schema(const SchemaBlock& schema) {
    auto [entry, created] = schemas.try_emplace(schema.label, &schema);
    const std::string_view label = entry->first;
    if (!created) {
      for (const SchemaField& field : entry->second->fields) {
        if (const auto* ref = std::get_if<Reference>(&field.field_type)) --referenced.find(ref->label)->second;
        if (!is_link_name(field.name)) continue;
        std::vector<ChildLink>& links = children[link_target(field.name)];
        std::erase_if(links, [&](const ChildLink& l) { return l.label == label; });
      }
      has_link_field.erase(label);
      entry->second = &schema;
    }
    link_schema(label, schema);
  }

  // The references of one of the last schemas, and its links: to each parent it names, the label
  // is a child whose link field is the first "@" field that contains the parent's label and ".".
  void link_schema(std::string_view label, const SchemaBlock& schema) {
    const std::vector<SchemaField>& fields = schema.fields;
    for (const SchemaField& field : fields) {
      if (const auto* ref = std::get_if<Reference>(&field.field_type)) ++referenced[ref->label];
      if (!is_link_name(field.name)) continue;
      has_link_field.insert(label);
      const std::string_view parent = link_target(field.name);
      std::vector<ChildLink>& links = children[parent];
      const bool listed =
          std::any_of(links.begin(), links.end(), [&](const ChildLink& l) { return l.label == label; });
      if (listed) continue;  // a label twice changes nothing
      ChildLink link{label, std::string_view::npos};
      for (std::size_t k = 0; k < fields.size(); ++k) {
        if (is_link_name(fields[k].name) && contains_label_dot(fields[k].name, parent)) {
          link.link_position = k;
          break;
        }
      }
      links.push_back(link);
    }
  }

  // Whether name holds label followed by ".".
  static bool contains_label_dot(std::string_view name, std::string_view label) {
    for (std::size_t at = name.find(label); at != std::string_view::npos; at = name.find(label, at + 1)) {
      if (at + label.size() < name.size() && name[at + label.size()] == '.') return true;
    }
    return false;
  }
};

using DocumentIndex = BasicDocumentIndex<Record>;

// MARK: - Output size

// Counts the bytes of the compact JSON text the text emitter would write, writing nothing.
class SizeEmitter {
 public:
  static constexpr bool kWritesKeysAsText = true;

  void begin_object() { open(); }
  void begin_array() { open(); }
  void end_object() { close(); }
  void end_array() { close(); }
  void key(std::string_view k) {
    separate();
    size_ += json_string_size(k) + 1;
    after_value_ = false;
  }
  void key(std::string_view /*k*/, std::string_view rendered) {
    separate();
    size_ += rendered.size();
    after_value_ = false;
  }
  void string(std::string_view s) { value(json_string_size(s)); }
  void null() { value(4); }
  void boolean(bool b) { value(b ? 4 : 5); }
  void scalar_cell(const DslType& type, std::string_view cell) {
    number_.clear();
    const bool is_number = (std::holds_alternative<Int>(type) && append_int_cell_json(number_, cell)) ||
                           (std::holds_alternative<Float>(type) && append_float_cell_json(number_, cell));
    value(is_number ? number_.size() : json_string_size(cell));
  }

  std::size_t text_size() const { return size_; }

 private:
  void separate() {
    if (after_value_) ++size_;
  }
  void open() {
    separate();
    ++size_;
    after_value_ = false;
  }
  void close() {
    ++size_;
    after_value_ = true;
  }
  void value(std::size_t bytes) {
    separate();
    size_ += bytes;
    after_value_ = true;
  }
  std::size_t size_ = 0;
  std::string number_;  // scratch for the text of one number
  bool after_value_ = false;
};

// The walk's estimate of the text, in units: per member its key's and its cell's bytes plus 4,
// per record kRecordUnits more (a record becomes an object, which in a tree outweighs its text).
// A unit stands for at most this many bytes of text: a byte of key or text takes at most 6 once
// escaped, a number at most 24, and punctuation is covered by the 4.
inline constexpr std::size_t kTextBytesPerEstimateUnit = 8;
inline constexpr std::size_t kRecordUnits = 16;

// MARK: - The walk

template <DocumentEmitter Emitter, class R = Record>
class Exporter {
 public:
  // The run stops where its output passes the limit divided by share, in bytes (measured by the
  // emitter) or estimate units (otherwise); a share of 0 runs to the end.
  Exporter(BasicDocumentIndex<R>& index, Emitter& emit, std::size_t share)
      : index_(index),
        emit_(emit),
        share_(share),
        stop_at_(share == 0 ? std::numeric_limits<std::size_t>::max() : kOutputLimitFloor / share) {}

  // Walks the whole document into the emitter; false when the run stopped, and what was emitted
  // is then to be discarded.
  bool run() {
    enum class Part { Label, Functions, Call, Result };
    std::vector<std::pair<std::string_view, Part>> members;
    for (const auto& [label, entry] : index_.data_by_label) {
      if (index_.is_top_level(label)) members.emplace_back(label, Part::Label);
    }
    if (!index_.functions.empty()) members.emplace_back("functions", Part::Functions);
    if (index_.last_call != nullptr) members.emplace_back("call", Part::Call);
    if (index_.last_result != nullptr) members.emplace_back("result", Part::Result);
    // A data label named like a part of its own is replaced by that part, which sorts after it.
    std::sort(members.begin(), members.end());
    emit_.begin_object();
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
      const auto [key, part] = members[i];
      count(key.size() + 4);
      emit_.key(key);
      switch (part) {
        case Part::Label: emit_label(key); break;
        case Part::Functions: emit_functions(); break;
        case Part::Call: emit_call(*index_.last_call); break;
        case Part::Result: emit_result(*index_.last_result); break;
      }
      if (over()) return false;
    }
    emit_.end_object();
    count(1);
    return !over();
  }

  // The record object that a Reference to label names by cell, nested exactly as in a document
  // (references resolved, cycles cut); false, with nothing emitted, when no record of label has
  // that first cell. Every call adds to the one output of the run; see stopped().
  bool emit_reference(std::string_view label, std::string_view cell) {
    const R* target = index_.first_with_first_cell(label, cell);
    if (target == nullptr) return false;
    emit_record(label, *target);
    return true;
  }

  // True once the output has passed the run's stop, and what was emitted is to be discarded.
  bool stopped() { return over(); }

 private:
  std::size_t measured() const {
    if constexpr (MeasuresText<Emitter>) {
      return emit_.text_size();
    } else {
      return estimate_;
    }
  }

  // Past the floor's share, the stop moves to the share of the limit the input allows.
  bool over() {
    if (measured() <= stop_at_) return false;
    if (limit_known_ || share_ == 0) return true;
    limit_known_ = true;
    stop_at_ = index_.limit() / share_;
    return measured() > stop_at_;
  }

  void count(std::size_t units) {
    if constexpr (!MeasuresText<Emitter>) estimate_ += units;
  }

  // A record may be nested when it is not already being built further up and the nesting is
  // not too deep; otherwise the cycle (or chain) stops here.
  bool may_nest(const R* record) const {
    return building_.size() < kMaxRecordNesting &&
           std::find(building_.begin(), building_.end(), record) == building_.end();
  }

  // What writing a record of a label needs: its schema's fields and the members in key order.
  struct LabelPlan {
    const std::vector<SchemaField>* fields = nullptr;  // null when the label has no schema
    std::vector<PlannedMember> members;
  };

  // The plan of a label, made on first use.
  const LabelPlan& plan_for(std::string_view label) {
    auto [it, created] = plans_.try_emplace(label);
    if (!created) return it->second;
    LabelPlan& plan = it->second;
    auto schema = index_.schemas.find(label);
    if (schema == index_.schemas.end()) return plan;
    const std::vector<SchemaField>& fields = schema->second->fields;
    plan.fields = &fields;
    plan.members = plan_members(fields.size(), [&](std::size_t i) { return std::string_view(fields[i].name); });
    auto links = index_.children.find(label);
    if (links != index_.children.end()) {
      for (const ChildLink& link : links->second) {
        if (!index_.data_by_label.contains(link.label) || link.link_position == std::string_view::npos) continue;
        auto same = std::find_if(plan.members.begin(), plan.members.end(),
                                 [&](const PlannedMember& m) { return m.key == link.label; });
        if (same == plan.members.end()) {
          same = plan.members.insert(plan.members.end(), PlannedMember{link.label, {}, nullptr, {}});
        }
        same->child = &link;
      }
      std::sort(plan.members.begin(), plan.members.end(),
                [](const PlannedMember& a, const PlannedMember& b) { return a.key < b.key; });
    }
    render(plan.members);
    return plan;
  }

  // Only an emitter that writes text uses the keys rendered as JSON.
  static void render(std::vector<PlannedMember>& plan) {
    if constexpr (Emitter::kWritesKeysAsText) render_keys(plan);
  }

  void emit_record(std::string_view label, const R& record) { emit_record(plan_for(label), record); }

  void emit_record(const LabelPlan& plan, const R& record) {
    if (plan.fields == nullptr) return emit_.null();
    const std::vector<SchemaField>& fields = *plan.fields;
    // Every cell at most once (a record's members are unique), nested records counting their own.
    if constexpr (!MeasuresText<Emitter>) {
      estimate_ += kRecordUnits;
      for (std::size_t i = 0; i < fields.size() && i < record.size(); ++i) {
        estimate_ += fields[i].name.size() + record[i].size() + 4;
      }
    }
    if (over()) return emit_.null();  // the whole run stops; build nothing more

    building_.push_back(&record);
    emit_.begin_object();
    std::vector<const R*> matches;
    for (const PlannedMember& member : plan.members) {
      if (member.child != nullptr && collect_children(*member.child, record, matches)) {
        count(member.key.size() + 4);
        emit_.key(member.key, member.rendered_key);
        emit_.begin_array();
        for (const R* match : matches) emit_record(member.child->label, *match);
        emit_.end_array();
        continue;
      }
      auto position = std::find_if(member.positions.begin(), member.positions.end(),
                                   [&](std::size_t i) { return i < record.size(); });
      if (position == member.positions.end()) continue;
      const SchemaField& field = fields[*position];
      const std::string_view cell = record[*position];
      emit_.key(member.key, member.rendered_key);
      if (is_link_name(field.name)) {
        emit_.string(cell);
      } else if (const auto* ref = std::get_if<Reference>(&field.field_type)) {
        const R* target = index_.first_with_first_cell(ref->label, cell);
        if (target != nullptr && may_nest(target)) {
          emit_record(ref->label, *target);
        } else {
          emit_.string(cell);
        }
      } else {
        emit_.scalar_cell(field.field_type, cell);
      }
    }
    emit_.end_object();
    building_.pop_back();
  }

  // The child records of record that link to it and may nest here; false when there are none.
  bool collect_children(const ChildLink& link, const R& record, std::vector<const R*>& out) {
    out.clear();
    const std::string_view key = record.empty() ? std::string_view{} : std::string_view(record[0]);
    const auto* matches =
        index_.children_with_link_cell(index_.data_by_label.at(link.label), link.link_position, key);
    if (matches == nullptr) return false;
    for (const R* match : *matches) {
      if (may_nest(match)) out.push_back(match);
    }
    return !out.empty();
  }

  void emit_label(std::string_view label) {
    emit_.begin_array();
    const LabelPlan& plan = plan_for(label);
    for (const R* record : index_.data_by_label.at(label).records) {
      emit_record(plan, *record);
      if (over()) break;
    }
    emit_.end_array();
  }

  void emit_functions() {
    emit_.begin_array();
    for (const FunctionDef* function : index_.functions) {
      count(function->name.size() + function->description.size() + 32);
      emit_.begin_object();
      emit_.key("description");
      emit_.string(function->description);
      emit_.key("inputs");
      emit_.begin_object();
      const auto& inputs = function->inputs;
      for (std::size_t i : last_of_each_key(inputs.size(), [&](std::size_t k) -> std::string_view { return inputs[k].name; })) {
        count(inputs[i].name.size() + type_size(inputs[i].param_type) + 16);
        emit_.key(inputs[i].name);
        emit_.begin_object();
        emit_.key("required");
        emit_.boolean(inputs[i].required);
        emit_.key("type");
        emit_.string(type_word(inputs[i].param_type));
        emit_.end_object();
      }
      emit_.end_object();
      emit_.key("name");
      emit_.string(function->name);
      emit_.key("outputs");
      emit_.begin_object();
      const auto& outputs = function->outputs;
      for (std::size_t i : last_of_each_key(outputs.size(), [&](std::size_t k) -> std::string_view { return outputs[k].name; })) {
        count(outputs[i].name.size() + type_size(outputs[i].param_type) + 4);
        emit_.key(outputs[i].name);
        emit_.string(type_word(outputs[i].param_type));
      }
      emit_.end_object();
      emit_.end_object();
    }
    emit_.end_array();
  }

  static std::size_t type_size(const DslType& type) {
    const auto* ref = std::get_if<Reference>(&type);
    return ref != nullptr ? ref->label.size() + ref->field.size() + 2 : 5;
  }

  void emit_call(const CallBlock& call) {
    count(call.function_name.size() + 32);
    emit_.begin_object();
    emit_.key("arguments");
    emit_.begin_object();
    const auto& arguments = call.arguments;
    for (std::size_t i : last_of_each_key(arguments.size(), [&](std::size_t k) -> std::string_view { return arguments[k].first; })) {
      count(arguments[i].first.size() + arguments[i].second.size() + 4);
      emit_.key(arguments[i].first);
      emit_.string(arguments[i].second);
    }
    emit_.end_object();
    emit_.key("function");
    emit_.string(call.function_name);
    emit_.end_object();
  }

  // The label a result parameter refers to: its Reference label, or the label of an "@" name.
  static std::optional<std::string_view> row_target(const FunctionParam& param) {
    if (const auto* ref = std::get_if<Reference>(&param.param_type)) return std::string_view(ref->label);
    if (is_link_name(param.name)) return link_target(param.name);
    return std::nullopt;
  }

  // Result rows: references and "@" parameters resolve to the record they name; an "@" parameter
  // is keyed by the label it refers to, which its type names before its own name does. Rows get
  // no children of their own.
  void emit_result(const BasicResultBlock<R>& result) {
    const auto& params = result.output_schema;
    auto row_key = [&](std::size_t i) {
      return is_link_name(params[i].name) ? *row_target(params[i]) : std::string_view(params[i].name);
    };
    std::vector<PlannedMember> plan = plan_members(params.size(), row_key);
    render(plan);
    count((result.error_message ? result.error_message->size() : 0) + 48);
    emit_.begin_object();
    emit_.key("data");
    emit_.begin_array();
    for (const R& record : result.records) {
      if constexpr (!MeasuresText<Emitter>) {
        estimate_ += kRecordUnits;
        for (std::size_t i = 0; i < params.size() && i < record.size(); ++i) {
          estimate_ += row_key(i).size() + record[i].size() + 4;
        }
      }
      if (over()) break;
      emit_.begin_object();
      for (const PlannedMember& member : plan) {
        auto position = std::find_if(member.positions.begin(), member.positions.end(),
                                     [&](std::size_t i) { return i < record.size(); });
        if (position == member.positions.end()) continue;
        const FunctionParam& param = params[*position];
        const std::string_view cell = record[*position];
        emit_.key(member.key, member.rendered_key);
        const auto target = row_target(param);
        if (!target) {
          emit_.scalar_cell(param.param_type, cell);
        } else if (const R* found = index_.first_with_first_cell(*target, cell)) {
          emit_record(*target, *found);
        } else {
          emit_.string(cell);
        }
      }
      emit_.end_object();
    }
    emit_.end_array();
    emit_.key("error");
    if (result.error_message) {
      emit_.string(*result.error_message);
    } else {
      emit_.null();
    }
    emit_.key("status");
    emit_.string(result.status == ResultStatus::Error ? words::kError : words::kSuccess);
    emit_.end_object();
  }

  BasicDocumentIndex<R>& index_;
  Emitter& emit_;
  std::unordered_map<std::string_view, LabelPlan> plans_;
  std::vector<const R*> building_;  // records under construction, outermost first (at most 60)
  std::size_t share_;
  std::size_t stop_at_;
  bool limit_known_ = false;
  std::size_t estimate_ = 0;  // in units; see kTextBytesPerEstimateUnit
};

inline Error too_large(std::size_t limit) {
  return document_too_large("nested records would exceed " + std::to_string(limit) + " cells and bytes");
}

}  // namespace tarnwick::export_walk

namespace tarnwick {

// Runs the export into emit, or fails when its compact JSON text would pass the output limit of
// the messages' size; what was emitted is then to be discarded.
// An emitter that measures its own text runs once and stops at the limit. Any other (building a
// tree) runs first until the walk's estimate reaches an eighth of the limit, so that what it built
// stays small against the limit; only when it gets that far is the text measured exactly, by a
// run that writes nothing, and the emitter, emptied by its reset(), runs again once it fits.
// A reset() that returns false means the emitter failed on its own, and its failure stands.
template <DocumentEmitter Emitter, class R>
std::optional<Error> export_document(const std::vector<BasicMessage<R>>& messages, Emitter& emit) {
  using export_walk::Exporter;
  export_walk::BasicDocumentIndex<R> index(messages);
  if constexpr (MeasuresText<Emitter>) {
    if (Exporter<Emitter, R>(index, emit, 1).run()) return std::nullopt;
  } else {
    if (Exporter<Emitter, R>(index, emit, export_walk::kTextBytesPerEstimateUnit).run()) return std::nullopt;
    export_walk::SizeEmitter size;
    if (Exporter<export_walk::SizeEmitter, R>(index, size, 1).run()) {
      if (!emit.reset()) return std::nullopt;
      Exporter<Emitter, R>(index, emit, 0).run();
      return std::nullopt;
    }
  }
  return export_walk::too_large(index.limit());
}

}  // namespace tarnwick
