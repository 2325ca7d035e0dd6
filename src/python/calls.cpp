// The module's private entries for tool calling, used by tarnwick.toolbox: the core's toolbox
// (its checker held in a capsule), the checked calls of a reply, and the notation of a reply. All
// checking and typing is the core's; these only convert.
#include <array>
#include <memory>
#include <string>

#include "calls/answer_writer.hpp"
#include "calls/reply_check.hpp"
#include "calls/find_notation.hpp"
#include "calls/read_answers.hpp"
#include "calls/grammar.hpp"
#include "calls/json_schema.hpp"
#include "convert/conversions.hpp"
#include "convert/toolbox.hpp"
#include "python/binding.hpp"
#include "python/convert.hpp"
#include "python/functions.hpp"
#include "base/unicode.hpp"
#include "parser/reader.hpp"

namespace tarnwick::python {

namespace {

constexpr const char* kCapsuleName = "tarnwick.Catalogue";

// A catalogue capsule made by _toolbox: its context holds the toolbox the catalogue lives in.
void free_toolbox(PyObject* capsule) {
  delete static_cast<std::shared_ptr<const Toolbox>*>(PyCapsule_GetContext(capsule));
}


const Catalogue* catalogue_of(PyObject* capsule) {
  return static_cast<const Catalogue*>(PyCapsule_GetPointer(capsule, kCapsuleName));  // TypeError-like when not one
}

// A typed argument as a Python object. Values nest as deep as the JSON reader allows, or as the
// export nests records (60 records, two levels each), so the recursion is bounded.
Ref to_python(const JsonValue& value) {
  struct Visitor {
    Ref operator()(std::nullptr_t) const { return Ref::borrow(Py_None); }
    Ref operator()(bool b) const { return Ref::borrow(b ? Py_True : Py_False); }
    Ref operator()(std::int64_t i) const { return Ref::steal(PyLong_FromLongLong(i)); }
    Ref operator()(std::uint64_t u) const { return Ref::steal(PyLong_FromUnsignedLongLong(u)); }
    Ref operator()(double d) const { return Ref::steal(PyFloat_FromDouble(d)); }
    Ref operator()(const BigInteger& b) const { return Ref::steal(PyLong_FromString(b.digits.c_str(), nullptr, 10)); }
    Ref operator()(const std::string& s) const { return new_str(s); }
    Ref operator()(const JsonArray& array) const {
      Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(array.size())));
      if (!list) return {};
      for (std::size_t i = 0; i < array.size(); ++i) {
        Ref item = to_python(array[i]);
        if (!item) return {};
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item.release());  // steals item
      }
      return list;
    }
    Ref operator()(const JsonObject& object) const {
      Ref dict = Ref::steal(PyDict_New());
      if (!dict) return {};
      for (const JsonMember& member : object.members()) {
        Ref key = new_str(member.key);
        Ref item = key ? to_python(member.value) : Ref{};
        if (!item || PyDict_SetItem(dict.get(), key.get(), item.get()) != 0) return {};
      }
      return dict;
    }
  };
  return std::visit(Visitor{}, value.v);
}

// (name, {argument: value}) in reply order.
Ref call_to_python(const CheckedCall& call) {
  Ref arguments = Ref::steal(PyDict_New());
  if (!arguments) return {};
  for (const auto& [key, value] : call.arguments) {
    Ref name = new_str(key);
    Ref item = name ? to_python(value) : Ref{};
    if (!item || PyDict_SetItem(arguments.get(), name.get(), item.get()) != 0) return {};
  }
  Ref name = new_str(call.function);
  if (!name) return {};
  return Ref::steal(PyTuple_Pack(2, name.get(), arguments.get()));
}

// A refused call as the Toolbox takes it: (text, kind, path).
Ref refusal_to_python(const CallError& error) {
  Ref text = new_str(error.text());
  Ref kind = text ? new_str(call_fault_name(error.fault)) : Ref{};
  Ref path = kind ? new_str(error.path) : Ref{};
  if (!path) return {};
  return Ref::steal(PyTuple_Pack(3, text.get(), kind.get(), path.get()));
}

// The outcomes of a reply as the Toolbox takes them: a list of (name, arguments) for a call and
// (text, kind, path) for a refused one, or one str when the reply as a whole is refused.
Ref outcomes_to_python(const Expected<std::vector<CallOutcome>, CallError>& outcomes) {
  if (!outcomes) return new_str(outcomes.error().text());
  const GcPause pause;
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(outcomes.value().size())));
  if (!list) return {};
  Py_ssize_t i = 0;
  for (const CallOutcome& outcome : outcomes.value()) {
    Ref item = outcome ? call_to_python(outcome.value()) : refusal_to_python(outcome.error());
    if (!item) return {};
    PyList_SetItem(list.get(), i++, item.release());  // steals item
  }
  return list;
}

