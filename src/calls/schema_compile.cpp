// Compiling a tool's JSON schemas into the graph the check walks: every validation keyword of the
// drafts from 4 to 2020-12, read once. A keyword the check cannot honour (a "$ref" to another
// document, a pattern a linear engine cannot run) makes its schema refuse the values it governs,
// naming the keyword: a tool is never handed a value its own schema forbids. Compiling uses a work
// list, not recursion, so a long chain of "$ref" cannot exhaust the stack.
#include "calls/schema_compile.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "calls/compiled_schema.hpp"
#include "calls/schema_refs.hpp"
#include "json_text/json_writer.hpp"
#include "json_text/numbers.hpp"

namespace tarnwick {

using Node = CompiledSchema::Node;
using Bound = CompiledSchema::Bound;
constexpr std::uint32_t kNone = CompiledSchema::kNone;
// An enum longer than this is looked up by its values' canonical texts rather than scanned.
constexpr std::size_t kScannedValues = 16;

namespace {

// Matching is exact and case-sensitive: "str" and "string" give the same bit, while "String" falls
// through to every type. An unknown word therefore loosens the schema rather than refusing its
// values.
std::uint8_t type_bits(std::string_view word) {
  using S = CompiledSchema;
  struct Named {
    std::string_view word;
    std::uint8_t bits;
  };
  // JSON Schema's words, then those of the dialects tools are described in.
  constexpr Named kWords[] = {
      {"integer", S::kInteger}, {"number", S::kNumber}, {"string", S::kString}, {"boolean", S::kBool},
      {"array", S::kArray},     {"object", S::kObject}, {"null", S::kNull},     {"int", S::kInteger},
      {"float", S::kNumber},    {"str", S::kString},    {"bool", S::kBool},     {"list", S::kArray},
      {"tuple", S::kArray},     {"dict", S::kObject},   {"any", S::kAllTypes},
  };
  for (const Named& named : kWords) {
    if (named.word == word) return named.bits;
  }
  return S::kAllTypes;  // a word no draft knows says nothing
}

// Yields nothing for an absent keyword, a non-number and a number too large to hold alike, so
// callers treat all three as if the keyword were not there: "minimum": "5" sets no bound.
std::optional<JsonValue> number_of(const OrderedJson* json) {
  if (json == nullptr || json->kind != OrderedJson::Kind::Number) return std::nullopt;
  JsonValue value = json_number_exact(json->text);
  if (std::holds_alternative<std::nullptr_t>(value.v)) return std::nullopt;  // beyond a double
  return value;
}

// Expects a value from number_of: any alternative other than the four numeric ones makes std::get
// throw. Wide integers are rounded (2^53 + 1 becomes 2^53), which is enough for the sign and
// wholeness tests here; bounds go through compare_numbers on the exact values instead.
double to_double(const JsonValue& number) {
  if (const auto* d = std::get_if<double>(&number.v)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&number.v)) return static_cast<double>(*i);
  if (const auto* big = std::get_if<BigInteger>(&number.v)) {
    double x = 0;
    std::from_chars(big->digits.data(), big->digits.data() + big->digits.size(), x);
    return x;
  }
  return static_cast<double>(std::get<std::uint64_t>(number.v));
}

// Writes to out only for a whole number of zero or more, so the node's default stands otherwise.
// 2.0 counts as 2; -1 and 2.5 are ignored.
void read_count(const OrderedJson* json, std::size_t& out) {
  const std::optional<JsonValue> n = number_of(json);
  if (!n) return;
  const double value = to_double(*n);
  if (value < 0 || std::floor(value) != value) return;
  // Casting a double beyond the range of size_t is undefined behaviour, so counts from 1e18 up
  // become the largest size_t: a maxLength of 1e30 then limits nothing in practice.
  out = value >= 1e18 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(value);
}


}  // namespace

