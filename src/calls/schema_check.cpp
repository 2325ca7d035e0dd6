// The compiled form of a tool's JSON schemas and the check of a value against it. Compiling uses
// a work list, not recursion, so a long chain of "$ref" cannot exhaust the stack; a check
// recurses over the value only, whose nesting the JSON reader and the export bound.
#include "calls/schema_check.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "calls/compiled_schema.hpp"
#include "json_text/json_writer.hpp"
#include "json_text/numbers.hpp"

namespace tarnwick {

namespace {

// Wrapper nodes ("$ref", one-alternative combinators) followed before a node counts as any.
constexpr std::size_t kMaxHops = 64;
// Values nested deeper than this are refused rather than walked.
constexpr std::size_t kMaxDepth = 256;
constexpr std::size_t kShownCharacters = 40;
constexpr std::size_t kShownNames = 20;

}  // namespace

using Node = CompiledSchema::Node;
using Bound = CompiledSchema::Bound;
// Spelled out: clang 14 crashes on "using enum" here.
constexpr auto kNull = CompiledSchema::kNull;
constexpr auto kBool = CompiledSchema::kBool;
constexpr auto kInteger = CompiledSchema::kInteger;
constexpr auto kNumber = CompiledSchema::kNumber;
constexpr auto kString = CompiledSchema::kString;
constexpr auto kArray = CompiledSchema::kArray;
constexpr auto kObject = CompiledSchema::kObject;
constexpr auto kAllTypes = CompiledSchema::kAllTypes;
constexpr std::uint32_t kNone = CompiledSchema::kNone;

// MARK: - Compiling

namespace {

std::uint8_t type_bits(std::string_view word) {
  struct Named {
    std::string_view word;
    std::uint8_t bits;
  };
  constexpr Named kWords[] = {
      {"integer", kInteger}, {"int", kInteger},  {"number", kNumber}, {"float", kNumber},  {"string", kString},
      {"str", kString},      {"boolean", kBool}, {"bool", kBool},     {"array", kArray},   {"list", kArray},
      {"tuple", kArray},     {"object", kObject}, {"dict", kObject},  {"null", kNull},     {"any", kAllTypes},
  };
  for (const Named& named : kWords) {
    if (named.word == word) return named.bits;
  }
  return kAllTypes;  // a word the checker does not know says nothing
}

std::optional<double> number_of(const OrderedJson* json) {
  if (json == nullptr || json->kind != OrderedJson::Kind::Number) return std::nullopt;
  const JsonValue value = json_number_from_literal(json->text);
  if (const auto* d = std::get_if<double>(&value.v)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&value.v)) return static_cast<double>(*i);
  if (const auto* u = std::get_if<std::uint64_t>(&value.v)) return static_cast<double>(*u);
  return std::nullopt;
}

void read_count(const OrderedJson* json, std::size_t& out) {
  const std::optional<double> n = number_of(json);
  if (!n || *n < 0 || std::floor(*n) != *n) return;
  out = *n >= 1e18 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(*n);
}

bool is_null_schema(const OrderedJson& schema) {
  if (!schema.is_object()) return false;
  const OrderedJson* type = schema.find("type");
  if (type != nullptr && type->is_string() && type->text == "null") return true;
  const OrderedJson* constant = schema.find("const");
  return constant != nullptr && constant->kind == OrderedJson::Kind::Null && schema.members.size() == 1;
}

}  // namespace

const OrderedJson* sole_alternative(const OrderedJson& alternatives, bool& nullable) {
  const OrderedJson* only = nullptr;
  std::size_t others = 0;
  for (const OrderedJson& alternative : alternatives.items) {
    if (is_null_schema(alternative)) {
      nullable = true;
    } else {
      only = &alternative;
      ++others;
    }
  }
  return others == 1 ? only : nullptr;
}

SchemaRefs::SchemaRefs(const OrderedJson* root) {
  if (root == nullptr) return;
  for (const auto& [key, index] : {std::pair{"$defs", &defs_}, std::pair{"definitions", &definitions_}}) {
    const OrderedJson* members = root->find(key);
    if (members == nullptr || !members->is_object()) continue;
    for (const auto& [name, value] : members->members) index->try_emplace(name, &value);
  }
}

