// The document export. Lookups that a literal reading makes by scanning records (the record a
// cell refers to, the children of a record) go through hashed indexes built on first use, so the
// export stays linear in the number of records; the first match in record order is kept.
#include "json/document_export.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "json/numbers.hpp"

namespace tarnwick {

namespace {

bool is_link_name(std::string_view name) { return !name.empty() && name.front() == '@'; }

// "@Order.ID" -> "Order"; "@Order" -> "Order".
std::string_view link_target(std::string_view name) {
  const std::string_view rest = name.substr(1);
  return rest.substr(0, rest.find('.'));
}

// A cell converted by a scalar type: integers and floating numbers where the text reads as one.
JsonValue scalar_cell(const DslType& type, const std::string& cell) {
  if (std::holds_alternative<Int>(type)) {
    if (auto value = read_int_cell(cell)) return *value;
  } else if (std::holds_alternative<Float>(type)) {
    if (auto value = read_float_cell(cell)) return std::isfinite(*value) ? JsonValue(*value) : JsonValue();
  }
  return cell;
}

struct LabelRecords {
  std::vector<const Record*> records;
  // First record with a given first cell; built on the first reference lookup.
  std::unordered_map<std::string_view, const Record*> first_by_cell;
  bool first_by_cell_built = false;
  // Records by their cell at a link position, in record order; built per position on first use.
  std::unordered_map<std::size_t, std::unordered_map<std::string_view, std::vector<const Record*>>> by_link_cell;
};

struct ChildLink {
  std::string_view label;
  std::size_t link_position;  // npos when the child has no field that names the parent
};

class Exporter {
 public:
  explicit Exporter(const std::vector<AgentMessage>& messages) {
    std::size_t input_values = 0;
    for (const AgentMessage& message : messages) {
      if (const auto* schema = std::get_if<SchemaBlock>(&message)) {
        schemas_[schema->label] = schema;
        input_values += schema->fields.size() + 1;
      } else if (const auto* data = std::get_if<DataBlock>(&message)) {
        if (!data->schema_label) continue;
        LabelRecords& entry = data_[*data->schema_label];
        for (const Record& record : data->records) {
          entry.records.push_back(&record);
          input_values += record.size() + 1;
        }
      } else if (const auto* functions = std::get_if<FunctionsBlock>(&message)) {
        for (const FunctionDef& function : functions->functions) functions_.push_back(&function);
      } else if (const auto* call = std::get_if<CallBlock>(&message)) {
        last_call_ = call;
      } else if (const auto* result = std::get_if<ResultBlock>(&message)) {
        last_result_ = result;
        input_values += result->output_schema.size() + 1;
        for (const Record& record : result->records) input_values += record.size() + 1;
      }
    }
    budget_ = kDocumentBaseBudget + kDocumentBudgetPerInputValue * input_values;
    build_child_index();
  }

  Expected<JsonValue, DocumentTooLarge> run() {
    std::vector<JsonMember> members;
    for (const auto& [label, entry] : data_) {
      if (!is_top_level(label)) continue;
      JsonArray records;
      records.reserve(entry.records.size());
      for (const Record* record : entry.records) records.push_back(record_to_object(label, *record));
      members.push_back({std::string(label), std::move(records)});
    }
    // Appended last, so they replace data labels of the same name.
    if (!functions_.empty()) members.push_back({"functions", functions_array()});
    if (last_call_ != nullptr) members.push_back({"call", call_object(*last_call_)});
    if (last_result_ != nullptr) members.push_back({"result", result_object(*last_result_)});
    if (spent_ > budget_) {
      return unexpected(DocumentTooLarge{"Document too large: nested records would exceed " +
                                         std::to_string(budget_) + " values"});
    }
    return JsonValue(JsonObject::from_members(std::move(members)));
  }

