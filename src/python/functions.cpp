// parse, serialize, to_json and from_json: bind, call the core, convert the result. A reader
// error, a refused message or a conversion failure is raised as ValueError with its text.
#include <array>
#include <string>

#include "convert/conversions.hpp"
#include "document/import_walk.hpp"
#include "python/binding.hpp"
#include "python/convert.hpp"
#include "python/functions.hpp"
#include "python/python_tree.hpp"
#include "parser/message_views.hpp"
#include "parser/reader.hpp"
#include "parser/writer.hpp"

namespace tarnwick::python {

namespace {

// Runs the conversions between notation text and Python objects on behalf of Python callers. Each
// entry binds its one argument and works inside call_guarded, returning an empty Ref as soon as a
// step fails. By then the exception must be set: the binding and the Python conversions set their
// own, while errors returned as core values have to go through set_error first.
constexpr const char* kInput[] = {"input"};

// The argument of a function whose only parameter is `input`; nullptr with TypeError set.
PyObject* bind_input(const char* name, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // The array length, the 1 given to bind and the length of kInput describe the same parameter
  // list and must change together.
  std::array<PyObject*, 1> bound{};
  if (!bind({name, kInput, 1}, args, nargs, kwnames, bound)) return nullptr;
  return bound[0];
}

}  // namespace

PyObject* py_parse(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&]() -> Ref {
    PyObject* input = bind_input("parse", args, nargs, kwnames);
    if (input == nullptr) return {};
    const std::optional<std::string_view> text = text_argument(input, "input");
    if (!text) return {};
    // Named so that it lasts until the return expression has been evaluated; an unnamed temporary
    // would end before the conversion starts.
    const GcPause pause;
    return notation_to_python(*text);
  });
}

PyObject* py_serialize(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&]() -> Ref {
    PyObject* input = bind_input("serialize", args, nargs, kwnames);
    if (input == nullptr) return {};
    // An empty result leaves no exception set, so the slower path below can start afresh from the
    // same object.
    if (auto written = serialize_plain(input)) return std::move(*written);
    const auto message = message_from_python(input);
    if (!message) return {};
    auto text = serialize_message(*message);
    if (!text) {
      set_error(text.error());
      return {};
    }
    return new_str(text.value());
  });
}

PyObject* py_to_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&]() -> Ref {
    PyObject* input = bind_input("to_json", args, nargs, kwnames);
    if (input == nullptr) return {};
    const std::optional<std::string_view> text = text_argument(input, "input");
    if (!text) return {};
    const auto views = parse_message_views(*text);  // cells point into the str's text, alive here
    if (!views) {
      set_error(views.error());
      return {};
    }
    const GcPause pause;
    return document_to_python(views->messages, text->size());
  });
}

PyObject* py_from_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&]() -> Ref {
    PyObject* input = bind_input("from_json", args, nargs, kwnames);
    if (input == nullptr) return {};
    // Starts as an empty string so that either branch can assign its outcome, and one check below
    // reports the error of both.
    Expected<std::string, Error> text = std::string();
    // For {"a": 1} the size is 7: 3 for the quoted key, 1 for the int, 1 for the colon and 2 for
    // the braces. An int counts 1 whatever its digits, so this is only an estimate.
    if (const auto rough_size = plain_document_size(input)) {
      const auto messages = import_document<PythonTree>(input, *rough_size);
      if (!messages) {
        set_error(messages.error());
        return {};
      }
      text = messages_to_notation(*messages);
    } else {
      auto document = json_value_from_python(input);
      if (!document) return {};
      text = document_to_notation(std::move(*document));
    }
    if (!text) {
      set_error(text.error());
      return {};
    }
    return new_str(text.value());
  });
}

}  // namespace tarnwick::python