const OrderedJson* SchemaRefs::follow(std::string_view ref, std::string& name) const {
  std::string_view rest;
  const std::unordered_map<std::string_view, const OrderedJson*>* index = nullptr;
  if (ref.starts_with("#/$defs/")) {
    rest = ref.substr(8);
    index = &defs_;
  } else if (ref.starts_with("#/definitions/")) {
    rest = ref.substr(14);
    index = &definitions_;
  }
  if (index == nullptr || rest.find('/') != std::string_view::npos) return nullptr;
  name.clear();
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '~' && i + 1 < rest.size() && (rest[i + 1] == '0' || rest[i + 1] == '1')) {
      name += rest[++i] == '0' ? '~' : '/';
    } else {
      name += rest[i];
    }
  }
  const auto found = index->find(name);
  return found == index->end() ? nullptr : found->second;
}

struct SchemaCompiler::State {
  explicit State(const OrderedJson* root) : refs(root) {}
  SchemaRefs refs;
  std::shared_ptr<CompiledSchema> schema = std::make_shared<CompiledSchema>();
  std::unordered_map<const OrderedJson*, std::uint32_t> index;
  std::vector<std::pair<const OrderedJson*, std::uint32_t>> work;

  std::uint32_t node_of(const OrderedJson& json) {
    const auto [it, added] = index.try_emplace(&json, static_cast<std::uint32_t>(schema->nodes.size()));
    if (added) {
      schema->nodes.emplace_back();
      work.emplace_back(&json, it->second);
    }
    return it->second;
  }

  void drain() {
    while (!work.empty()) {
      const auto [json, at] = work.back();
      work.pop_back();
      Node node = read(*json);
      schema->nodes[at] = std::move(node);
    }
  }

