// The graph a tool's JSON schemas compile to (schema_compile.cpp): one node per schema met, a
// "$ref", "allOf" of one or "anyOf" of one and null standing alone as an alias, so cycles are
// edges. The check (schema_check.cpp) walks it; the grammar writer and the catalogue read it.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <unordered_set>
#include <vector>

#include "base/linear_regex.hpp"
#include "json_text/json_value.hpp"

namespace tarnwick {

struct CompiledSchema {
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  // Schemas applied to one value, one inside another ("$ref" chains, "allOf" inside "allOf"),
  // followed at most this deep: deeper, the schema is taken to loop and the value is refused.
  static constexpr std::size_t kMaxHops = 64;

  enum TypeBit : std::uint8_t {
    kNull = 1,
    kBool = 2,
    kInteger = 4,
    kNumber = 8,
    kString = 16,
    kArray = 32,
    kObject = 64,
    kAllTypes = 127,
  };

  struct Bound {
    JsonValue value;  // a number
    std::string text;  // as the schema wrote it
    bool exclusive = false;
  };

  struct Pattern {
    std::string source;
    LinearRegex regex;
  };

  struct Node {
    // A wrapper stands for another node, with null allowed too when nullable.
    std::uint32_t alias = kNone;
    bool nullable = false;

    // A keyword the check cannot read (a "$ref" it cannot follow, a pattern the engine refuses):
    // every value of the types in refused_types is refused, with this reason.
    std::string refused;
    std::uint8_t refused_types = 0;

    std::uint8_t types = kAllTypes;
    bool has_values = false;  // enum or const
    std::vector<JsonValue> values;
    // For a long enum, the canonical text of each value, so a value is looked up, not compared
    // with every one (empty for a short one, which is scanned).
    std::unordered_set<std::string> value_keys;
    // Numbers.
    std::optional<Bound> low, high;
    std::optional<JsonValue> multiple_of;
    std::string multiple_text;
    // Strings.
    std::size_t min_length = 0, max_length = std::numeric_limits<std::size_t>::max();
    std::uint32_t pattern = kNone;  // into patterns
    // Arrays: prefix_items hold the first items' schemas, items the rest's.
    std::size_t min_items = 0, max_items = std::numeric_limits<std::size_t>::max();
    bool unique_items = false;
    std::vector<std::uint32_t> prefix_items;
    std::uint32_t items = kNone;
    std::uint32_t contains = kNone;
    std::size_t min_contains = 1, max_contains = std::numeric_limits<std::size_t>::max();
    // Objects. properties in declared order; by_name orders their indexes by key.
    std::size_t min_properties = 0, max_properties = std::numeric_limits<std::size_t>::max();
    std::vector<std::pair<std::string, std::uint32_t>> properties;
    std::vector<std::uint32_t> by_name;
    std::vector<std::string> required;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pattern_properties;  // (pattern, node)
    enum class Extra : std::uint8_t { Allowed, Refused, Checked } extra = Extra::Allowed;
    std::uint32_t extra_node = kNone;
    std::uint32_t property_names = kNone;
    std::vector<std::pair<std::string, std::vector<std::string>>> dependent_required;
    std::vector<std::pair<std::string, std::uint32_t>> dependent_schemas;
    // Any value.
    std::vector<std::uint32_t> all_of, any_of, one_of;
    std::uint32_t negated = kNone;
    std::uint32_t if_node = kNone, then_node = kNone, else_node = kNone;
  };
  std::vector<Node> nodes;
  std::vector<Pattern> patterns;

  // Where a chain of wrappers from node ends, and whether one of them allows null; kNone when the
  // chain runs past kMaxHops (a schema that refers to itself and nothing more).
  struct Target {
    std::uint32_t node;
    bool nullable;
  };
  Target target(std::uint32_t node) const {
    bool nullable = false;
    for (std::size_t hop = 0; hop <= kMaxHops; ++hop) {
      const Node& n = nodes[node];
      nullable = nullable || n.nullable;
      if (n.alias == kNone) return {node, nullable};
      node = n.alias;
    }
    return {kNone, nullable};
  }
};

}  // namespace tarnwick
