// Everything the module keeps for the life of the process, in one place. Set once, under the
// interpreter lock, while the first interpreter imports the module; never released.
#pragma once

#include <Python.h>

#include <atomic>
#include <cstdint>

namespace tarnwick::python {

struct ModuleState {
  PyObject* module = nullptr;          // returned again by every later import
  PyObject* mapping_class = nullptr;   // collections.abc.Mapping
  PyObject* sequence_class = nullptr;  // collections.abc.Sequence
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