 private:
  void build_child_index() {
    for (const auto& entry : schemas_) {
      const std::string_view label = entry.first;  // a plain variable: clang 14 cannot capture a binding
      for (const SchemaField& field : entry.second->fields) {
        if (std::holds_alternative<Reference>(field.field_type)) {
          referenced_.insert(std::get<Reference>(field.field_type).label);
        }
        if (!is_link_name(field.name)) continue;
        has_link_field_.insert(label);
        std::vector<ChildLink>& links = children_[link_target(field.name)];
        const bool listed = std::any_of(links.begin(), links.end(), [&](const ChildLink& l) { return l.label == label; });
        if (!listed) links.push_back({label, std::string_view::npos});  // a label twice changes nothing
      }
    }
    // The link field is the first "@" field that contains the parent's label followed by ".".
    for (auto& [parent, links] : children_) {
      const std::string needle = std::string(parent) + '.';
      for (ChildLink& link : links) {
        const auto& fields = schemas_.at(link.label)->fields;
        for (std::size_t k = 0; k < fields.size(); ++k) {
          if (is_link_name(fields[k].name) && fields[k].name.find(needle) != std::string::npos) {
            link.link_position = k;
            break;
          }
        }
      }
    }
  }

  bool is_top_level(std::string_view label) const {
    return !referenced_.contains(label) && !has_link_field_.contains(label);
  }

  const Record* first_with_first_cell(std::string_view label, std::string_view cell) {
    auto it = data_.find(label);
    if (it == data_.end()) return nullptr;
    LabelRecords& entry = it->second;
    if (!entry.first_by_cell_built) {
      for (const Record* record : entry.records) {
        if (!record->empty()) entry.first_by_cell.emplace((*record)[0], record);  // keeps the first
      }
      entry.first_by_cell_built = true;
    }
    auto found = entry.first_by_cell.find(cell);
    return found == entry.first_by_cell.end() ? nullptr : found->second;
  }

  const std::vector<const Record*>* children_with_link_cell(LabelRecords& child, std::size_t position,
                                                            std::string_view cell) {
    auto [index, created] = child.by_link_cell.try_emplace(position);
    if (created) {
      for (const Record* record : child.records) {
        if (record->size() > position) index->second[(*record)[position]].push_back(record);
      }
    }
    auto found = index->second.find(cell);
    return found == index->second.end() ? nullptr : &found->second;
  }

  // A record may be nested when it is not already being built further up and the nesting is
  // not too deep; otherwise the cycle (or chain) stops here.
  bool may_nest(const Record* record) const {
    return building_.size() < kMaxRecordNesting && !building_.contains(record);
  }

  JsonValue record_to_object(std::string_view label, const Record& record) {
    auto schema = schemas_.find(label);
    if (schema == schemas_.end()) return nullptr;
    const std::vector<SchemaField>& fields = schema->second->fields;
    const std::size_t paired = std::min(fields.size(), record.size());
    spent_ += paired + 1;
    if (spent_ > budget_) return nullptr;  // the whole export fails; stop building

    building_.insert(&record);
    std::vector<JsonMember> members;
    members.reserve(paired);
    for (std::size_t i = 0; i < paired; ++i) {
      const SchemaField& field = fields[i];
      const std::string& cell = record[i];
      if (is_link_name(field.name)) {
        members.push_back({field.name, cell});
      } else if (const auto* ref = std::get_if<Reference>(&field.field_type)) {
        const Record* target = first_with_first_cell(ref->label, cell);
        members.push_back({field.name, target != nullptr && may_nest(target) ? record_to_object(ref->label, *target)
                                                                              : JsonValue(cell)});
      } else {
        members.push_back({field.name, scalar_cell(field.field_type, cell)});
      }
    }

    auto links = children_.find(label);
    if (links != children_.end()) {
      const std::string_view key = record.empty() ? std::string_view{} : std::string_view(record[0]);
      for (const ChildLink& link : links->second) {
        auto child = data_.find(link.label);
        if (child == data_.end() || link.link_position == std::string_view::npos) continue;
        const auto* matches = children_with_link_cell(child->second, link.link_position, key);
        if (matches == nullptr) continue;
        JsonArray objects;
        for (const Record* match : *matches) {
          if (may_nest(match)) objects.push_back(record_to_object(link.label, *match));
        }
        if (!objects.empty()) members.push_back({std::string(link.label), std::move(objects)});
      }
    }
    building_.erase(&record);
    return JsonObject::from_members(std::move(members));
  }

