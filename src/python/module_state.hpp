// Everything the module keeps for the life of the process, in one place. Set once, under the
// interpreter lock, while the first interpreter imports the module; never released.
#pragma once

#include <Python.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "value_form/value_form_names.hpp"

namespace tarnwick::python {

// The value form's names as interned strs, one array per array of value_form_names.hpp, in its
// order: parse puts them in every message dict without making them per call, and serialize knows
// a key it made (or a literal in Python source) by identity before comparing text.
struct ValueFormStrs {
  template <std::size_t N>
  using Strs = std::array<PyObject*, N>;
  Strs<value_form::kMessageNames.size()> message_names{};
  Strs<value_form::kTypeNames.size()> type_names{};
  Strs<value_form::kStatusNames.size()> status_names{};
  Strs<value_form::kSchemaFieldKeys.size()> schema_field_keys{};
  Strs<value_form::kParamKeys.size()> param_keys{};
  Strs<value_form::kFunctionKeys.size()> function_keys{};
  Strs<value_form::kSchemaBlockKeys.size()> schema_block_keys{};
  Strs<value_form::kDataBlockKeys.size()> data_block_keys{};
  Strs<value_form::kFunctionsBlockKeys.size()> functions_block_keys{};
  Strs<value_form::kCallBlockKeys.size()> call_block_keys{};
  Strs<value_form::kResultBlockKeys.size()> result_block_keys{};
};

struct ModuleState {
  PyObject* module = nullptr;          // returned again by every later import
  PyObject* mapping_class = nullptr;   // collections.abc.Mapping
  PyObject* sequence_class = nullptr;  // collections.abc.Sequence
  PyObject* error_class = nullptr;     // tarnwick.Error
  ValueFormStrs names;
  // The interpreter that imported first; -1 until one has. Atomic: another interpreter may
  // import from another thread while holding its own lock.
  std::atomic<std::int64_t> first_interpreter{-1};
};

// The one state; its members are valid once the import has succeeded.
inline ModuleState& module_state() {
  static ModuleState state;
  return state;
}

}  // namespace tarnwick::python
