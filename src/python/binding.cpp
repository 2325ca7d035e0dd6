// Argument binding and error setting for the module's functions. The TypeError texts are the
// ones CPython writes for functions defined in Python, so the six functions bind like them.
#include "python/binding.hpp"

#include <algorithm>
#include <vector>

#include "python/module_state.hpp"
#include "parser/writer.hpp"

namespace tarnwick::python {

namespace {

std::string quoted(std::string_view name) {
  std::string text = "'";
  text += name;
  text += "'";
  return text;
}

// 'a'; 'a' and 'b'; 'a', 'b', and 'c'.
std::string join_names(const std::vector<const char*>& names) {
  // An empty list would fall through to the loop and give an empty text; bind asks for names only
  // when at least one is missing.
  if (names.size() == 1) return quoted(names[0]);
  if (names.size() == 2) return quoted(names[0]) + " and " + quoted(names[1]);
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    // The separator is already written when the last name is reached, so three names keep the
    // comma before "and", while two names were returned above without one.
    if (i + 1 == names.size()) out += "and ";
    out += quoted(names[i]);
  }
  return out;
}

// Sets the error and returns false, so that bind can return the call directly. With 1 required of
// 3 parameters and 4 given, the text says "takes from 1 to 3 positional arguments but 4 were
// given"; the range is dropped when every parameter is required.
bool too_many_positional(const Signature& sig, Py_ssize_t nargs) {
  const std::string given = std::to_string(nargs) + (nargs == 1 ? " was" : " were");
  const std::string takes = sig.required == sig.params.size()
                                ? std::to_string(sig.params.size())
                                : "from " + std::to_string(sig.required) + " to " + std::to_string(sig.params.size());
  set_error(PyExc_TypeError, std::string(sig.name) + "() takes " + takes + " positional arguments but " + given + " given");
  return false;
}

bool missing_required(const Signature& sig, const std::vector<const char*>& missing) {
  const std::string count = std::to_string(missing.size());
  const char* noun = missing.size() == 1 ? " required positional argument: " : " required positional arguments: ";
  set_error(PyExc_TypeError, std::string(sig.name) + "() missing " + count + noun + join_names(missing));
  return false;
}

// Gives a plain yes or no with no exception left pending: writing a failed test out as unraisable
// also clears it, so callers need no error path.
bool is_instance(PyObject* obj, PyObject* cls) {
  const int result = PyObject_IsInstance(obj, cls);
  if (result < 0) {
    // A misbehaving __instancecheck__ is not the caller's conversion error.
    PyErr_WriteUnraisable(obj);
    return false;
  }
  return result == 1;
}

// Index of the parameter called name; the comparison raises nothing.
std::optional<std::size_t> param_index(const Signature& sig, PyObject* name) {
  for (std::size_t i = 0; i < sig.params.size(); ++i) {
    if (PyUnicode_CompareWithASCIIString(name, sig.params[i]) == 0) return i;
  }
  return std::nullopt;
}

}  // namespace

bool bind(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
          std::span<PyObject*> out) {
  // A null slot means "not given" for the rest of the function: both the duplicate test and the
  // search for missing arguments rely on it.
  std::fill(out.begin(), out.end(), nullptr);
  // This must come before the copy, which writes nargs slots; out needs room for one slot per
  // parameter and no more.
  if (static_cast<std::size_t>(nargs) > sig.params.size()) return too_many_positional(sig, nargs);
  std::copy(args, args + nargs, out.begin());

  // kwnames is null when the call passes no keywords. The keyword values follow the positional
  // ones in args, so with nargs 1 the first keyword's value is args[1].
  const Py_ssize_t nkw = kwnames != nullptr ? PyTuple_Size(kwnames) : 0;
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    PyObject* name = PyTuple_GetItem(kwnames, k);  // borrowed; the caller's tuple holds it
    if (name == nullptr) return false;
    if (!PyUnicode_Check(name)) {
      set_error(PyExc_TypeError, std::string(sig.name) + "() keywords must be strings");
      return false;
    }
    const std::optional<std::size_t> index = param_index(sig, name);
    if (!index) {
      // %U copes with any str, lone surrogates included.
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", sig.name, name);
      return false;
    }
    // The slot may have been filled by a positional argument or by an earlier keyword; both count
    // as a second value.
    if (out[*index] != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", sig.name, sig.params[*index]);
      return false;
    }
    out[*index] = args[nargs + k];
  }

  std::vector<const char*> missing;
  // Only the required parameters are looked at; an optional one that was not given stays null in
  // out, for the caller to handle.
  for (std::size_t i = 0; i < sig.required; ++i) {
    if (out[i] == nullptr) missing.push_back(sig.params[i]);
  }
  return missing.empty() || missing_required(sig, missing);
}

