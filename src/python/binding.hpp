// The module's own small binding layer over the limited C API: argument binding with Python's
// TypeError texts, str arguments and results, the mapping and sequence tests, and the few ways an
// error is raised or discarded.
#pragma once

#include <Python.h>

#include <cstddef>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "python/ref.hpp"
#include "parser/model.hpp"

namespace tarnwick::python {

// Kind names used in "'int' object cannot be converted to 'str'" and its relatives.
inline constexpr std::string_view kStrKind = "str";
inline constexpr std::string_view kBytesKind = "bytes";
inline constexpr std::string_view kTupleKind = "tuple";
inline constexpr std::string_view kDictKind = "dict";

// Every parameter may be passed by position or by keyword; the first `required` must be given.
struct Signature {
  const char* name;  // "parse"
  std::span<const char* const> params;
  std::size_t required;
};

// Matches the arguments of a METH_FASTCALL | METH_KEYWORDS call to sig.params. out[i] becomes the
// borrowed argument of params[i], or nullptr when it was not given. On failure TypeError is set
// with the text CPython uses for its own functions ("parse() missing 1 required positional
// argument: 'input'") and false is returned.
bool bind(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
          std::span<PyObject*> out);

// The __qualname__ of obj's type, or nullopt when it cannot be read as a str (no error is left set).
std::optional<std::string> type_name(PyObject* obj);

// "'{type}' object cannot be converted to '{kind}'".
std::string conversion_error_text(PyObject* obj, std::string_view kind);

// The UTF-8 form of a str (or subclass), cached by CPython and valid while str lives. nullopt
// with UnicodeEncodeError set when it holds a lone surrogate.
std::optional<std::string_view> utf8_view(PyObject* str);

// The UTF-8 form of a str argument. A value of another type raises TypeError with the
// "argument 'NAME': " prefix; an encoding failure is raised as Python reports it.
std::optional<std::string_view> text_argument(PyObject* arg, const char* param);

// A new str from UTF-8 text the core produced; nullptr Ref with the error set on failure.
Ref new_str(std::string_view text);

// Sets an exception of type `type` whose single argument is text.
void set_error(PyObject* type, std::string_view text);

// Raises tarnwick.Error for a core error: its text, and its code's name, line and offset
// (None where the error names none).
void set_error(const Error& error);

// Raises tarnwick.Error with this text and code, at no line or offset: a Python object that does
// not convert, refused in the face's own words.
void set_error(ErrorCode code, std::string_view text);

// "{type}: {str(exception)}" for the pending exception, which is then replaced by ValueError with
// that text (the original kept as its __cause__). An exception that is no Exception, such as
// KeyboardInterrupt, is left to propagate as it is.
void convert_to_host_error();

// Appends the notation of message to text; false with ValueError set when the writer refuses it.
bool append_or_raise(std::string& text, const AgentMessage& message);

// A dict (or subclass), or isinstance(obj, collections.abc.Mapping). An isinstance test that
// raises is reported as unraisable and counts as false.
bool is_mapping(PyObject* obj);

// A list or tuple (or subclass), or isinstance(obj, collections.abc.Sequence); same reporting.
bool is_sequence(PyObject* obj);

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

// For the failures a caller may ignore: clears the pending exception and returns true, unless
// it is no Exception (KeyboardInterrupt, SystemExit), which stays set and gives false.
bool discard_exception();

// Pauses the cyclic garbage collector while a conversion builds fresh objects that cannot form
// a cycle and runs no Python code: its collections would only walk the new objects again and
// again (a third of the time on large tables). The previous state comes back on every path.
class GcPause {
 public:
  GcPause() noexcept : was_enabled_(PyGC_Disable() != 0) {}
  ~GcPause() {
    if (was_enabled_) PyGC_Enable();
  }
  GcPause(const GcPause&) = delete;
  GcPause& operator=(const GcPause&) = delete;

 private:
  bool was_enabled_;
};

// The Python twin of the C face's guard: body returns a Ref (empty with an exception set on
// failure); no C++ exception may unwind into CPython.
template <class Body>
PyObject* call_guarded(Body&& body) noexcept {
  try {
    return body().release();
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (...) {
    PyErr_SetString(PyExc_SystemError, "tarnwick: unexpected C++ exception");
    return nullptr;
  }
}

}  // namespace tarnwick::python
