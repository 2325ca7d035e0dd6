// The type tarnwick.Reader: notation read as it arrives (reader_type.cpp).
#pragma once

#include <Python.h>

namespace tarnwick::python {

// Makes the type, adds it to module as "Reader" and appends its name to __all__. False with the
// Python error set on failure.
bool add_reader_type(PyObject* module);

}  // namespace tarnwick::python