std::optional<std::string> type_name(PyObject* obj) {
  // The limited API of 3.10 has no PyType_GetQualName; the attribute is what it would read.
  Ref name = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__qualname__"));
  if (name && PyUnicode_Check(name.get())) {
    // Copied into a string because the view points into name, whose reference ends with this
    // function.
    if (auto text = utf8_view(name.get())) return std::string(*text);
  }
  PyErr_Clear();  // a metaclass may make __qualname__ raise or return anything
  return std::nullopt;
}

std::string conversion_error_text(PyObject* obj, std::string_view kind) {
  // Built by appending: GCC 12 warns falsely (-Wrestrict) on "'" + std::string(...).
  std::string text = "'";
  text += type_name(obj).value_or("unknown");
  text += "' object cannot be converted to '";
  text += kind;
  text += "'";
  return text;
}

std::optional<std::string_view> utf8_view(PyObject* str) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str, &size);
  if (data == nullptr) return std::nullopt;
  return std::string_view(data, static_cast<std::size_t>(size));
}

std::optional<std::string_view> text_argument(PyObject* arg, const char* param) {
  if (!PyUnicode_Check(arg)) {
    set_error(PyExc_TypeError, "argument '" + std::string(param) + "': " + conversion_error_text(arg, kStrKind));
    return std::nullopt;
  }
  return utf8_view(arg);
}

