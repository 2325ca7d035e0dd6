// JSON Schema definitions to the catalogue and back. A schema is walked once per place it is used,
// but an object reached through "$ref" becomes one Schema block made once per tool, so shared and
// recursive definitions cost their size once; recursion through "$ref" chains is bounded, and
// beyond the bound an object is offered as any.
#include "calls/json_schema.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/unicode.hpp"
#include "calls/compiled_schema.hpp"
#include "calls/schema_compile.hpp"
#include "calls/schema_refs.hpp"
#include "json_text/json_writer.hpp"
#include "parser/words.hpp"
#include "parser/writer.hpp"

namespace tarnwick {

namespace {

// MARK: - Names and texts

constexpr std::size_t kShownCharacters = 40;
// Fields of an array's object items named in its note.
constexpr std::size_t kShownFields = 20;
// Objects nested deeper than this (through properties, items or "$ref") are offered as any.
constexpr std::size_t kMaxNesting = 32;
// "$ref", "allOf", "anyOf" and "oneOf" wrappers followed around one schema before giving up.
constexpr std::size_t kMaxUnwrap = CompiledSchema::kMaxHops;

// Whether an input schema holds assertions beyond "type": "object", its "properties" and
// "required" (which the arguments' own checks cover) and a plain "additionalProperties".
bool says_more_than_properties(const OrderedJson& parameters) {
  for (const auto& [key, value] : parameters.members) {
    if (key == "properties" || key == "required" || key == "$defs" || key == "definitions") continue;
    if (key == "type" && value.is_string() && value.text == "object") continue;
    if (key == "additionalProperties" && value.kind == OrderedJson::Kind::Bool) continue;
    if (is_schema_assertion(key)) return true;
  }
  return false;
}

// A name as it appears in an error: a JSON string, cut after 40 bytes at a character boundary.
std::string shown(std::string_view name) {
  std::size_t end = std::min(name.size(), kShownCharacters);
  while (end < name.size() && end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  std::string out;
  append_json_string(out, end < name.size() ? std::string(name.substr(0, end)) + "..." : std::string(name));
  return out;
}

Error bad(std::string detail) { return Error(ErrorCode::BadDefinition, std::move(detail)); }

bool is_fold_space(char c) { return c == ' ' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// text with every run of spaces and control bytes (line breaks among them) as one space, trimmed.
void append_folded(std::string& out, std::string_view text) {
  bool pending_space = false;
  const std::size_t start = out.size();
  for (const char c : text) {
    if (is_fold_space(c)) {
      pending_space = out.size() > start;
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out += c;
  }
}

bool has_control_byte(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Why a parameter or field name cannot be written on an IN line or a Schema field line and
// called back by that name, or nullopt when it can.
std::optional<std::string_view> unwritable_param(std::string_view name) {
  if (name.empty()) return "is empty";
  if (has_control_byte(name)) return "holds a line break or another control character";
  if (trim_white_space(name).size() != name.size()) return "begins or ends with white space";
  if (name.find_first_of(":|") != std::string_view::npos) return "holds \":\" or \"|\"";
  if (name.starts_with('[') || name.starts_with(words::kInputs) || name.starts_with(words::kOutputs)) {
    return "begins with \"[\", \"IN[\" or \"OUT[\"";
  }
  return std::nullopt;
}

std::optional<std::string_view> unwritable_tool(std::string_view name) {
  if (name.empty()) return "is empty";
  if (has_control_byte(name)) return "holds a line break or another control character";
  if (trim_white_space(name).size() != name.size()) return "begins or ends with white space";
  if (name.starts_with('[') || name.ends_with(']')) return "begins with \"[\" or ends with \"]\"";
  if (words::opens_block("[" + std::string(name) + "]")) return "would open a block";
  return std::nullopt;
}

// A Schema label made of letters, digits and "_" only, so it reads back in a header and in a
// reference whatever the definition named it.
std::string label_base(std::string_view name) {
  std::string label;
  label.reserve(std::min<std::size_t>(name.size(), 64));
  for (const char c : name) {
    if (label.size() == 64) break;
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    label += plain ? c : '_';
  }
  return label.empty() ? std::string("Object") : label;
}

std::string_view string_or_empty(const OrderedJson* value) {
  return value != nullptr && value->is_string() ? std::string_view(value->text) : std::string_view();
}

// MARK: - Reading one schema

enum class Shape : std::uint8_t { Any, Int, Float, Str, Bool, Array, Object };

struct TypeWord {
  std::string_view word;
  Shape shape;
};

// JSON Schema's words and the dialects' (Python's names, "any").
constexpr TypeWord kTypeWords[] = {
    {"integer", Shape::Int}, {"int", Shape::Int},     {"number", Shape::Float}, {"float", Shape::Float},
    {"string", Shape::Str},  {"str", Shape::Str},     {"boolean", Shape::Bool}, {"bool", Shape::Bool},
    {"array", Shape::Array}, {"tuple", Shape::Array}, {"list", Shape::Array},   {"object", Shape::Object},
    {"dict", Shape::Object}, {"any", Shape::Any},
};

std::optional<Shape> shape_of_word(std::string_view word) {
  for (const TypeWord& entry : kTypeWords) {
    if (entry.word == word) return entry.shape;
  }
  return std::nullopt;
}

// A schema with its wrappers taken off: the node that says what the value is, whether null is
// allowed too, and the name under "$defs" it came from (for the Schema block's label).
struct Resolved {
  const OrderedJson* node = nullptr;  // nullptr: nothing to go on, so any
  bool nullable = false;
  std::string_view def_name;
};

// MARK: - Definitions to tools

class Converter {
 public:
  Expected<SchemaTools, Error> run(const OrderedJson& definitions) {
    if (definitions.is_array()) {
      for (std::size_t i = 0; i < definitions.items.size(); ++i) {
        if (auto error = add_tool(definitions.items[i])) {
          error->detail = "definition " + std::to_string(i + 1) + ": " + error->detail;
          return unexpected(std::move(*error));
        }
      }
    } else if (auto error = add_tool(definitions)) {
      return unexpected(std::move(*error));
    }
    return std::move(out_);
  }

 private:
  // What one schema is offered as.
  struct Mapped {
    DslType type = Any{};
    ArgType arg = arg_type_of(Any{});
    std::string hint;  // for the note: what the notation's type does not say
  };

  std::optional<Error> add_tool(const OrderedJson& given) {
    if (!given.is_object()) return bad("expected a JSON object");
    const OrderedJson* definition = &given;
    if (const OrderedJson* function = given.find("function"); function != nullptr && function->is_object() &&
                                                              given.find("name") == nullptr) {
      definition = function;
    }
    const OrderedJson* name = definition->find("name");
    if (name == nullptr || !name->is_string()) return bad("expected \"name\" to be a string");
    if (auto why = unwritable_tool(name->text)) return bad("the tool name " + shown(name->text) + " " + std::string(*why));
    if (!names_.insert(name->text).second) return bad("two tools are named " + shown(name->text));
    const OrderedJson* description = definition->find("description");
    if (description != nullptr && !description->is_string() && description->kind != OrderedJson::Kind::Null) {
      return bad(shown(name->text) + ": expected \"description\" to be a string");
    }
    const OrderedJson* parameters = nullptr;
    for (const std::string_view key : {"parameters", "input_schema", "inputSchema"}) {
      if ((parameters = definition->find(key)) != nullptr) break;
    }
    if (parameters != nullptr && parameters->kind == OrderedJson::Kind::Null) parameters = nullptr;
    if (parameters != nullptr && !parameters->is_object()) {
      return bad(shown(name->text) + ": expected the input schema to be a JSON object");
    }
    const OrderedJson* properties = parameters != nullptr ? parameters->find("properties") : nullptr;
    if (properties != nullptr && !properties->is_object()) {
      return bad(shown(name->text) + ": expected \"properties\" to be a JSON object");
    }
    std::unordered_set<std::string_view> required;
    if (const OrderedJson* list = parameters != nullptr ? parameters->find("required") : nullptr) {
      if (!list->is_array()) return bad(shown(name->text) + ": expected \"required\" to be an array of names");
      for (const OrderedJson& item : list->items) {
        if (!item.is_string()) return bad(shown(name->text) + ": expected \"required\" to be an array of names");
        required.insert(item.text);
      }
    }

    tool_ = name->text;
    refs_.emplace(parameters);
    SchemaCompiler compiler(parameters);
    def_labels_.clear();
    notes_.clear();

    SchemaTool tool;
    tool.function.name = name->text;
    tool.spec.name = name->text;
    if (properties != nullptr) {
      for (const auto& [key, schema] : properties->members) {
        if (auto why = unwritable_param(key)) {
          return bad(shown(name->text) + ": the input name " + shown(key) + " " + std::string(*why));
        }
      }
      for (const auto& [key, schema] : properties->members) {
        const bool is_required = required.contains(key);
        Mapped mapped = map(schema, tool_ + "_" + key, key, 0);
        mapped.arg.check = compiler.compile(schema);
        tool.function.inputs.push_back({key, mapped.type, is_required});
        tool.spec.params.push_back({key, std::move(mapped.arg), is_required});
      }
    }
    if (const OrderedJson* extra = parameters != nullptr ? parameters->find("additionalProperties") : nullptr) {
      tool.spec.takes_other_arguments = extra->is_object() || (extra->kind == OrderedJson::Kind::Bool && extra->boolean);
    }
    if (parameters != nullptr && says_more_than_properties(*parameters)) tool.spec.whole = compiler.compile(*parameters);
    tool.function.outputs = outputs(*definition, defs_text(parameters), tool.whole_result);
    tool.function.description = description_line(string_or_empty(description));

    tool.definition = "{\"name\":";
    append_json_string(tool.definition, name->text);
    tool.definition += ",\"description\":";
    append_json_string(tool.definition, string_or_empty(description));
    tool.definition += ",\"parameters\":";
    if (parameters != nullptr) {
      append_ordered_json(tool.definition, *parameters);
    } else {
      tool.definition += R"({"type":"object","properties":{}})";
    }
    tool.definition += '}';
    out_.tools.push_back(std::move(tool));
    return std::nullopt;
  }

  // The tool's description, then the notes of its parameters.
  std::string description_line(std::string_view description) const {
    std::string line;
    append_folded(line, description);
    if (notes_.empty()) return line;
    if (!line.empty()) line += line.ends_with('.') || line.ends_with('!') || line.ends_with('?') ? " " : ". ";
    for (std::size_t i = 0; i < notes_.size(); ++i) {
      if (i > 0) line += "; ";
      line += notes_[i];
    }
    return line;
  }

  // The definitions a schema's "$ref"s point into, as text; empty when it has none.
  static std::string defs_text(const OrderedJson* schema) {
    std::string text;
    for (const std::string_view key : {"$defs", "definitions"}) {
      const OrderedJson* defs = schema != nullptr && schema->is_object() ? schema->find(key) : nullptr;
      if (defs != nullptr) append_ordered_json(text.append(key), *defs);
    }
    return text;
  }

  std::vector<FunctionParam> outputs(const OrderedJson& definition, const std::string& input_defs,
                                     bool& whole_result) {
    const OrderedJson* schema = definition.find("outputSchema");
    if (schema == nullptr) schema = definition.find("output_schema");
    std::vector<FunctionParam> result{{"result", Any{}, false}};
    // Its "$ref"s point into its own "$defs": the inputs' Schema blocks serve it only when those
    // are the same definitions.
    refs_.emplace(schema);
    if (input_defs.empty() || defs_text(schema) != input_defs) def_labels_.clear();
    const Resolved resolved = schema != nullptr ? resolve(*schema) : Resolved{};
    const OrderedJson* properties = resolved.node != nullptr ? resolved.node->find("properties") : nullptr;
    if (properties == nullptr || !properties->is_object() || properties->members.empty()) return result;
    for (const auto& [key, value] : properties->members) {
      if (unwritable_param(key)) return result;
    }
    std::unordered_set<std::string_view> required;
    if (const OrderedJson* list = resolved.node->find("required"); list != nullptr && list->is_array()) {
      for (const OrderedJson& item : list->items) {
        if (item.is_string()) required.insert(item.text);
      }
    }
    whole_result = false;
    std::vector<FunctionParam> outputs;
    const std::size_t notes_before = notes_.size();
    for (const auto& [key, value] : properties->members) {
      outputs.push_back({key, map(value, tool_ + "_" + key, {}, 1).type, required.contains(key)});
    }
    notes_.resize(notes_before);  // the description speaks of inputs only
    return outputs;
  }

  Resolved resolve(const OrderedJson& schema) const {
    Resolved resolved{&schema, false, {}};
    std::string name;
    for (std::size_t step = 0; step < kMaxUnwrap; ++step) {
      const OrderedJson* node = resolved.node;
      if (!node->is_object()) return {nullptr, resolved.nullable, {}};
      if (const OrderedJson* ref = node->find("$ref"); ref != nullptr && ref->is_string()) {
        const OrderedJson* target = refs_ ? refs_->follow(ref->text, name) : nullptr;
        if (target == nullptr) return {nullptr, resolved.nullable, {}};
        resolved.node = target;
        resolved.def_name = def_key(name);
        continue;
      }
      const OrderedJson* all_of = node->find("allOf");
      if (all_of != nullptr && all_of->is_array() && all_of->items.size() == 1) {
        resolved.node = &all_of->items.front();
        continue;
      }
      const OrderedJson* any_of = node->find("anyOf");
      if (any_of == nullptr || !any_of->is_array()) any_of = node->find("oneOf");
      if (any_of != nullptr && any_of->is_array()) {
        const OrderedJson* only = sole_alternative(*any_of, resolved.nullable);
        if (only == nullptr) return {nullptr, resolved.nullable, {}};
        resolved.node = only;
        continue;
      }
      return resolved;
    }
    return {nullptr, resolved.nullable, {}};
  }

  // The def names met, kept for the views Resolved holds.
  std::string_view def_key(const std::string& name) const { return *def_names_.insert(name).first; }

  // The shape a resolved schema says, with null allowed or not.
  static Shape shape_of(const OrderedJson& node, bool& nullable) {
    if (const OrderedJson* type = node.find("type")) {
      if (type->is_string()) {
        if (type->text == "null") nullable = true;
        return shape_of_word(type->text).value_or(Shape::Any);
      }
      if (type->is_array()) {
        std::optional<Shape> only;
        std::size_t others = 0;
        for (const OrderedJson& word : type->items) {
          if (word.is_string() && word.text == "null") {
            nullable = true;
          } else {
            ++others;
            if (word.is_string()) only = shape_of_word(word.text);
          }
        }
        return others == 1 && only ? *only : Shape::Any;
      }
      return Shape::Any;
    }
    if (node.find("properties") != nullptr) return Shape::Object;
    if (node.find("items") != nullptr || node.find("prefixItems") != nullptr) return Shape::Array;
    const OrderedJson* values = node.find("enum");
    if (values != nullptr && values->is_array() && !values->items.empty()) {
      const auto all = [&](OrderedJson::Kind kind) {
        return std::all_of(values->items.begin(), values->items.end(), [&](const OrderedJson& v) { return v.kind == kind; });
      };
      if (all(OrderedJson::Kind::String)) return Shape::Str;
      if (all(OrderedJson::Kind::Bool)) return Shape::Bool;
    }
    return Shape::Any;
  }

  static std::string choice_text(const OrderedJson& value) {
    if (value.is_string()) return value.text;
    std::string text;
    append_ordered_json(text, value);
    return text;
  }

  // schema offered as a parameter (or a field, an output). label: the Schema block's label if it
  // is an inline object with properties. path: the name its note is written under, empty for
  // none.
  Mapped map(const OrderedJson& schema, const std::string& label, const std::string& path, std::size_t depth) {
    Mapped mapped;
    const Resolved resolved = resolve(schema);
    mapped.arg.nullable = resolved.nullable;
    Shape shape = Shape::Any;
    if (resolved.node != nullptr) shape = shape_of(*resolved.node, mapped.arg.nullable);

    // The enum (or const), read from the first node of the chain that has one.
    const OrderedJson* values = nullptr;
    for (const OrderedJson* node : {&schema, resolved.node}) {
      if (node == nullptr || !node->is_object() || values != nullptr) continue;
      if (const OrderedJson* e = node->find("enum"); e != nullptr && e->is_array() && !e->items.empty()) values = e;
      if (const OrderedJson* c = node->find("const"); values == nullptr && c != nullptr) values = c;
    }
    if (values != nullptr) {
      std::vector<Choice> choices;
      const auto add = [&](const OrderedJson& value) { choices.push_back({choice_text(value), to_json_value(value)}); };
      if (values->is_array()) {
        for (const OrderedJson& value : values->items) add(value);
      } else {
        add(*values);
      }
      set_choices(mapped.arg, std::move(choices));
    }

    std::size_t note_index = notes_.size();
    if (!path.empty()) notes_.emplace_back();  // filled below, before the notes of nested fields
    switch (shape) {
      case Shape::Int: mapped.type = Int{}; mapped.arg.kind = ArgKind::Int; break;
      case Shape::Float: mapped.type = Float{}; mapped.arg.kind = ArgKind::Float; break;
      case Shape::Str: mapped.type = Str{}; mapped.arg.kind = ArgKind::Str; break;
      case Shape::Bool: mapped.arg.kind = ArgKind::Bool; mapped.hint = "bool"; break;
      case Shape::Array:
        mapped.arg.kind = ArgKind::Array;
        mapped.hint = "array" + item_hint(*resolved.node, path);
        break;
      case Shape::Object:
        mapped.arg.kind = ArgKind::Object;
        mapped.hint = "object";
        if (auto reference = record(*resolved.node, resolved.def_name, label, path, depth)) {
          mapped.type = *reference;
          mapped.arg.kind = ArgKind::Record;
          mapped.arg.label = reference->label;
          mapped.hint.clear();
        }
        break;
      case Shape::Any: break;
    }
    if (!mapped.arg.choices.empty()) mapped.hint.clear();  // the values say it
    if (!path.empty()) {
      std::string note = note_for(path, mapped, schema, resolved.node);
      if (note.empty()) {
        notes_.erase(notes_.begin() + static_cast<std::ptrdiff_t>(note_index));
      } else {
        notes_[note_index] = std::move(note);
      }
    }
    return mapped;
  }

  // " of T" for arrays whose items have one plain shape; for objects, their fields too, and a note
  // (under path) for each field that has a description, so a model need not guess them.
  std::string item_hint(const OrderedJson& node, const std::string& path) {
    const OrderedJson* items = node.find("items");
    if (items == nullptr || !items->is_object()) return {};
    const Resolved resolved = resolve(*items);
    if (resolved.node == nullptr) return {};
    bool nullable = false;
    const Shape shape = shape_of(*resolved.node, nullable);
    if (shape == Shape::Object) return " of objects" + item_fields(*resolved.node, path);
    if (shape == Shape::Array) return " of arrays";
    const std::string_view word = shape_word(shape);
    return word == "any" ? std::string() : " of " + std::string(word);
  }

  static std::string_view shape_word(Shape shape) {
    switch (shape) {
      case Shape::Int: return "int";
      case Shape::Float: return "float";
      case Shape::Str: return "str";
      case Shape::Bool: return "bool";
      case Shape::Array: return "array";
      case Shape::Object: return "object";
      case Shape::Any: return "any";
    }
    return "any";
  }

  // " {name:type*, ...}" in the IN line's form, or "" for an object without properties.
  std::string item_fields(const OrderedJson& object, const std::string& path) {
    const OrderedJson* properties = object.find("properties");
    if (properties == nullptr || !properties->is_object() || properties->members.empty()) return {};
    std::unordered_set<std::string_view> required;
    if (const OrderedJson* list = object.find("required"); list != nullptr && list->is_array()) {
      for (const OrderedJson& item : list->items) {
        if (item.is_string()) required.insert(item.text);
      }
    }
    std::string fields = " {";
    std::size_t shown = 0;
    for (const auto& [key, value] : properties->members) {
      if (shown == kShownFields) {
        fields += ", ...";
        break;
      }
      if (shown++ != 0) fields += ", ";
      append_folded(fields, key);
      const Resolved resolved = resolve(value);
      bool nullable = false;
      fields.append(":").append(shape_word(resolved.node != nullptr ? shape_of(*resolved.node, nullable) : Shape::Any));
      if (required.contains(key)) fields += '*';
      std::string_view description = string_or_empty(value.is_object() ? value.find("description") : nullptr);
      if (description.empty() && resolved.node != nullptr) description = string_or_empty(resolved.node->find("description"));
      if (!path.empty() && !description.empty()) {
        std::string note = path + "[].";
        append_folded(note, key);
        note += ": ";
        append_folded(note, description);
        notes_.push_back(std::move(note));
      }
    }
    return fields + "}";
  }

  // NAME [hint] [A/B/C] [=DEFAULT][: DESCRIPTION], or "" when only the name would stand.
  static std::string note_for(const std::string& path, const Mapped& mapped, const OrderedJson& schema,
                              const OrderedJson* resolved) {
    std::string_view description;
    const OrderedJson* fallback = nullptr;
    for (const OrderedJson* node : {&schema, resolved}) {
      if (node == nullptr || !node->is_object()) continue;
      if (description.empty()) description = string_or_empty(node->find("description"));
      if (fallback == nullptr) fallback = node->find("default");
    }
    std::string note;
    if (!mapped.hint.empty()) note.append(" ").append(mapped.hint);
    if (!mapped.arg.choices.empty()) {
      const bool slash_free = std::none_of(mapped.arg.choices.begin(), mapped.arg.choices.end(),
                                           [](const Choice& c) { return c.text.find('/') != std::string::npos; });
      note += ' ';
      for (std::size_t i = 0; i < mapped.arg.choices.size(); ++i) {
        if (i > 0) note += slash_free ? '/' : '|';
        append_folded(note, mapped.arg.choices[i].text);
      }
    }
    // A null default says no more than leaving the parameter out does.
    if (fallback != nullptr && fallback->kind != OrderedJson::Kind::Null) {
      note += " =";
      if (fallback->is_string() && !fallback->text.empty()) {
        append_folded(note, fallback->text);
      } else {
        std::string text;
        append_ordered_json(text, *fallback);
        append_folded(note, text);
      }
    }
    std::string folded;
    append_folded(folded, description);
    if (!folded.empty()) note.append(": ").append(folded);
    if (note.empty()) return note;
    return path + note;
  }

  // A reference to the Schema block of an object with properties, or nullopt to offer it as any:
  // too deep, no properties, or field names the notation cannot carry.
  std::optional<Reference> record(const OrderedJson& node, std::string_view def_name, const std::string& inline_label,
                                  const std::string& path, std::size_t depth) {
    const OrderedJson* properties = node.find("properties");
    if (depth >= kMaxNesting || properties == nullptr || !properties->is_object() || properties->members.empty()) {
      return std::nullopt;
    }
    for (const auto& [key, value] : properties->members) {
      if (key == "ID" || unwritable_param(key)) return std::nullopt;
    }
    if (!def_name.empty()) {
      if (const auto known = def_labels_.find(def_name); known != def_labels_.end()) return Reference{known->second, "ID"};
    }
    // A "$defs" object is named after its key, and an identical one of an earlier tool is shared.
    std::string text;
    if (!def_name.empty()) {
      append_ordered_json(text, node);
      if (!refers_only_to_itself(text, def_name)) text.clear();  // its references are this tool's own
      const std::string base = label_base(def_name);
      if (const auto same = def_texts_.find(base); !text.empty() && same != def_texts_.end() && same->second == text) {
        def_labels_.emplace(def_name, base);
        return Reference{base, "ID"};
      }
    }
    const std::string label = reserve_label(def_name.empty() ? inline_label : std::string(def_name));
    if (!def_name.empty()) {
      def_labels_.emplace(def_name, label);
      if (!text.empty() && label == label_base(def_name)) def_texts_.emplace(label, std::move(text));
    }

    SchemaBlock block;
    block.label = label;
    block.fields.push_back({"ID", Int{}});
    for (const auto& [key, value] : properties->members) {
      const std::string nested_path = path.empty() ? std::string() : path + "." + key;
      block.fields.push_back({key, map(value, label + "_" + key, nested_path, depth + 1).type});
    }
    out_.schemas.push_back(std::move(block));
    return Reference{label, "ID"};
  }

  // Whether every "$ref" of a definition's JSON text names the definition itself (a recursive
  // model): it then means the same in any tool that holds the same text under the same name.
  static bool refers_only_to_itself(std::string_view text, std::string_view def_name) {
    constexpr std::string_view kRef = "\"$ref\":";
    for (std::size_t at = text.find(kRef); at != std::string_view::npos; at = text.find(kRef, at + 1)) {
      const std::string_view target = text.substr(at + kRef.size());
      bool own = false;
      for (const std::string_view prefix : {"\"#/$defs/", "\"#/definitions/"}) {
        own = own || (target.starts_with(prefix) && target.substr(prefix.size()).starts_with(def_name) &&
                      target.substr(prefix.size() + def_name.size()).starts_with('"'));
      }
      if (!own) return false;
    }
    return true;
  }

  // base made into a label no Schema block has yet.
  std::string reserve_label(const std::string& name) {
    const std::string base = label_base(name);
    if (labels_.insert(base).second) return base;
    std::size_t& next = next_suffix_[base];
    if (next == 0) next = 2;
    while (true) {
      std::string label = base + std::to_string(next++);
      if (labels_.insert(label).second) return label;
    }
  }

  SchemaTools out_;
  std::unordered_set<std::string> names_;   // tool names so far
  std::unordered_set<std::string> labels_;  // Schema labels so far
  std::unordered_map<std::string, std::size_t> next_suffix_;
  std::unordered_map<std::string, std::string> def_texts_;  // label -> the JSON of the "$defs" entry it came from
  // Per tool.
  std::string tool_;
  std::optional<SchemaRefs> refs_;  // of the schema being read, where its "$ref"s point
  std::unordered_map<std::string_view, std::string> def_labels_;  // keys held by def_names_
  mutable std::unordered_set<std::string> def_names_;
  std::vector<std::string> notes_;
};

// MARK: - Messages to definitions

class DefinitionWriter {
 public:
  DefinitionWriter(const std::vector<AgentMessage>& messages, std::size_t input_size)
      : budget_(std::max<std::size_t>(std::size_t{1} << 16, 32 * input_size)) {
    for (const AgentMessage& message : messages) {
      if (const auto* schema = std::get_if<SchemaBlock>(&message)) schemas_.try_emplace(schema->label, schema);
    }
  }

  Expected<std::string, Error> write(const std::vector<AgentMessage>& messages) {
    out_ += '[';
    bool first = true;
    for (const AgentMessage& message : messages) {
      const auto* functions = std::get_if<FunctionsBlock>(&message);
      if (functions == nullptr) continue;
      for (const FunctionDef& function : functions->functions) {
        if (!first) out_ += ',';
        first = false;
        if (!write_function(function)) {
          return unexpected(Error(ErrorCode::DocumentTooLarge, "references nest into more schema values than the bound"));
        }
      }
    }
    out_ += ']';
    return std::move(out_);
  }

 private:
  bool write_function(const FunctionDef& function) {
    out_ += "{\"name\":";
    append_json_string(out_, function.name);
    out_ += ",\"description\":";
    append_json_string(out_, function.description);
    out_ += R"(,"parameters":{"type":"object","properties":{)";
    for (std::size_t i = 0; i < function.inputs.size(); ++i) {
      if (i > 0) out_ += ',';
      append_json_string(out_, function.inputs[i].name);
      out_ += ':';
      if (!write_type(function.inputs[i].param_type)) return false;
    }
    out_ += R"(},"required":[)";
    bool first = true;
    for (const FunctionParam& input : function.inputs) {
      if (!input.required) continue;
      if (!first) out_ += ',';
      first = false;
      append_json_string(out_, input.name);
    }
    out_ += "]}}";
    return true;
  }

  bool write_type(const DslType& type) {
    if (written_++ == budget_) return false;
    if (std::holds_alternative<Int>(type)) {
      out_ += R"({"type":"integer"})";
    } else if (std::holds_alternative<Float>(type)) {
      out_ += R"({"type":"number"})";
    } else if (std::holds_alternative<Str>(type)) {
      out_ += R"({"type":"string"})";
    } else if (const auto* reference = std::get_if<Reference>(&type)) {
      return write_object(*reference);
    } else {
      out_ += "{}";
    }
    return true;
  }

  // The fields of the referenced schema but the identifier, as an object; a schema already open
  // further up, or one that is missing, is a plain object.
  bool write_object(const Reference& reference) {
    const auto found = schemas_.find(reference.label);
    if (found == schemas_.end() || std::find(open_.begin(), open_.end(), found->second) != open_.end()) {
      out_ += R"({"type":"object"})";
      return true;
    }
    open_.push_back(found->second);
    out_ += R"({"type":"object","properties":{)";
    bool first = true;
    for (const SchemaField& field : found->second->fields) {
      if (field.name == reference.field) continue;
      if (!first) out_ += ',';
      first = false;
      append_json_string(out_, field.name);
      out_ += ':';
      if (!write_type(field.field_type)) return false;
    }
    out_ += "}}";
    open_.pop_back();
    return true;
  }

  std::unordered_map<std::string_view, const SchemaBlock*> schemas_;
  std::vector<const SchemaBlock*> open_;  // references being written, outermost first
  std::size_t budget_;
  std::size_t written_ = 0;
  std::string out_;
};

}  // namespace

Expected<SchemaTools, Error> tools_from_definitions(const OrderedJson& definitions) {
  return Converter().run(definitions);
}

Expected<std::string, Error> schema_tools_text(const SchemaTools& tools) {
  std::string text;
  for (const SchemaBlock& schema : tools.schemas) {
    if (auto refused = append_message(text, schema)) return unexpected(std::move(*refused));
    text += '\n';
  }
  FunctionsBlock functions;
  functions.functions.reserve(tools.tools.size());
  for (const SchemaTool& tool : tools.tools) functions.functions.push_back(tool.function);
  if (auto refused = append_message(text, functions)) return unexpected(std::move(*refused));
  return text;
}

Catalogue schema_tools_catalogue(SchemaTools tools) {
  Catalogue catalogue;
  catalogue.schemas = std::move(tools.schemas);
  catalogue.tools.reserve(tools.tools.size());
  for (SchemaTool& tool : tools.tools) catalogue.tools.push_back(std::move(tool.spec));
  return catalogue;
}

Expected<std::string, Error> definitions_from_messages(const std::vector<AgentMessage>& messages,
                                                       std::size_t input_size) {
  return DefinitionWriter(messages, input_size).write(messages);
}

}  // namespace tarnwick
