// The six functions of the module, in registration order, with the METH_FASTCALL |
// METH_KEYWORDS signature. Each returns a new reference, or NULL with an exception set.
#pragma once

#include <Python.h>

namespace tarnwick::python {

// Declares the entry points Python calls, all with one signature. args holds nargs positional
// values followed by the keyword values, which nargs does not count; kwnames is the tuple of their
// names, or null when there are none. The references in args are borrowed, so an entry that keeps
// an object beyond the call must take its own reference.
PyObject* py_parse(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
// Tries to write straight from the objects, and otherwise builds an AgentMessage first; that
// second path is the one that raises the error for a refused message.
PyObject* py_serialize(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
// Reads the text into message views, then exports them directly as dicts and lists, without JSON
// text in between.
PyObject* py_to_json(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
// Imports a plain dict in place; other input is first converted to a JsonValue.
PyObject* py_from_json(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_tool(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_serialize_result(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// Private entries that tarnwick.toolbox calls (not in __all__).
PyObject* py_toolbox(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_check_calls(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_call_stream(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_stream_feed(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_stream_finish(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_find_notation(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_error_answer(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_json_schema_tool(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_grammar(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_argument_refusal(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_refuse_definition(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_serialize_result_numbered(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* py_read_answers(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace tarnwick::python