constexpr const char* kStreamName = "tarnwick.ReplyCalls";

// A reply read as it arrives, holding the catalogue capsule it reads against.
struct CallStream {
  Ref catalogue;
  ReplyCalls calls;
};

void free_stream(PyObject* capsule) { delete static_cast<CallStream*>(PyCapsule_GetPointer(capsule, kStreamName)); }

CallStream* stream_of(PyObject* capsule) {
  return static_cast<CallStream*>(PyCapsule_GetPointer(capsule, kStreamName));  // ValueError when not one
}

constexpr const char* kStreamParams[] = {"catalogue"};
constexpr const char* kFeedParams[] = {"stream", "piece"};
constexpr const char* kFinishParams[] = {"stream"};
constexpr const char* kCheckParams[] = {"catalogue", "reply"};
constexpr const char* kTextParams[] = {"text"};
constexpr const char* kAnswersParams[] = {"text", "catalogue"};
constexpr const char* kDefinitionParams[] = {"definition"};
constexpr const char* kDefinitionsParams[] = {"definitions"};
constexpr const char* kRefusalParams[] = {"function", "argument", "expected", "found"};
constexpr const char* kGrammarParams[] = {"catalogue", "syntax", "prose"};
constexpr const char* kDetailParams[] = {"detail"};

}  // namespace

// (catalogue capsule, catalogue text, instructions text) of the core toolbox that a JSON array of
// definitions makes. The capsule points at the toolbox's checker and owns the toolbox.
PyObject* py_toolbox(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&]() -> Ref {
    std::array<PyObject*, 1> bound{};
    if (!bind({"_toolbox", kDefinitionsParams, 1}, args, nargs, kwnames, bound)) return {};
    const std::optional<std::string_view> json = text_argument(bound[0], "definitions");
    if (!json) return {};
    auto box = Toolbox::from_definitions(*json);
    if (!box) {
      set_error(box.error());
      return {};
    }
    auto owner = std::make_unique<std::shared_ptr<const Toolbox>>(*box);
    Ref capsule = Ref::steal(PyCapsule_New(const_cast<Catalogue*>(&(*box)->checker()), kCapsuleName, free_toolbox));
    if (!capsule || PyCapsule_SetContext(capsule.get(), owner.get()) != 0) return {};
    owner.release();  // the capsule owns it now
    Ref catalogue = new_str((*box)->catalogue());
    Ref instructions = catalogue ? new_str((*box)->instructions()) : Ref{};
    if (!instructions) return {};
    return Ref::steal(PyTuple_Pack(3, capsule.get(), catalogue.get(), instructions.get()));
  });
}

PyObject* py_check_calls(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&]() -> Ref {
    std::array<PyObject*, 2> bound{};
    if (!bind({"_check_calls", kCheckParams, 2}, args, nargs, kwnames, bound)) return {};
    const Catalogue* catalogue = catalogue_of(bound[0]);
    if (catalogue == nullptr) return {};
    const std::optional<std::string_view> reply = text_argument(bound[1], "reply");
    if (!reply) return {};
    return outcomes_to_python(check_each_call(*catalogue, *reply));
  });
}

PyObject* py_call_stream(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&]() -> Ref {
    std::array<PyObject*, 1> bound{};
    if (!bind({"_call_stream", kStreamParams, 1}, args, nargs, kwnames, bound)) return {};
    const Catalogue* catalogue = catalogue_of(bound[0]);
    if (catalogue == nullptr) return {};
    std::unique_ptr<CallStream> stream(new CallStream{Ref::borrow(bound[0]), ReplyCalls(*catalogue)});
    Ref capsule = Ref::steal(PyCapsule_New(stream.get(), kStreamName, free_stream));
    if (capsule) stream.release();  // the capsule owns it now
    return capsule;
  });
}

PyObject* py_stream_feed(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&]() -> Ref {
    std::array<PyObject*, 2> bound{};
    if (!bind({"_stream_feed", kFeedParams, 2}, args, nargs, kwnames, bound)) return {};
    CallStream* stream = stream_of(bound[0]);
    if (stream == nullptr) return {};
    const std::optional<std::string_view> piece = text_argument(bound[1], "piece");
    if (!piece) return {};
    return outcomes_to_python(stream->calls.feed(*piece));
  });
}

PyObject* py_stream_finish(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&]() -> Ref {
    std::array<PyObject*, 1> bound{};
    if (!bind({"_stream_finish", kFinishParams, 1}, args, nargs, kwnames, bound)) return {};
    CallStream* stream = stream_of(bound[0]);
    if (stream == nullptr) return {};
    return outcomes_to_python(stream->calls.finish());
  });
}

