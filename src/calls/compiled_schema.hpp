// The graph a tool's JSON schemas compile to (schema_check.cpp): one node per schema met, "$ref"
// and one-alternative combinators as aliases, so cycles are edges. The check walks it; the grammar
// writer reads it.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json_text/json_value.hpp"

namespace tarnwick {

struct CompiledSchema {
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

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
    double value = 0;
    std::string text;  // as the schema wrote it
    bool exclusive = false;
  };

  struct Node {
    // A wrapper stands for another node, with null allowed too when nullable.
    std::uint32_t alias = kNone;
    bool nullable = false;

    std::uint8_t types = kAllTypes;
    bool has_values = false;  // enum or const
    std::vector<JsonValue> values;
    std::optional<Bound> low, high;
    std::size_t min_length = 0, max_length = std::numeric_limits<std::size_t>::max();
    std::size_t min_items = 0, max_items = std::numeric_limits<std::size_t>::max();
    std::vector<std::pair<std::string, std::uint32_t>> properties;  // sorted by key
    std::vector<std::string> required;
    std::uint32_t items = kNone;
    enum class Extra : std::uint8_t { Allowed, Refused, Checked } extra = Extra::Allowed;
    std::uint32_t extra_node = kNone;
  };
  std::vector<Node> nodes;
};

}  // namespace tarnwick
