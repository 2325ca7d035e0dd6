// tarnwick.Reader: notation fed in pieces, each message handed out as soon as it is complete. A
// heap type from a slot table; each object owns the one stream reader and the sink that builds
// message dicts as parse does, so a text fed in pieces gives what parse gives for the whole.
//
// The Python equivalent, roughly:
//     class Reader:
//         def feed(self, chunk: str) -> list: ...   # the messages this chunk completed
//         def close(self) -> list: ...              # the rest; after it, or an error, ValueError
#include <Python.h>

#include <array>
#include <memory>
#include <utility>

#include "python/binding.hpp"
#include "python/convert.hpp"
#include "python/reader_type.hpp"
#include "parser/stream_reader.hpp"

namespace tarnwick::python {

namespace {

// What a Reader owns. The sink holds only str, list and dict objects it made itself, which cannot
// refer back to the Reader: no reference cycle, so the type needs no GC support.
struct ReaderState {
  // The str cache is sized as for a text of this many bytes: enough to share the short cells
  // that repeat from piece to piece, small enough to cost nothing for a short reply.
  static constexpr std::size_t kCacheTextBytes = std::size_t{1} << 18;

  std::unique_ptr<PythonMessageSink> sink = new_python_message_sink(kCacheTextBytes);
  StreamReader reader{*sink};
};

struct ReaderObject {
  PyObject_HEAD
  ReaderState* state;  // owned
};

ReaderState& state_of(PyObject* self) { return *reinterpret_cast<ReaderObject*>(self)->state; }

// The messages completed since the last call, or ValueError with the reader's error (its text
// as parse raises it; "Reader closed" once closed).
Ref hand_out(ReaderState& state, std::optional<Error> error) {
  if (error) {
    state.sink->take_messages();
    PyErr_Clear();  // a failure of the sink, if any, gives way to the reader's error
    set_error(*error);
    return {};
  }
  return state.sink->take_messages();
}

constexpr const char* kChunk[] = {"chunk"};

PyObject* py_feed(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&]() -> Ref {
    std::array<PyObject*, 1> bound{};
    if (!bind({"feed", kChunk, 1}, args, nargs, kwnames, bound)) return {};
    const std::optional<std::string_view> chunk = text_argument(bound[0], "chunk");
    if (!chunk) return {};
    ReaderState& state = state_of(self);
    const GcPause pause;
    return hand_out(state, state.reader.feed(*chunk));
  });
}

PyObject* py_close(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&]() -> Ref {
    if (!bind({"close", {}, 0}, args, nargs, kwnames, {})) return {};
    ReaderState& state = state_of(self);
    const GcPause pause;
    return hand_out(state, state.reader.finish());
  });
}

PyObject* reader_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  if (PyTuple_Size(args) != 0 || (kwargs != nullptr && PyDict_Size(kwargs) != 0)) {
    PyErr_SetString(PyExc_TypeError, "Reader() takes no arguments");
    return nullptr;
  }
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  Ref self = Ref::steal(alloc(type, 0));
  if (!self) return nullptr;
  // The allocator zeroes the object, so a state that could not be made is NULL, which dealloc allows.
  try {
    reinterpret_cast<ReaderObject*>(self.get())->state = new ReaderState;
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  }
  if (PyErr_Occurred() != nullptr) return nullptr;  // the sink could not make its first list
  return self.release();
}

void reader_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  delete reinterpret_cast<ReaderObject*>(self)->state;
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);  // instances of a heap type hold a reference to it
}

template <auto Method>
PyCFunction as_cfunction() {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Method));
}

// Not const: the type keeps pointers to these entries, and CPython takes them as mutable.
PyMethodDef g_methods[] = {
    {"feed", as_cfunction<py_feed>(), METH_FASTCALL | METH_KEYWORDS,
     "feed($self, chunk)\n--\n\nReads a piece of notation; returns the messages it completed, as parse does."},
    {"close", as_cfunction<py_close>(), METH_FASTCALL | METH_KEYWORDS,
     "close($self)\n--\n\nEnds the text; returns the messages the end completed."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot g_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(reader_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(reader_dealloc)},
    {Py_tp_methods, g_methods},
    {Py_tp_doc, const_cast<char*>("Reader()\n--\n\nReads notation as it arrives, in pieces of any size.")},
    {0, nullptr},
};

PyType_Spec g_spec = {"tarnwick.Reader", sizeof(ReaderObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
                      g_slots};

}  // namespace

bool add_reader_type(PyObject* module) {
  Ref type = Ref::steal(PyType_FromSpec(&g_spec));
  if (!type || PyModule_AddObjectRef(module, "Reader", type.get()) != 0) return false;
  Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
  Ref name = Ref::steal(PyUnicode_FromString("Reader"));
  return all && name && PyList_Append(all.get(), name.get()) == 0;
}

}  // namespace tarnwick::python
