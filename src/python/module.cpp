// The module `tarnwick`: created once per process by the first import, returned again by every
// later one, and refused to any interpreter but the first.
//
// The Python equivalent, roughly:
//     __all__ = ["parse", "serialize", "to_json", "from_json", "tool", "serialize_result",
//                "extract", "Toolbox", "Call", "CallError", "CallStream", "from_json_schema",
//                "read_answers", "Answer", "Reader"]
//     def parse(input): ...                      # and so on, in that order
//     def __getattr__(name): ...                 # Toolbox, Call, ...: from tarnwick.toolbox, on first use
//     class Reader: ...                          # python/reader_type.cpp
//     class Error(ValueError): code = line = offset = None
#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "python/functions.hpp"
#include "python/module_state.hpp"
#include "python/reader_type.hpp"
#include "python/ref.hpp"

namespace tarnwick::python {

namespace {

template <auto Function>
PyCFunction as_cfunction() {
  // METH_FASTCALL | METH_KEYWORDS functions are stored in PyMethodDef as PyCFunction; the cast
  // through void(*)() is the documented way to say so without a cast-function-type warning.
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Function));
}

// Each doc string is the text signature alone, so __text_signature__ is set and __doc__ is None.
// Not const: the function objects keep pointers to these entries, and CPython takes them as
// mutable; nothing writes to them.
PyMethodDef g_functions[] = {
    {"parse", as_cfunction<py_parse>(), METH_FASTCALL | METH_KEYWORDS, "parse(input)\n--\n\n"},
    {"serialize", as_cfunction<py_serialize>(), METH_FASTCALL | METH_KEYWORDS, "serialize(input)\n--\n\n"},
    {"to_json", as_cfunction<py_to_json>(), METH_FASTCALL | METH_KEYWORDS, "to_json(input)\n--\n\n"},
    {"from_json", as_cfunction<py_from_json>(), METH_FASTCALL | METH_KEYWORDS, "from_json(input)\n--\n\n"},
    {"tool", as_cfunction<py_tool>(), METH_FASTCALL | METH_KEYWORDS, "tool(func)\n--\n\n"},
    {"serialize_result", as_cfunction<py_serialize_result>(), METH_FASTCALL | METH_KEYWORDS,
     "serialize_result(func, value, status=None, error=None)\n--\n\n"},
    // Private: what tarnwick.toolbox calls into. Not in __all__.
    {"_toolbox", as_cfunction<py_toolbox>(), METH_FASTCALL | METH_KEYWORDS, "_toolbox(definitions)\n--\n\n"},
    {"_check_calls", as_cfunction<py_check_calls>(), METH_FASTCALL | METH_KEYWORDS, "_check_calls(catalogue, reply)\n--\n\n"},
    {"_call_stream", as_cfunction<py_call_stream>(), METH_FASTCALL | METH_KEYWORDS, "_call_stream(catalogue)\n--\n\n"},
    {"_stream_feed", as_cfunction<py_stream_feed>(), METH_FASTCALL | METH_KEYWORDS, "_stream_feed(stream, piece)\n--\n\n"},
    {"_stream_finish", as_cfunction<py_stream_finish>(), METH_FASTCALL | METH_KEYWORDS, "_stream_finish(stream)\n--\n\n"},
    {"_find_notation", as_cfunction<py_find_notation>(), METH_FASTCALL | METH_KEYWORDS, "_find_notation(text)\n--\n\n"},
    {"_error_answer", as_cfunction<py_error_answer>(), METH_FASTCALL | METH_KEYWORDS, "_error_answer(text)\n--\n\n"},
    {"_json_schema_tool", as_cfunction<py_json_schema_tool>(), METH_FASTCALL | METH_KEYWORDS, "_json_schema_tool(definition)\n--\n\n"},
    {"_grammar", as_cfunction<py_grammar>(), METH_FASTCALL | METH_KEYWORDS, "_grammar(catalogue, syntax, prose)\n--\n\n"},
    {"_argument_refusal", as_cfunction<py_argument_refusal>(), METH_FASTCALL | METH_KEYWORDS,
     "_argument_refusal(function, argument, expected, found)\n--\n\n"},
    {"_refuse_definition", as_cfunction<py_refuse_definition>(), METH_FASTCALL | METH_KEYWORDS,
     "_refuse_definition(detail)\n--\n\n"},
    {"_serialize_result", as_cfunction<py_serialize_result_numbered>(), METH_FASTCALL | METH_KEYWORDS,
     "_serialize_result(func, value, status, error, counters)\n--\n\n"},
    {"_read_answers", as_cfunction<py_read_answers>(), METH_FASTCALL | METH_KEYWORDS, "_read_answers(text, catalogue)\n--\n\n"},
};

