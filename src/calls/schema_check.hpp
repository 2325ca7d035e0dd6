// Checking an argument's JSON value against its JSON Schema, all the way down, as JSON Schema
// itself does. A tool's schemas are compiled once into a graph of nodes ("$ref" followed, cycles
// kept as edges), so a call is checked without reading JSON text again. A check's work is bounded
// by a budget linear in the value, whatever the definitions hold: a schema that would take more
// refuses the value.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "calls/call_fault.hpp"
#include "json_text/json_value.hpp"

namespace tarnwick {

struct CompiledSchema;

// One argument's schema: a node of its tool's compiled schema. Empty: nothing to check.
struct ValueCheck {
  std::shared_ptr<const CompiledSchema> schema;
  std::uint32_t node = 0;
  bool operator==(const ValueCheck&) const = default;
};

// Whether the value's type is one the check's schema admits at its top (following wrappers).
bool admits_type(const ValueCheck& check, const JsonValue& value);

// Why a value does not fit: where inside the argument (".state", "[2].qty", "" for the argument
// itself), what was expected, and what was found (the value, or nullptr when a member is missing).
struct Mismatch {
  std::string path;
  std::string expected;
  const JsonValue* found = nullptr;
  bool unknown_key = false;  // found names a member the schema does not allow
  CallFault fault = CallFault::WrongType;
};

std::optional<Mismatch> check_value(const ValueCheck& check, const JsonValue& value);

// An object built from a referenced row, made to hold what the agent wrote of it: the row's
// identifier ("ID", unless the schema declares it) and empty cells ("" or null) are left out, in
// nested rows too. Other columns stay, for the check to judge: a schema that allows no other
// members refuses them, one that allows them passes them on.
void keep_declared(const ValueCheck& check, JsonValue& value);

}  // namespace tarnwick
