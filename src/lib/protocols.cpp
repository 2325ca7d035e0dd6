// The looked-up abstract base classes: with the module object and the first interpreter's id,
// the only state the module keeps.
#include "lib/protocols.hpp"

#include "lib/ref.hpp"

namespace tarnwick::python {

namespace {

// Strong references, set once under the interpreter lock while the module is created and never
// released: the classes live as long as the process.
PyObject* g_mapping_class = nullptr;
PyObject* g_sequence_class = nullptr;

bool is_instance(PyObject* obj, PyObject* cls) {
  const int result = PyObject_IsInstance(obj, cls);
  if (result < 0) {
    // A misbehaving __instancecheck__ is not the caller's conversion error.
    PyErr_WriteUnraisable(obj);
    return false;
  }
  return result == 1;
}

}  // namespace

bool load_abstract_base_classes() {
  if (g_mapping_class != nullptr) return true;
  Ref abc = Ref::steal(PyImport_ImportModule("collections.abc"));
  if (!abc) return false;
  Ref mapping = Ref::steal(PyObject_GetAttrString(abc.get(), "Mapping"));
  if (!mapping) return false;
  Ref sequence = Ref::steal(PyObject_GetAttrString(abc.get(), "Sequence"));
  if (!sequence) return false;
  g_mapping_class = mapping.release();
  g_sequence_class = sequence.release();
  return true;
}

bool is_mapping(PyObject* obj) { return PyDict_Check(obj) || is_instance(obj, g_mapping_class); }

bool is_sequence(PyObject* obj) {
  return PyList_Check(obj) || PyTuple_Check(obj) || is_instance(obj, g_sequence_class);
}

}  // namespace tarnwick::python

namespace tarnwick::python {

bool take_mapping_items(PyObject* mapping, MappingItems& out) {
  out.keys = Ref::steal(PyMapping_Keys(mapping));
  if (!out.keys) return false;
  out.values = Ref::steal(PyMapping_Values(mapping));
  if (!out.values) return false;
  out.length = PyMapping_Size(mapping);
  return out.length >= 0;
}

bool mapping_item(const MappingItems& items, Py_ssize_t i, Ref& key, Ref& value) {
  key = Ref::steal(PySequence_GetItem(items.keys.get(), i));
  if (!key) return false;
  value = Ref::steal(PySequence_GetItem(items.values.get(), i));
  return static_cast<bool>(value);
}

}  // namespace tarnwick::python