// No state of its own (m_size 0), so a re-import calls PyInit again and gets the kept object.
PyModuleDef g_definition = {PyModuleDef_HEAD_INIT, "tarnwick", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};

// collections.abc.Mapping and Sequence, for the value conversions' mapping and sequence tests.
bool load_abstract_base_classes(ModuleState& state) {
  Ref abc = Ref::steal(PyImport_ImportModule("collections.abc"));
  if (!abc) return false;
  Ref mapping = Ref::steal(PyObject_GetAttrString(abc.get(), "Mapping"));
  if (!mapping) return false;
  Ref sequence = Ref::steal(PyObject_GetAttrString(abc.get(), "Sequence"));
  if (!sequence) return false;
  state.mapping_class = mapping.release();
  state.sequence_class = sequence.release();
  return true;
}

template <std::size_t N>
bool intern_all(std::array<PyObject*, N>& strs, const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i) {
    strs[i] = PyUnicode_InternFromString(names[i].data());  // literals: NUL-terminated
    if (strs[i] == nullptr) return false;
  }
  return true;
}

bool make_value_form_strs(ValueFormStrs& strs) {
  using namespace value_form;
  return intern_all(strs.message_names, kMessageNames) && intern_all(strs.type_names, kTypeNames) &&
         intern_all(strs.status_names, kStatusNames) && intern_all(strs.schema_field_keys, kSchemaFieldKeys) &&
         intern_all(strs.param_keys, kParamKeys) && intern_all(strs.function_keys, kFunctionKeys) &&
         intern_all(strs.schema_block_keys, kSchemaBlockKeys) && intern_all(strs.data_block_keys, kDataBlockKeys) &&
         intern_all(strs.functions_block_keys, kFunctionsBlockKeys) &&
         intern_all(strs.call_block_keys, kCallBlockKeys) && intern_all(strs.result_block_keys, kResultBlockKeys);
}

// Registers the functions in table order, each also appended to __all__.
bool add_functions(PyObject* module) {
  Ref module_name = Ref::steal(PyModule_GetNameObject(module));
  if (!module_name) return false;
  Ref all = Ref::steal(PyList_New(0));
  if (!all) return false;
  for (PyMethodDef& def : g_functions) {
    Ref function = Ref::steal(PyCFunction_NewEx(&def, module, module_name.get()));
    if (!function) return false;
    Ref name = Ref::steal(PyObject_GetAttrString(function.get(), "__name__"));
    if (!name) return false;
    if (def.ml_name[0] != '_' && PyList_Append(all.get(), name.get()) != 0) return false;
    if (PyObject_SetAttr(module, name.get(), function.get()) != 0) return false;
  }
  return PyModule_AddObjectRef(module, "__all__", all.get()) == 0;
}

// The tool-calling layer is the plain Python module tarnwick.toolbox beside this extension, which
// is the package's __init__. It imports this module, so it cannot be imported while this module is
// being created: its names are fetched on first use (a module __getattr__) and kept.
struct ToolboxName {
  const char* name;
  bool in_all;
};
constexpr ToolboxName kToolboxNames[] = {
    {"extract", true}, {"Toolbox", true},          {"Call", true},        {"CallError", true},
    {"CallStream", true}, {"from_json_schema", true}, {"SchemaTool", false}, {"read_answers", true},
    {"Answer", true},
};

