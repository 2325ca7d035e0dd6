// The mapping and sequence tests of the value conversions. collections.abc.Mapping and Sequence
// are looked up once, when the module is created, and kept for the life of the process.
#pragma once

#include <Python.h>

namespace tarnwick::python {

// Looks the two classes up; false with the import error set when that fails.
bool load_abstract_base_classes();

// A dict (or subclass), or isinstance(obj, collections.abc.Mapping). An isinstance test that
// raises is reported as unraisable and counts as false.
bool is_mapping(PyObject* obj);

// A list or tuple (or subclass), or isinstance(obj, collections.abc.Sequence); same reporting.
bool is_sequence(PyObject* obj);

}  // namespace tarnwick::python

#include "lib/ref.hpp"

namespace tarnwick::python {

// keys(), values() and len() of a mapping, taken once before any item is read, so that what
// the items' own conversion runs cannot change which items are visited.
struct MappingItems {
  Ref keys;    // a list
  Ref values;  // a list
  Py_ssize_t length = 0;
};

// False with the Python error of the failing call.
bool take_mapping_items(PyObject* mapping, MappingItems& out);

// New references to the key and the value at position i. Python code may have shrunk the lists
// (keys() may hand out a list it keeps), so every access is bounds-checked: IndexError then.
bool mapping_item(const MappingItems& items, Py_ssize_t i, Ref& key, Ref& value);

}  // namespace tarnwick::python