// The ERROR Result saying a text on one line, as every face writes it.
PyObject* py_error_answer(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&]() -> Ref {
    std::array<PyObject*, 1> bound{};
    if (!bind({"_error_answer", kTextParams, 1}, args, nargs, kwnames, bound)) return {};
    const std::optional<std::string_view> text = text_argument(bound[0], "text");
    if (!text) return {};
    return new_str(error_answer(*text));
  });
}

PyObject* py_find_notation(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&]() -> Ref {
    std::array<PyObject*, 1> bound{};
    if (!bind({"_find_notation", kTextParams, 1}, args, nargs, kwnames, bound)) return {};
    const std::optional<std::string_view> text = text_argument(bound[0], "text");
    if (!text) return {};
    std::string scratch;
    return new_str(find_notation(*text, scratch));
  });
}

// (catalogue text, {"name","description","parameters"} as JSON text, whether the one output
// result:any stands for the whole value) of one definition given as JSON text.
PyObject* py_json_schema_tool(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&]() -> Ref {
    std::array<PyObject*, 1> bound{};
    if (!bind({"_json_schema_tool", kDefinitionParams, 1}, args, nargs, kwnames, bound)) return {};
    const std::optional<std::string_view> json = text_argument(bound[0], "definition");
    if (!json) return {};
    if (trim_white_space(*json).starts_with('[')) {
      set_error(Error(ErrorCode::BadDefinition, "expected one definition, found a list"));
      return {};
    }
    auto tools = read_definitions(*json);
    if (!tools) {
      set_error(tools.error());
      return {};
    }
    auto text = schema_tools_text(*tools);
    if (!text) {
      set_error(text.error());
      return {};
    }
    const SchemaTool& tool = tools->tools.front();
    Ref notation = new_str(*text);
    Ref definition = notation ? new_str(tool.definition) : Ref{};
    if (!definition) return {};
    return Ref::steal(PyTuple_Pack(3, notation.get(), definition.get(), tool.whole_result ? Py_True : Py_False));
  });
}

// The CallError text for an argument the Python layer could not convert, worded by the core.
PyObject* py_argument_refusal(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&]() -> Ref {
    std::array<PyObject*, 4> bound{};
    if (!bind({"_argument_refusal", kRefusalParams, 4}, args, nargs, kwnames, bound)) return {};
    std::array<std::string_view, 3> texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::optional<std::string_view> text = text_argument(bound[i], kRefusalParams[i]);
      if (!text) return {};
      texts[i] = *text;
    }
    const std::optional<JsonValue> found = json_value_from_python(bound[3]);
    if (!found) return {};
    return new_str(argument_refusal(texts[0], texts[1], texts[2], *found).text());
  });
}

// Raises the refusal of a tool definition the Python layer could not make JSON, worded by the core.
PyObject* py_refuse_definition(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&]() -> Ref {
    std::array<PyObject*, 1> bound{};
    if (!bind({"_refuse_definition", kDetailParams, 1}, args, nargs, kwnames, bound)) return {};
    const std::optional<std::string_view> detail = text_argument(bound[0], "detail");
    if (detail) set_error(Error(ErrorCode::BadDefinition, std::string(*detail)));
    return {};
  });
}

// The grammar of a Toolbox's calls; ValueError for an unknown syntax.
PyObject* py_grammar(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&]() -> Ref {
    std::array<PyObject*, 3> bound{};
    if (!bind({"_grammar", kGrammarParams, 3}, args, nargs, kwnames, bound)) return {};
    const Catalogue* catalogue = catalogue_of(bound[0]);
    if (catalogue == nullptr) return {};
    const std::optional<std::string_view> name = text_argument(bound[1], "syntax");
    if (!name) return {};
    const int prose = PyObject_IsTrue(bound[2]);
    if (prose < 0) return {};
    const auto syntax = grammar_syntax(*name);
    auto grammar = syntax ? catalogue_grammar(*catalogue, *syntax, prose == 1) : unexpected(syntax.error());
    if (!grammar) {
      set_error(grammar.error());
      return {};
    }
    return new_str(*grammar);
  });
}

// The JSON text of the answers in text (calls/read_answers.hpp), typed by the catalogue's output
// types where catalogue (notation) is not empty.
PyObject* py_read_answers(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&]() -> Ref {
    std::array<PyObject*, 2> bound{};
    if (!bind({"_read_answers", kAnswersParams, 2}, args, nargs, kwnames, bound)) return {};
    const std::optional<std::string_view> text = text_argument(bound[0], "text");
    if (!text) return {};
    const std::optional<std::string_view> catalogue = text_argument(bound[1], "catalogue");
    if (!catalogue) return {};
    auto answers = read_answers(*text, *catalogue);
    if (!answers) {
      set_error(answers.error());
      return {};
    }
    return new_str(*answers);
  });
}

}  // namespace tarnwick::python