PyObject* py_getattr(PyObject* module, PyObject* name) {
  const char* text = PyUnicode_Check(name) ? PyUnicode_AsUTF8AndSize(name, nullptr) : nullptr;
  if (text == nullptr && PyErr_Occurred() != nullptr) return nullptr;
  for (const ToolboxName& entry : kToolboxNames) {
    if (text == nullptr || std::string_view(text) != entry.name) continue;
    Ref toolbox = Ref::steal(PyImport_ImportModule("tarnwick.toolbox"));
    if (!toolbox) return nullptr;
    Ref value = Ref::steal(PyObject_GetAttr(toolbox.get(), name));
    if (!value || PyObject_SetAttr(module, name, value.get()) != 0) return nullptr;
    return value.release();
  }
  // The submodule tarnwick.mcp, as tarnwick.mcp without importing it first.
  if (text != nullptr && std::string_view(text) == "mcp") return PyImport_ImportModule("tarnwick.mcp");
  PyErr_Format(PyExc_AttributeError, "module 'tarnwick' has no attribute %R", name);
  return nullptr;
}

// dir() lists the names fetched on first use too.
PyObject* py_dir(PyObject* module, PyObject*) {
  Ref names = Ref::steal(PyDict_Keys(PyModule_GetDict(module)));
  if (!names) return nullptr;
  for (const ToolboxName& entry : kToolboxNames) {
    Ref name = Ref::steal(PyUnicode_FromString(entry.name));
    if (!name) return nullptr;
    const int present = PySequence_Contains(names.get(), name.get());
    if (present < 0 || (present == 0 && PyList_Append(names.get(), name.get()) != 0)) return nullptr;
  }
  if (PyList_Sort(names.get()) != 0) return nullptr;
  return names.release();
}

PyMethodDef g_module_hooks[] = {
    {"__getattr__", py_getattr, METH_O, nullptr},
    {"__dir__", py_dir, METH_NOARGS, nullptr},
};

bool add_toolbox_names(PyObject* module) {
  for (PyMethodDef& def : g_module_hooks) {
    Ref function = Ref::steal(PyCFunction_NewEx(&def, module, nullptr));
    if (!function || PyModule_AddObjectRef(module, def.ml_name, function.get()) != 0) return false;
  }
  Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) return false;
  for (const ToolboxName& entry : kToolboxNames) {
    if (!entry.in_all) continue;
    Ref name = Ref::steal(PyUnicode_FromString(entry.name));
    if (!name || PyList_Append(all.get(), name.get()) != 0) return false;
  }
  return true;
}

// tarnwick.Error(ValueError): every error of a conversion, the reader, the calls and the JSON
// Schema reading, with the core's code name, line and offset.
bool add_error_class(PyObject* module, ModuleState& state) {
  if (state.error_class == nullptr) {
    Ref defaults = Ref::steal(Py_BuildValue("{sOsOsO}", "code", Py_None, "line", Py_None, "offset", Py_None));
    if (!defaults) return false;
    state.error_class = PyErr_NewExceptionWithDoc(
        "tarnwick.Error",
        "An input tarnwick refuses. str() is the error's text; code is its name in the error table "
        "(\"MalformedLine\", \"InvalidJson\", \"BadCall\", ...); line is the 1-based line of notation "
        "input and offset the byte offset into JSON input where reading stopped, or None.",
        PyExc_ValueError, defaults.get());
    if (state.error_class == nullptr) return false;
  }
  if (PyModule_AddObjectRef(module, "Error", state.error_class) != 0) return false;
  Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
  Ref name = Ref::steal(PyUnicode_FromString("Error"));
  return all && name && PyList_Append(all.get(), name.get()) == 0;
}

PyObject* init_module() {
  const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (id < 0) return nullptr;
  ModuleState& state = module_state();
  std::int64_t first = -1;
  if (!state.first_interpreter.compare_exchange_strong(first, id) && first != id) {
    PyErr_SetString(PyExc_ImportError,
                    "tarnwick does not support sub-interpreters: it was already imported by another interpreter "
                    "in this process");
    return nullptr;
  }
  if (state.module != nullptr) return Py_NewRef(state.module);

  if (state.mapping_class == nullptr && !load_abstract_base_classes(state)) return nullptr;
  if (state.names.result_block_keys.back() == nullptr && !make_value_form_strs(state.names)) return nullptr;
  Ref module = Ref::steal(PyModule_Create(&g_definition));
  if (!module || !add_functions(module.get()) || !add_toolbox_names(module.get()) ||
      !add_reader_type(module.get()) || !add_error_class(module.get(), state)) {
    return nullptr;
  }
  state.module = Py_NewRef(module.get());
  return module.release();
}

}  // namespace

}  // namespace tarnwick::python

PyMODINIT_FUNC PyInit_tarnwick() { return tarnwick::python::init_module(); }