  JsonValue functions_array() const {
    JsonArray functions;
    functions.reserve(functions_.size());
    for (const FunctionDef* function : functions_) {
      std::vector<JsonMember> inputs;
      for (const FunctionParam& p : function->inputs) {
        inputs.push_back({p.name, JsonObject::from_members({{"required", p.required}, {"type", type_word(p.param_type)}})});
      }
      std::vector<JsonMember> outputs;
      for (const FunctionParam& p : function->outputs) outputs.push_back({p.name, type_word(p.param_type)});
      functions.push_back(JsonObject::from_members({
          {"name", function->name},
          {"description", function->description},
          {"inputs", JsonObject::from_members(std::move(inputs))},
          {"outputs", JsonObject::from_members(std::move(outputs))},
      }));
    }
    return functions;
  }

  static JsonValue call_object(const CallBlock& call) {
    std::vector<JsonMember> arguments;
    arguments.reserve(call.arguments.size());
    for (const auto& [key, value] : call.arguments) arguments.push_back({key, value});
    return JsonObject::from_members({
        {"function", call.function_name},
        {"arguments", JsonObject::from_members(std::move(arguments))},
    });
  }

  // A result row: references and "@" parameters resolve to the record they name; rows get no
  // children of their own.
  JsonValue row_object(const ResultBlock& result, const Record& record) {
    std::vector<JsonMember> members;
    const std::size_t paired = std::min(result.output_schema.size(), record.size());
    spent_ += paired + 1;
    for (std::size_t i = 0; i < paired; ++i) {
      const FunctionParam& param = result.output_schema[i];
      const std::string& cell = record[i];
      std::string_view target;
      bool has_target = true;
      if (const auto* ref = std::get_if<Reference>(&param.param_type)) {
        target = ref->label;
      } else if (is_link_name(param.name)) {
        target = link_target(param.name);
      } else {
        has_target = false;
      }
      if (!has_target) {
        members.push_back({param.name, scalar_cell(param.param_type, cell)});
        continue;
      }
      std::string key = is_link_name(param.name) ? std::string(target) : param.name;
      const Record* found = first_with_first_cell(target, cell);
      members.push_back({std::move(key), found != nullptr ? record_to_object(target, *found) : JsonValue(cell)});
    }
    return JsonObject::from_members(std::move(members));
  }

  JsonValue result_object(const ResultBlock& result) {
    JsonArray rows;
    rows.reserve(result.records.size());
    for (const Record& record : result.records) rows.push_back(row_object(result, record));
    return JsonObject::from_members({
        {"data", std::move(rows)},
        {"status", std::string(result.status == ResultStatus::Error ? "ERROR" : "SUCCESS")},
        {"error", result.error_message ? JsonValue(*result.error_message) : JsonValue()},
    });
  }

  std::unordered_map<std::string_view, const SchemaBlock*> schemas_;  // the last schema per label
  std::unordered_map<std::string_view, LabelRecords> data_;
  std::unordered_map<std::string_view, std::vector<ChildLink>> children_;  // by parent label
  std::unordered_set<std::string_view> referenced_;                       // labels a Reference names
  std::unordered_set<std::string_view> has_link_field_;                   // labels with an "@" field
  std::vector<const FunctionDef*> functions_;
  const CallBlock* last_call_ = nullptr;
  const ResultBlock* last_result_ = nullptr;
  std::unordered_set<const Record*> building_;  // records under construction on the current path
  std::size_t budget_ = 0;
  std::size_t spent_ = 0;
};

}  // namespace

Expected<JsonValue, DocumentTooLarge> messages_to_document(const std::vector<AgentMessage>& messages) {
  return Exporter(messages).run();
}

}  // namespace tarnwick