  // One schema object's keywords; children are only given their node numbers here.
  Node read(const OrderedJson& json) {
    Node node;
    if (json.kind == OrderedJson::Kind::Bool && !json.boolean) node.types = 0;  // false: no value fits
    if (!json.is_object()) return node;
    if (const OrderedJson* ref = json.find("$ref"); ref != nullptr && ref->is_string()) {
      std::string name;
      const OrderedJson* target = refs.follow(ref->text, name);
      if (target != nullptr) node.alias = node_of(*target);
      return node;
    }
    if (const OrderedJson* all = json.find("allOf"); all != nullptr && all->is_array() && all->items.size() == 1) {
      node.alias = node_of(all->items.front());
      return node;
    }
    for (const std::string_view key : {"anyOf", "oneOf"}) {
      const OrderedJson* alternatives = json.find(key);
      if (alternatives == nullptr || !alternatives->is_array()) continue;
      if (const OrderedJson* only = sole_alternative(*alternatives, node.nullable)) {
        node.alias = node_of(*only);
        return node;
      }
      node.nullable = false;  // several alternatives: not checked
    }
    if (const OrderedJson* type = json.find("type")) {
      if (type->is_string()) node.types = type_bits(type->text);
      if (type->is_array()) {
        node.types = 0;
        for (const OrderedJson& word : type->items) node.types |= word.is_string() ? type_bits(word.text) : std::uint8_t{kAllTypes};
      }
    }
    if (const OrderedJson* values = json.find("enum"); values != nullptr && values->is_array()) {
      node.has_values = true;
      for (const OrderedJson& value : values->items) node.values.push_back(to_json_value(value));
    } else if (const OrderedJson* constant = json.find("const")) {
      node.has_values = true;
      node.values.push_back(to_json_value(*constant));
    }
    read_bounds(json, node);
    read_count(json.find("minLength"), node.min_length);
    read_count(json.find("maxLength"), node.max_length);
    read_count(json.find("minItems"), node.min_items);
    read_count(json.find("maxItems"), node.max_items);
    if (const OrderedJson* properties = json.find("properties"); properties != nullptr && properties->is_object()) {
      for (const auto& [key, value] : properties->members) node.properties.emplace_back(key, node_of(value));
      std::sort(node.properties.begin(), node.properties.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    if (const OrderedJson* required = json.find("required"); required != nullptr && required->is_array()) {
      for (const OrderedJson& name : required->items) {
        if (name.is_string()) node.required.push_back(name.text);
      }
    }
    if (const OrderedJson* items = json.find("items"); items != nullptr && items->is_object()) {
      node.items = node_of(*items);
    }
    if (const OrderedJson* extra = json.find("additionalProperties")) {
      if (extra->kind == OrderedJson::Kind::Bool && !extra->boolean) node.extra = Node::Extra::Refused;
      if (extra->is_object()) {
        node.extra = Node::Extra::Checked;
        node.extra_node = node_of(*extra);
      }
    }
    return node;
  }

  static void read_bounds(const OrderedJson& json, Node& node) {
    const auto bound = [&](std::string_view key, bool exclusive) -> std::optional<Bound> {
      const OrderedJson* literal = json.find(key);
      const std::optional<double> value = number_of(literal);
      if (!value) return std::nullopt;
      return Bound{*value, literal->text, exclusive};
    };
    // An older draft says exclusiveMinimum: true beside minimum; later ones give the bound itself.
    const auto exclusive_flag = [&](std::string_view key) {
      const OrderedJson* flag = json.find(key);
      return flag != nullptr && flag->kind == OrderedJson::Kind::Bool && flag->boolean;
    };
    node.low = bound("minimum", exclusive_flag("exclusiveMinimum"));
    node.high = bound("maximum", exclusive_flag("exclusiveMaximum"));
    if (auto low = bound("exclusiveMinimum", true); low && (!node.low || low->value >= node.low->value)) node.low = low;
    if (auto high = bound("exclusiveMaximum", true); high && (!node.high || high->value <= node.high->value)) {
      node.high = high;
    }
  }
};

SchemaCompiler::SchemaCompiler(const OrderedJson* root) : state_(std::make_unique<State>(root)) {}
SchemaCompiler::~SchemaCompiler() = default;

ValueCheck SchemaCompiler::compile(const OrderedJson& schema) {
  const std::uint32_t node = state_->node_of(schema);
  state_->drain();
  return {state_->schema, node};
}

// MARK: - Checking

namespace {

bool is_plain_key(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

void append_key(std::string& path, std::string_view key) {
  path += '.';
  if (is_plain_key(key)) {
    path += key;
  } else {
    append_json_string(path, key.substr(0, kShownCharacters));
  }
}

std::size_t code_points(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::optional<double> as_double(const JsonValue& value) {
  if (const auto* d = std::get_if<double>(&value.v)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&value.v)) return static_cast<double>(*i);
  if (const auto* u = std::get_if<std::uint64_t>(&value.v)) return static_cast<double>(*u);
  return std::nullopt;
}

bool is_integer(const JsonValue& value) {
  if (std::holds_alternative<std::int64_t>(value.v) || std::holds_alternative<std::uint64_t>(value.v)) return true;
  const auto* d = std::get_if<double>(&value.v);
  return d != nullptr && std::isfinite(*d) && std::floor(*d) == *d;
}

// Equality as JSON Schema sees it: 1 and 1.0 are one number.
bool same_value(const JsonValue& a, const JsonValue& b) {
  const std::optional<double> x = as_double(a);
  const std::optional<double> y = as_double(b);
  if (x || y) {
    if (!x || !y) return false;
    if (a.v.index() == b.v.index()) return a == b;  // exact for large integers
    return *x == *y;
  }
  if (a.v.index() != b.v.index()) return false;
  if (const JsonArray* left = a.as_array()) {
    const JsonArray& right = *b.as_array();
    return left->size() == right.size() && std::equal(left->begin(), left->end(), right.begin(), same_value);
  }
  if (const JsonObject* left = a.as_object()) {
    const auto& l = left->members();
    const auto& r = b.as_object()->members();
    return l.size() == r.size() && std::equal(l.begin(), l.end(), r.begin(), [](const JsonMember& m, const JsonMember& n) {
             return m.key == n.key && same_value(m.value, n.value);
           });
  }
  return a == b;
}

std::string cut_text(std::string_view text) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (characters++ == kShownCharacters) return std::string(text.substr(0, i)) + "...";
  }
  return std::string(text);
}

class Walker {
 public:
  explicit Walker(const CompiledSchema& schema) : nodes_(schema.nodes) {}

  std::optional<Mismatch> run(std::uint32_t node, const JsonValue& value) {
    walk(node, value, 0);
    return std::move(mismatch_);
  }

 private:
  // The node a wrapper stands for; nullptr when the chain is too long (then anything fits).
  const Node* resolve(std::uint32_t index, bool& nullable) const {
    for (std::size_t hop = 0; hop < kMaxHops; ++hop) {
      const Node& node = nodes_[index];
      if (node.alias == kNone) return &node;
      nullable = nullable || node.nullable;
      index = node.alias;
    }
    return nullptr;
  }

  std::string describe(std::uint32_t index) const {
    bool nullable = false;
    const Node* node = resolve(index, nullable);
    return node == nullptr ? "a value" : describe(*node, nullable);
  }

  static std::string describe(const Node& node, bool nullable) {
    std::string what;
    if (node.has_values) {
      what = node.values.empty() ? "no value" : "one of ";
      for (std::size_t i = 0; i < node.values.size(); ++i) {
        if (i == kShownNames) {
          what += ", ...";
          break;
        }
        if (i > 0) what += ", ";
        const JsonValue& value = node.values[i];
        std::string text;
        if (const std::string* s = value.as_string()) {
          text = *s;
        } else {
          append_json(text, value);
        }
        what += cut_text(text);
      }
    } else {
      if ((node.types | kNull) == kAllTypes) return nullable ? "a value or null" : "a value";
      std::uint8_t types = node.types;
      if ((types & kNumber) != 0) types &= static_cast<std::uint8_t>(~kInteger);
      if (types == 0) return "no value";
      struct Named {
        std::uint8_t bit;
        std::string_view words;
      };
      constexpr Named kWords[] = {{kBool, "true or false"}, {kInteger, "an integer"}, {kNumber, "a number"},
                                  {kString, "a text"},      {kArray, "a JSON array"}, {kObject, "a JSON object"},
                                  {kNull, "null"}};
      for (const Named& named : kWords) {
        if ((types & named.bit) == 0) continue;
        if (!what.empty()) what += " or ";
        what += named.words;
      }
      if ((types & kNull) != 0) return what;
    }
    if (nullable) what += " or null";
    return what;
  }

  void fail(std::string expected, const JsonValue* found, bool unknown_key = false) {
    mismatch_ = Mismatch{path_, std::move(expected), found, unknown_key};
  }

  bool fits_type(const Node& node, const JsonValue& value) const {
    std::uint8_t bit = 0;
    switch (value.v.index()) {
      case 0: bit = kNull; break;
      case 1: bit = kBool; break;
      case 2:
      case 3: bit = kInteger; break;
      case 4: bit = is_integer(value) ? kInteger : kNumber; break;
      case 5: bit = kString; break;
      case 6: bit = kArray; break;
      default: bit = kObject; break;
    }
    if (bit == kInteger) return (node.types & (kInteger | kNumber)) != 0;
    return (node.types & bit) != 0;
  }

  bool walk(std::uint32_t index, const JsonValue& value, std::size_t depth) {
    bool nullable = false;
    const Node* found = resolve(index, nullable);
    if (found == nullptr || (nullable && std::holds_alternative<std::nullptr_t>(value.v))) return true;
    const Node& node = *found;
    if (depth > kMaxDepth) {
      fail("values nested at most " + std::to_string(kMaxDepth) + " deep", &value);
      return false;
    }
    if (!fits_type(node, value) ||
        (node.has_values && std::none_of(node.values.begin(), node.values.end(),
                                         [&](const JsonValue& v) { return same_value(v, value); }))) {
      fail(describe(node, nullable), &value);
      return false;
    }
    if (const std::optional<double> number = as_double(value)) return check_number(node, *number, value);
    if (const std::string* text = value.as_string()) return check_length(node, *text, value);
    if (const JsonArray* array = value.as_array()) return check_array(node, *array, value, depth);
    if (const JsonObject* object = value.as_object()) return check_object(node, *object, depth);
    return true;
  }

  bool check_number(const Node& node, double number, const JsonValue& value) {
    const std::string_view noun = (node.types & kNumber) == 0 ? "an integer " : "a number ";
    if (node.low && (node.low->exclusive ? !(number > node.low->value) : !(number >= node.low->value))) {
      fail(std::string(noun) + (node.low->exclusive ? "> " : ">= ") + node.low->text, &value);
      return false;
    }
    if (node.high && (node.high->exclusive ? !(number < node.high->value) : !(number <= node.high->value))) {
      fail(std::string(noun) + (node.high->exclusive ? "< " : "<= ") + node.high->text, &value);
      return false;
    }
    return true;
  }

  bool check_length(const Node& node, std::string_view text, const JsonValue& value) {
    const std::size_t length = code_points(text);
    if (length < node.min_length) {
      fail("a text of at least " + std::to_string(node.min_length) + " characters", &value);
      return false;
    }
    if (length > node.max_length) {
      fail("a text of at most " + std::to_string(node.max_length) + " characters", &value);
      return false;
    }
    return true;
  }

  bool check_array(const Node& node, const JsonArray& array, const JsonValue& value, std::size_t depth) {
    if (array.size() < node.min_items) {
      fail("a JSON array of at least " + std::to_string(node.min_items) + " items", &value);
      return false;
    }
    if (array.size() > node.max_items) {
      fail("a JSON array of at most " + std::to_string(node.max_items) + " items", &value);
      return false;
    }
    if (node.items == kNone) return true;
    const std::size_t at = path_.size();
    for (std::size_t i = 0; i < array.size(); ++i) {
      path_.append("[").append(std::to_string(i)).append("]");
      if (!walk(node.items, array[i], depth + 1)) return false;
      path_.resize(at);
    }
    return true;
  }

  const std::pair<std::string, std::uint32_t>* property(const Node& node, std::string_view key) const {
    const auto it = std::lower_bound(node.properties.begin(), node.properties.end(), key,
                                     [](const auto& p, std::string_view k) { return p.first < k; });
    return it != node.properties.end() && it->first == key ? &*it : nullptr;
  }

  bool check_object(const Node& node, const JsonObject& object, std::size_t depth) {
    const std::size_t at = path_.size();
    for (const std::string& name : node.required) {
      if (object.find(name) != nullptr) continue;
      append_key(path_, name);
      const auto* declared = property(node, name);
      fail((declared != nullptr ? describe(declared->second) : std::string("a value")) + " (required)", nullptr);
      return false;
    }
    for (const JsonMember& member : object.members()) {
      append_key(path_, member.key);
      std::uint32_t child = kNone;
      if (const auto* declared = property(node, member.key)) {
        child = declared->second;
      } else if (node.extra == Node::Extra::Checked) {
        child = node.extra_node;
      } else if (node.extra == Node::Extra::Refused) {
        std::string keys = "one of the keys (";
        for (std::size_t i = 0; i < node.properties.size(); ++i) {
          if (i == kShownNames) {
            keys += ", ...";
            break;
          }
          if (i > 0) keys += ", ";
          keys += node.properties[i].first;
        }
        fail(keys + (node.properties.empty() ? "none)" : ")"), &member.value, true);
        return false;
      }
      if (child != kNone && !walk(child, member.value, depth + 1)) return false;
      path_.resize(at);
    }
    return true;
  }

  const std::vector<Node>& nodes_;
  std::string path_;
  std::optional<Mismatch> mismatch_;
};

bool is_empty_cell(const JsonValue& value) {
  const std::string* text = value.as_string();
  return std::holds_alternative<std::nullptr_t>(value.v) || (text != nullptr && text->empty());
}

void keep_declared_at(const CompiledSchema& schema, std::uint32_t index, JsonValue& value, std::size_t depth) {
  for (std::size_t hop = 0; hop < kMaxHops && schema.nodes[index].alias != kNone; ++hop) index = schema.nodes[index].alias;
  const Node& node = schema.nodes[index];
  auto* object = std::get_if<JsonObject>(&value.v);
  if (object == nullptr || node.alias != kNone || node.properties.empty() || depth > kMaxDepth) return;
  std::vector<JsonMember> kept;
  for (JsonMember& member : object->take_members()) {
    const auto it = std::lower_bound(node.properties.begin(), node.properties.end(), member.key,
                                     [](const auto& p, const std::string& k) { return p.first < k; });
    if (it == node.properties.end() || it->first != member.key || is_empty_cell(member.value)) continue;
    kept.push_back(std::move(member));
    keep_declared_at(schema, it->second, kept.back().value, depth + 1);
  }
  value = JsonValue(JsonObject::from_sorted_members(std::move(kept)));
}

}  // namespace

std::optional<Mismatch> check_value(const ValueCheck& check, const JsonValue& value) {
  if (check.schema == nullptr) return std::nullopt;
  return Walker(*check.schema).run(check.node, value);
}

void keep_declared(const ValueCheck& check, JsonValue& value) {
  if (check.schema != nullptr) keep_declared_at(*check.schema, check.node, value, 0);
}

}  // namespace tarnwick