// Decides which members may be overlooked when a schema is taken for a mere wrapper or for one
// that allows everything. A keyword that read handles must be listed here too: if it were not, a
// "$ref" beside it would count as the sole assertion, and read would return before reaching the
// keyword.
bool is_schema_assertion(std::string_view key) {
  constexpr std::string_view kKeywords[] = {
      "$ref", "$dynamicRef", "$recursiveRef", "type", "enum", "const", "multipleOf", "maximum", "minimum",
      "exclusiveMaximum", "exclusiveMinimum", "maxLength", "minLength", "pattern", "items", "prefixItems",
      "additionalItems", "contains", "minContains", "maxContains", "maxItems", "minItems", "uniqueItems",
      "properties", "patternProperties", "additionalProperties", "propertyNames", "required", "dependencies",
      "dependentRequired", "dependentSchemas", "maxProperties", "minProperties", "allOf", "anyOf", "oneOf",
      "not", "if", "then", "else", "unevaluatedItems", "unevaluatedProperties"};
  return std::find(std::begin(kKeywords), std::end(kKeywords), key) != std::end(kKeywords);
}

namespace {

// The one member of a schema object that asserts something, or nullptr when it has none or several.
const OrderedJson::Member* sole_assertion(const OrderedJson& schema) {
  if (!schema.is_object()) return nullptr;
  const OrderedJson::Member* only = nullptr;
  for (const OrderedJson::Member& member : schema.members) {
    if (!is_schema_assertion(member.first)) continue;
    // A second assertion means the schema is no simple wrapper: {"$ref": ..., "minLength": 3} must
    // be read in full, while {"$ref": ..., "description": ...} still has one assertion.
    if (only != nullptr) return nullptr;
    only = &member;
  }
  return only;
}

// A schema that takes null and nothing else, and says nothing more.
bool is_null_schema(const OrderedJson& schema) {
  // Recognises {"type": "null"} and {"const": null}, with annotations or without. Other spellings,
  // such as {"type": ["null"]} or {"enum": [null]}, count as ordinary alternatives, and an "anyOf"
  // holding one beside another schema is then read in full.
  const OrderedJson::Member* only = sole_assertion(schema);
  if (only == nullptr) return false;
  const OrderedJson& value = only->second;
  if (only->first == "type") return value.is_string() && value.text == "null";
  return only->first == "const" && value.kind == OrderedJson::Kind::Null;
}

// True for the literal true, for {} and for an object holding annotations only.
bool is_true_schema(const OrderedJson& schema) {
  if (schema.kind == OrderedJson::Kind::Bool) return schema.boolean;
  return schema.is_object() && std::none_of(schema.members.begin(), schema.members.end(),
                                            [](const OrderedJson::Member& m) { return is_schema_assertion(m.first); });
}

std::string quoted(std::string_view text) {
  std::string out;
  append_json_string(out, text.substr(0, 60));
  return out;
}

}  // namespace

// Sets nullable but never clears it, so the caller must start it at false and use it only when a
// schema is returned. [string, null] gives the string schema with nullable true; [string, integer,
// null] gives nullptr although nullable was set; a list of nulls alone gives nullptr too. The
// result points into alternatives.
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

// Lives as long as the compiler and is shared by its compile calls, so schemas reached twice share
// one node. Nodes are keyed by the address of their JSON, which must therefore stay alive and in
// place while the compiler is in use: a different schema at a reused address would be given the
// old node.
struct SchemaCompiler::State {
  explicit State(const OrderedJson* root) : refs(root) {}
  SchemaRefs refs;
  std::shared_ptr<CompiledSchema> schema = std::make_shared<CompiledSchema>();
  std::unordered_map<const OrderedJson*, std::uint32_t> index;
  std::unordered_map<std::string, std::uint32_t> pattern_index;
  // Nodes that have a number but whose keywords are still to be read.
  std::vector<std::pair<const OrderedJson*, std::uint32_t>> work;