Ref new_str(std::string_view text) {
  return Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

void set_error(PyObject* type, std::string_view text) {
  Ref message = new_str(text);
  // If the message cannot be made, the exception from that failure stays set, so an error is
  // pending either way.
  if (message) PyErr_SetObject(type, message.get());
}

namespace {

// The instance is raised only once all three attributes are on it. Every early return leaves the
// exception of the step that failed pending in its place.
void raise_coded(std::string_view text, ErrorCode code, std::size_t line, std::size_t offset) {
  PyObject* error_class = module_state().error_class;
  Ref message = new_str(text);
  if (!message) return;
  Ref instance = Ref::steal(PyObject_CallFunctionObjArgs(error_class, message.get(), nullptr));
  if (!instance) return;
  Ref name = new_str(error_code_name(code));
  Ref at_line = line != 0 ? Ref::steal(PyLong_FromSize_t(line)) : Ref::borrow(Py_None);
  Ref at_offset = offset != kNoOffset ? Ref::steal(PyLong_FromSize_t(offset)) : Ref::borrow(Py_None);
  if (!name || !at_line || !at_offset || PyObject_SetAttrString(instance.get(), "code", name.get()) != 0 ||
      PyObject_SetAttrString(instance.get(), "line", at_line.get()) != 0 ||
      PyObject_SetAttrString(instance.get(), "offset", at_offset.get()) != 0) {
    return;
  }
  PyErr_SetObject(error_class, instance.get());
}

}  // namespace

void set_error(const Error& error) { raise_coded(error.text(), error.code, error.line, error.offset); }

void set_error(ErrorCode code, std::string_view text) { raise_coded(text, code, 0, kNoOffset); }

void convert_to_host_error() {
  PyObject* raw_type = nullptr;
  PyObject* raw_value = nullptr;
  PyObject* raw_traceback = nullptr;
  PyErr_Fetch(&raw_type, &raw_value, &raw_traceback);
  PyErr_NormalizeException(&raw_type, &raw_value, &raw_traceback);
  // Ownership is taken only after normalizing, which may replace the fetched pointers with others.
  Ref type = Ref::steal(raw_type);
  Ref value = Ref::steal(raw_value);
  Ref traceback = Ref::steal(raw_traceback);
  if (!value) return;  // nothing was pending
  if (!PyErr_GivenExceptionMatches(type.get(), PyExc_Exception)) {
    // KeyboardInterrupt and friends are not conversion failures.
    PyErr_Restore(type.release(), value.release(), traceback.release());
    return;
  }
  // Normalizing does not attach the traceback to the exception object; without this the cause
  // would be shown without one.
  if (traceback) PyException_SetTraceback(value.get(), traceback.get());

  std::string text = type_name(value.get()).value_or("unknown") + ": ";
  // str() may raise, or return text holding a lone surrogate; both leave message_text empty and
  // lead to the placeholder. message has to outlive message_text, which points into it.
  Ref message = Ref::steal(PyObject_Str(value.get()));
  std::optional<std::string_view> message_text = message ? utf8_view(message.get()) : std::nullopt;
  if (message_text) {
    text += *message_text;
  } else {
    PyErr_Clear();
    text += "<exception str() failed>";
  }

  Ref text_object = new_str(text);
  // From here on a failure leaves its own exception pending, and the original one is dropped.
  if (!text_object) return;
  Ref error = Ref::steal(PyObject_CallFunctionObjArgs(PyExc_ValueError, text_object.get(), nullptr));
  if (!error) return;
  PyException_SetCause(error.get(), value.release());  // steals; keeps the original for tracebacks
  PyErr_SetObject(PyExc_ValueError, error.get());
}

// Call this only while an exception is pending, since the match test needs one.
bool discard_exception() {
  if (!PyErr_ExceptionMatches(PyExc_Exception)) return false;
  PyErr_Clear();
  return true;
}

bool append_or_raise(std::string& text, const AgentMessage& message) {
  // A refusal leaves text as it was, so messages appended earlier stay intact.
  if (auto refusal = append_message(text, message)) {
    set_error(*refusal);
    return false;
  }
  return true;
}

// The dict test comes first because it runs no Python code; only other objects pay for the
// isinstance test.
bool is_mapping(PyObject* obj) { return PyDict_Check(obj) || is_instance(obj, module_state().mapping_class); }

// A str or bytes also passes, being registered as a Sequence, so a caller that treats text
// differently must test for it first.
bool is_sequence(PyObject* obj) {
  return PyList_Check(obj) || PyTuple_Check(obj) || is_instance(obj, module_state().sequence_class);
}

bool take_mapping_items(PyObject* mapping, MappingItems& out) {
  out.keys = Ref::steal(PyMapping_Keys(mapping));
  if (!out.keys) return false;
  out.values = Ref::steal(PyMapping_Values(mapping));
  if (!out.values) return false;
  // Keys, values and length come from three separate calls, which a custom mapping may answer
  // inconsistently; length alone does not prove that position i exists in both lists.
  out.length = PyMapping_Size(mapping);
  return out.length >= 0;
}

// On false, key may already hold a new reference while value is empty, so neither should be used.
bool mapping_item(const MappingItems& items, Py_ssize_t i, Ref& key, Ref& value) {
  key = Ref::steal(PySequence_GetItem(items.keys.get(), i));
  if (!key) return false;
  value = Ref::steal(PySequence_GetItem(items.values.get(), i));
  return static_cast<bool>(value);
}

}  // namespace tarnwick::python