  // Hands out the number before the schema is read, which is what ends cycles. If the root is node
  // 0 and its property "child" is a "$ref" back to the root, "child" becomes node 1 with alias 0,
  // and the root, already in the index, is not queued again.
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
      // The entry is copied out before the pop, because read pushes new entries onto the same
      // vector.
      const auto [json, at] = work.back();
      work.pop_back();
      // Reading appends to schema->nodes and may reallocate it, so the result is built in a local
      // Node and stored by number afterwards; no reference into nodes may be held across this
      // call.
      Node node = read(*json);
      schema->nodes[at] = std::move(node);
    }
  }

  // Keeps the first reason but gathers the types of all of them. An unusable "pattern" followed by
  // an "unevaluatedItems" that restricts something refuses both strings and arrays, with a message
  // that names the pattern.
  static void refuse(Node& node, std::string why, std::uint8_t types) {
    if (node.refused.empty()) node.refused = std::move(why);
    node.refused_types |= types;
  }

  // The pattern's index, or kNone after refusing the values of `types` when it cannot run.
  std::uint32_t pattern_of(const std::string& source, Node& node, std::string_view keyword, std::uint8_t types) {
    // Only patterns that compiled are remembered. One that failed is tried again wherever it
    // appears, so that each node using it records its own refusal, with its own keyword and types.
    if (const auto known = pattern_index.find(source); known != pattern_index.end()) return known->second;
    auto regex = LinearRegex::compile(source);
    if (!regex) {
      refuse(node, "the schema's \"" + std::string(keyword) + "\" " + quoted(source) + " cannot be checked (" +
                       regex.error() + ")",
             types);
      return kNone;
    }
    const auto at = static_cast<std::uint32_t>(schema->patterns.size());
    schema->patterns.push_back({source, std::move(*regex)});
    pattern_index.emplace(source, at);
    return at;
  }

  // The node a schema stands for when it is only a wrapper: one "$ref", one "allOf" of one, or an
  // "anyOf" of one schema and null.
  bool read_wrapper(const OrderedJson& json, Node& node) {
    // The node is changed only just before returning true, so after false read can go on filling
    // the same node.
    const OrderedJson::Member* only = sole_assertion(json);
    if (only == nullptr) return false;
    const OrderedJson& value = only->second;
    if (only->first == "$ref" && value.is_string()) {
      std::string name;
      const OrderedJson* target = refs.follow(value.text, name, &json);
      // Not refused here: read_references meets the same "$ref" again during the full read and
      // records the refusal.
      if (target == nullptr) return false;
      node.alias = node_of(*target);
      return true;
    }
    if (only->first == "allOf" && value.is_array() && value.items.size() == 1) {
      node.alias = node_of(value.items.front());
      return true;
    }
    // "oneOf" must not be collapsed this way: if its other schema also took null, null would match
    // two alternatives and fail, whereas "anyOf" accepts it.
    if (only->first == "anyOf" && value.is_array()) {
      bool nullable = false;
      if (const OrderedJson* alternative = sole_alternative(value, nullable)) {
        node.alias = node_of(*alternative);
        node.nullable = nullable;
        return true;
      }
    }
    return false;
  }

  // One schema object's keywords; children are only given their node numbers here.
  Node read(const OrderedJson& json) {
    Node node;
    if (json.kind == OrderedJson::Kind::Bool && !json.boolean) node.types = 0;  // false: no value fits
    // The literal true, or anything else that is not an object, leaves the node at its defaults. A
    // wrapper returns here as well, carrying only its alias and perhaps nullable.
    if (!json.is_object() || read_wrapper(json, node)) return node;
    read_references(json, node);
    if (const OrderedJson* type = json.find("type")) {
      if (type->is_string()) node.types = type_bits(type->text);
      if (type->is_array()) {
        // Starts from no type and adds one per word: ["string", "null"] gives kString | kNull, and
        // an empty list admits nothing. An entry that is not a string opens the node to every
        // type.
        node.types = 0;
        for (const OrderedJson& word : type->items) {
          node.types |= word.is_string() ? type_bits(word.text) : std::uint8_t{CompiledSchema::kAllTypes};
        }
      }
    }
    if (const OrderedJson* values = json.find("enum"); values != nullptr && values->is_array()) {
      // Set even when the list is empty, so that an "enum" without values stays distinct from no
      // "enum" at all.
      node.has_values = true;
      for (const OrderedJson& value : values->items) node.values.push_back(to_json_value(value));
      // 16 values are still scanned; 17 get keys. A lookup only works if the value being checked
      // is written by the same append_canonical_json.
      if (node.values.size() > kScannedValues) {
        std::string key;
        for (const JsonValue& value : node.values) {
          key.clear();
          append_canonical_json(key, value);
          node.value_keys.insert(key);
        }
      }
    }
    if (const OrderedJson* constant = json.find("const")) {
      if (node.has_values) {
        // The values of one node are alternatives, so adding the constant to them would widen the
        // "enum". As a member of all_of it must hold as well: "enum" [1, 2] with "const" 2 leaves
        // only 2.
        node.all_of.push_back(node_of_const(*constant));
      } else {
        node.has_values = true;
        node.values.push_back(to_json_value(*constant));
      }
    }
    read_numbers(json, node);
    read_count(json.find("minLength"), node.min_length);
    read_count(json.find("maxLength"), node.max_length);
    if (const OrderedJson* pattern = json.find("pattern"); pattern != nullptr && pattern->is_string()) {
      // If the pattern cannot run this stores kNone, and the refusal recorded by pattern_of covers
      // strings in its place.
      node.pattern = pattern_of(pattern->text, node, "pattern", CompiledSchema::kString);
    }
    read_arrays(json, node);
    read_objects(json, node);
    for (const auto& [key, list] : {std::pair{"allOf", &node.all_of}, std::pair{"anyOf", &node.any_of},
                                    std::pair{"oneOf", &node.one_of}}) {
      const OrderedJson* alternatives = json.find(key);
      if (alternatives == nullptr || !alternatives->is_array()) continue;
      // Appends, since all_of may already hold the target of a "$ref" and the node of a "const".
      for (const OrderedJson& alternative : alternatives->items) list->push_back(node_of(alternative));
    }
    if (const OrderedJson* negated = json.find("not")) node.negated = node_of(*negated);
    // "then" and "else" mean nothing without "if", so they are read only beneath it.
    if (const OrderedJson* condition = json.find("if")) {
      node.if_node = node_of(*condition);
      if (const OrderedJson* then = json.find("then")) node.then_node = node_of(*then);
      if (const OrderedJson* otherwise = json.find("else")) node.else_node = node_of(*otherwise);
    }
    for (const auto& [key, types] : {std::pair{"unevaluatedProperties", CompiledSchema::kObject},
                                     std::pair{"unevaluatedItems", CompiledSchema::kArray}}) {
      const OrderedJson* member = json.find(key);
      // A value of true or {} restricts nothing and can be passed over. Anything stricter refuses
      // objects or arrays respectively, while values of other types are still judged by the rest
      // of the node.
      if (member != nullptr && !is_true_schema(*member)) {
        refuse(node, "the schema's \"" + std::string(key) + "\" cannot be checked", types);
      }
    }
    return node;
  }

  // A second "const" beside an "enum": a node of its own, checked too.
  std::uint32_t node_of_const(const OrderedJson& constant) {
    // The node is complete when added, so it goes into neither the index nor the work list. The
    // number is taken before the push, when the size is still the new node's position.
    const auto at = static_cast<std::uint32_t>(schema->nodes.size());
    Node node;
    node.has_values = true;
    node.values.push_back(to_json_value(constant));
    schema->nodes.push_back(std::move(node));
    return at;
  }

  // Reached when "$ref" has other assertions beside it or could not be followed by read_wrapper.
  // The target joins all_of, so it applies together with its neighbours.
  void read_references(const OrderedJson& json, Node& node) {
    if (const OrderedJson* ref = json.find("$ref"); ref != nullptr && ref->is_string()) {
      std::string name;
      if (const OrderedJson* target = refs.follow(ref->text, name, &json)) {
        node.all_of.push_back(node_of(*target));
      } else {
        refuse(node, "the schema's \"$ref\" " + quoted(ref->text) + " cannot be followed", CompiledSchema::kAllTypes);
      }
    }
    for (const std::string_view key : {"$dynamicRef", "$recursiveRef"}) {
      if (json.find(key) != nullptr) {
        refuse(node, "the schema's \"" + std::string(key) + "\" cannot be followed", CompiledSchema::kAllTypes);
      }
    }
  }

  static void read_numbers(const OrderedJson& json, Node& node) {
    const auto bound = [&](std::string_view key, bool exclusive) -> std::optional<Bound> {
      const OrderedJson* literal = json.find(key);
      const std::optional<JsonValue> value = number_of(literal);
      if (!value) return std::nullopt;
      // Keeps the literal's own text beside the parsed value. The pointer cannot be null here,
      // since number_of gives nothing for a missing keyword.
      return Bound{*value, literal->text, exclusive};
    };
    // The oldest drafts say exclusiveMinimum: true beside minimum; later ones give the bound itself.
    const auto exclusive_flag = [&](std::string_view key) {
      // A numeric exclusiveMinimum gives false here, and a boolean one gives no bound below, so
      // the two forms do not interfere. "minimum": 5 with "exclusiveMinimum": true becomes an
      // exclusive bound of 5.
      const OrderedJson* flag = json.find(key);
      return flag != nullptr && flag->kind == OrderedJson::Kind::Bool && flag->boolean;
    };
    node.low = bound("minimum", exclusive_flag("exclusiveMinimum"));
    node.high = bound("maximum", exclusive_flag("exclusiveMaximum"));
    // Of two lower (upper) bounds the tighter holds.
    if (auto low = bound("exclusiveMinimum", true);
        low && (!node.low || compare_numbers(low->value, node.low->value) >= 0)) {
      // On a tie the exclusive bound wins, being the stricter: minimum 5 with exclusiveMinimum 5
      // rules out 5. With exclusiveMinimum 3 the inclusive 5 stays.
      node.low = low;
    }
    if (auto high = bound("exclusiveMaximum", true);
        high && (!node.high || compare_numbers(high->value, node.high->value) <= 0)) {
      // The mirror case: maximum 10 with exclusiveMaximum 8 leaves an exclusive 8, while
      // exclusiveMaximum 12 leaves the inclusive 10.
      node.high = high;
    }
    const OrderedJson* multiple = json.find("multipleOf");
    // Zero and negative divisors are dropped, so a stored multiple_of is greater than zero.
    if (std::optional<JsonValue> value = number_of(multiple); value && to_double(*value) > 0) {
      node.multiple_of = std::move(*value);
      node.multiple_text = multiple->text;
    }
  }

  void read_arrays(const OrderedJson& json, Node& node) {
    read_count(json.find("minItems"), node.min_items);
    read_count(json.find("maxItems"), node.max_items);
    if (const OrderedJson* unique = json.find("uniqueItems")) {
      node.unique_items = unique->kind == OrderedJson::Kind::Bool && unique->boolean;
    }
    const OrderedJson* items = json.find("items");
    if (const OrderedJson* prefix = json.find("prefixItems"); prefix != nullptr && prefix->is_array()) {
      for (const OrderedJson& item : prefix->items) node.prefix_items.push_back(node_of(item));
      // Beside "prefixItems", "items" governs only what follows the prefix: with two prefix
      // schemas it applies from index 2 on. An array-valued "items" is ignored here.
      if (items != nullptr && !items->is_array()) node.items = node_of(*items);
    } else if (items != nullptr && items->is_array()) {
      // The older tuple form: "additionalItems" governs the items beyond it.
      for (const OrderedJson& item : items->items) node.prefix_items.push_back(node_of(item));
      if (const OrderedJson* extra = json.find("additionalItems")) node.items = node_of(*extra);
    } else if (items != nullptr) {
      // With prefix_items left empty, this one schema governs the whole array.
      node.items = node_of(*items);
    }
    // "minContains" and "maxContains" count matches of "contains", so without it they are not
    // read.
    if (const OrderedJson* contains = json.find("contains")) {
      node.contains = node_of(*contains);
      read_count(json.find("minContains"), node.min_contains);
      read_count(json.find("maxContains"), node.max_contains);
    }
  }

  void read_objects(const OrderedJson& json, Node& node) {
    read_count(json.find("minProperties"), node.min_properties);
    read_count(json.find("maxProperties"), node.max_properties);
    if (const OrderedJson* properties = json.find("properties"); properties != nullptr && properties->is_object()) {
      for (const auto& [key, value] : properties->members) node.properties.emplace_back(key, node_of(value));
      // Properties keep the order of the schema, while by_name lists their positions sorted by
      // name: for "b" then "a" it is [1, 0]. It has to be built after the last property is added,
      // and a search through it must compare names as std::string does.
      node.by_name.resize(node.properties.size());
      for (std::uint32_t i = 0; i < node.by_name.size(); ++i) node.by_name[i] = i;
      std::sort(node.by_name.begin(), node.by_name.end(),
                [&](std::uint32_t a, std::uint32_t b) { return node.properties[a].first < node.properties[b].first; });
    }
    if (const OrderedJson* required = json.find("required"); required != nullptr && required->is_array()) {
      for (const OrderedJson& name : required->items) {
        if (name.is_string()) node.required.push_back(name.text);
      }
    }
    if (const OrderedJson* patterns = json.find("patternProperties"); patterns != nullptr && patterns->is_object()) {
      for (const auto& [source, value] : patterns->members) {
        const std::uint32_t pattern = pattern_of(source, node, "patternProperties", CompiledSchema::kObject);
        // When the pattern cannot run, its schema is not compiled either: pattern_of has already
        // made the node refuse objects.
        if (pattern != kNone) node.pattern_properties.emplace_back(pattern, node_of(value));
      }
    }
    if (const OrderedJson* extra = json.find("additionalProperties")) {
      // Only a literal false refuses additional members; true leaves the default in place, and an
      // object, even an empty one, gets a node to check them against.
      if (extra->kind == OrderedJson::Kind::Bool && !extra->boolean) node.extra = Node::Extra::Refused;
      if (extra->is_object()) {
        node.extra = Node::Extra::Checked;
        node.extra_node = node_of(*extra);
      }
    }
    if (const OrderedJson* names = json.find("propertyNames")) node.property_names = node_of(*names);
    for (const std::string_view key : {"dependencies", "dependentRequired", "dependentSchemas"}) {
      const OrderedJson* map = json.find(key);
      if (map == nullptr || !map->is_object()) continue;
      for (const auto& [name, value] : map->members) {
        // The shape of the entry, not the keyword, decides its meaning, so one loop serves the
        // older "dependencies" and both later keywords. {"card": ["cvv"]} asks for "cvv" whenever
        // "card" is present; an object or boolean is instead a schema tied to that member.
        if (value.is_array()) {
          std::vector<std::string> names;
          for (const OrderedJson& item : value.items) {
            if (item.is_string()) names.push_back(item.text);
          }
          node.dependent_required.emplace_back(name, std::move(names));
        } else if (value.is_object() || value.kind == OrderedJson::Kind::Bool) {
          node.dependent_schemas.emplace_back(name, node_of(value));
        }
      }
    }
  }
};

SchemaCompiler::SchemaCompiler(const OrderedJson* root) : state_(std::make_unique<State>(root)) {}
// Defaulted here, where State is complete, because unique_ptr needs the full type to delete it.
SchemaCompiler::~SchemaCompiler() = default;

// Draining before returning matters: a node still on the work list holds only defaults. Later
// calls append to the same graph that earlier checks share, so no check may run on another thread
// during a compile. Compiling the same JSON object twice gives equal ValueChecks.
ValueCheck SchemaCompiler::compile(const OrderedJson& schema) {
  const std::uint32_t node = state_->node_of(schema);
  state_->drain();
  return {state_->schema, node};
}

}  // namespace tarnwick
