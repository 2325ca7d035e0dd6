// tool(func): a function's name, doc string, parameters and return annotation become one
// FunctionDef, with a Schema block for every annotated class its outputs reach; their notation
// text is stored on the function as __tarnwick__.
#include <array>
#include <string>
#include <vector>

#include "python/binding.hpp"
#include "python/functions.hpp"
#include "python/attributes.hpp"
#include "parser/words.hpp"

namespace tarnwick::python {

namespace {

// Annotated classes open inside one another. Real nesting stays far below; a chain built on
// the fly (a property that makes a new class each time) ends here instead of on the stack.
constexpr std::size_t kMaxClassNesting = 100;
// Schema blocks one call may write. Classes are not merged, so a few that each refer to the
// next twice would otherwise ask for 2^n blocks.
constexpr std::size_t kMaxSchemaBlocks = std::size_t{1} << 16;

// Python's int, str and float by their names; every other name is any.
DslType type_from_name(std::string_view name) { return words::plain_type(name).value_or(Any{}); }

// list[X] and typing.List[X] stand for X: the annotation to use, as a new reference.
Ref without_list(PyObject* typing, PyObject* annotation) {
  Ref origin = call_attribute(typing, "get_origin", annotation);
  if (!origin) return {};
  if (origin.get() == Py_None) return Ref::borrow(annotation);
  Ref builtins = Ref::steal(PyImport_ImportModule("builtins"));
  if (!builtins) return {};
  Ref list = Ref::steal(PyObject_GetAttrString(builtins.get(), "list"));
  if (!list) return {};
  if (origin.get() != list.get()) return Ref::borrow(annotation);
  Ref args = call_attribute(typing, "get_args", annotation);
  if (!args) return {};
  if (!PyTuple_Check(args.get())) {
    set_error(PyExc_TypeError, conversion_error_text(args.get(), kTupleKind));
    return {};
  }
  if (PyTuple_Size(args.get()) == 0) return Ref::borrow(annotation);
  return Ref::borrow(PyTuple_GetItem(args.get(), 0));
}

// Calls visit(key, value) for each item of a dict, in the dict's order, holding both while
// visit runs. Like dict's own iterator it raises RuntimeError when what visit runs (a property,
// a __hash__, a descriptor) changes the dict's size; unlike it, also when a key is replaced at the
// same size, which that iterator misses when the key removed was not yet visited. Each item is
// checked against the keys the dict held when the walk began: the same key object at the same
// place, and no item more.
template <class Visit>
bool walk_dict(PyObject* dict, Visit visit) {
  Ref keys = Ref::steal(PyDict_Keys(dict));
  if (!keys) return false;
  const Py_ssize_t size = PyList_Size(keys.get());
  Py_ssize_t position = 0;
  for (Py_ssize_t i = 0;; ++i) {
    if (PyDict_Size(dict) != size) {
      set_error(PyExc_RuntimeError, "dictionary changed size during iteration");
      return false;
    }
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    const bool more = PyDict_Next(dict, &position, &key, &value) != 0;
    if (!more && i == size) return true;
    if (!more || i == size || key != PyList_GetItem(keys.get(), i)) {
      set_error(PyExc_RuntimeError, "dictionary keys changed during iteration");
      return false;
    }
    Ref held_key = Ref::borrow(key);
    Ref held_value = Ref::borrow(value);
    if (!visit(held_key.get(), held_value.get())) return false;
  }
}

// Calls visit(name, value) for each item of an annotations dict, in the dict's order.
template <class Visit>
bool walk_annotations(PyObject* annotations, Visit visit) {
  if (!PyDict_Check(annotations)) {
    set_error(PyExc_TypeError, conversion_error_text(annotations, kDictKind));
    return false;
  }
  return walk_dict(annotations, [&](PyObject* key, PyObject* value) {
    std::optional<std::string> name = required_text(key);
    return name && visit(std::move(*name), value);
  });
}

class TypeReader {
 public:
  explicit TypeReader(PyObject* typing) : typing_(typing) {}

  // The DslType of an annotation; an annotated class adds its Schema block (after those of the
  // classes it reaches) and gives a Reference to it.
  std::optional<DslType> type_of(PyObject* annotation) {
    Ref target = without_list(typing_, annotation);
    if (!target) return std::nullopt;
    Ref annotations = Ref::steal(PyObject_GetAttrString(target.get(), "__annotations__"));
    if (!annotations) {
      if (!discard_exception()) return std::nullopt;
      return plain_type(target.get());
    }
    return annotated_class(target.get(), annotations.get());
  }

  std::vector<SchemaBlock>& schemas() { return schemas_; }

 private:
  // By __name__, else by str(); a string annotation such as "int" maps by its own text.
  static std::optional<DslType> plain_type(PyObject* type) {
    Ref name = Ref::steal(PyObject_GetAttrString(type, "__name__"));
    if (name) {
      const std::optional<std::string> text = required_text(name.get());
      if (!text) return std::nullopt;
      return type_from_name(*text);
    }
    if (!discard_exception()) return std::nullopt;
    Ref str = Ref::steal(PyObject_Str(type));
    const std::optional<std::string_view> text = str ? utf8_view(str.get()) : std::nullopt;
    if (text) return type_from_name(*text);
    if (!discard_exception()) return std::nullopt;
    return Any{};
  }

  std::optional<DslType> annotated_class(PyObject* cls, PyObject* annotations) {
    Ref name = Ref::steal(PyObject_GetAttrString(cls, "__name__"));
    if (!name) return std::nullopt;
    std::optional<std::string> label = required_text(name.get());
    if (!label) return std::nullopt;
    for (PyObject* open : open_) {
      if (open == cls) {
        set_error(PyExc_ValueError, "class " + *label + " reaches itself through its annotations");
        return std::nullopt;
      }
    }
    if (open_.size() == kMaxClassNesting) {
      set_error(PyExc_ValueError, "annotated classes nest deeper than " + std::to_string(kMaxClassNesting) + " levels");
      return std::nullopt;
    }
    if (Py_EnterRecursiveCall(" while reading annotations") != 0) return std::nullopt;
    open_.push_back(cls);  // the caller's Ref keeps cls alive while it is listed
    SchemaBlock schema{0, *label, {{"ID", Int{}}}};
    const bool walked = walk_annotations(annotations, [&](std::string field, PyObject* value) {
      std::optional<DslType> type = type_of(value);
      if (!type) return false;
      schema.fields.push_back({std::move(field), std::move(*type)});
      return true;
    });
    open_.pop_back();
    Py_LeaveRecursiveCall();
    if (!walked) return std::nullopt;
    if (schemas_.size() == kMaxSchemaBlocks) {
      set_error(PyExc_ValueError, "annotations reach more than " + std::to_string(kMaxSchemaBlocks) + " classes");
      return std::nullopt;
    }
    schemas_.push_back(std::move(schema));
    return Reference{std::move(*label), "ID"};
  }

  PyObject* typing_;  // borrowed from the caller
  std::vector<PyObject*> open_;
  std::vector<SchemaBlock> schemas_;
};

std::optional<std::string> description_of(PyObject* func) {
  Ref doc = Ref::steal(PyObject_GetAttrString(func, "__doc__"));
  if (!doc) {
    if (!discard_exception()) return std::nullopt;
    return "No description provided";
  }
  if (doc.get() == Py_None) return "No description provided";
  return required_text(doc.get());
}

// One input per parameter of inspect.signature(func), typed by its annotation's __name__.
bool read_inputs(PyObject* inspect, PyObject* func, std::vector<FunctionParam>& inputs) {
  Ref signature = call_attribute(inspect, "signature", func);
  if (!signature) return false;
  Ref parameters = Ref::steal(PyObject_GetAttrString(signature.get(), "parameters"));
  if (!parameters) return false;
  auto read_parameter = [&](PyObject* name, PyObject* param) {
    std::optional<std::string> param_name = required_text(name);
    if (!param_name) return false;
    Ref annotation = Ref::steal(PyObject_GetAttrString(param, "annotation"));
    if (!annotation) return false;
    std::string type_name;  // no annotation: any
    if (annotation.get() != Py_None) {
      Ref name_attr = Ref::steal(PyObject_GetAttrString(annotation.get(), "__name__"));
      if (name_attr) {
        std::optional<std::string> text = required_text(name_attr.get());
        if (!text) return false;
        type_name = std::move(*text);
      } else if (!discard_exception()) {
        return false;
      }
    }
    Ref default_value = Ref::steal(PyObject_GetAttrString(param, "default"));
    if (!default_value) return false;
    Ref empty = Ref::steal(PyObject_GetAttrString(inspect, "_empty"));
    if (!empty) return false;
    inputs.push_back({std::move(*param_name), type_from_name(type_name), default_value.get() == empty.get()});
    return true;
  };
  // A Signature's own parameters guard themselves (a read-only view of an OrderedDict, whose
  // iterator notices any change); a plain dict put in their place is walked like annotations.
  if (PyDict_CheckExact(parameters.get())) return walk_dict(parameters.get(), read_parameter);
  Ref items = Ref::steal(PyObject_CallMethod(parameters.get(), "items", nullptr));
  if (!items) return false;
  Ref iterator = Ref::steal(PyObject_GetIter(items.get()));
  if (!iterator) return false;
  while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
    if (!PyTuple_Check(item.get())) {
      set_error(PyExc_TypeError, conversion_error_text(item.get(), kTupleKind));
      return false;
    }
    PyObject* name = PyTuple_GetItem(item.get(), 0);  // borrowed from item
    if (name == nullptr) return false;
    PyObject* param = PyTuple_GetItem(item.get(), 1);
    if (param == nullptr) return false;
    if (!read_parameter(name, param)) return false;
  }
  return PyErr_Occurred() == nullptr;
}

// Outputs from the "return" type hint: the fields of an annotated class, else one "result".
bool read_outputs(PyObject* func, TypeReader& types, PyObject* typing, std::vector<FunctionParam>& outputs) {
  Ref hints = call_attribute(typing, "get_type_hints", func);
  if (!hints) return false;
  Ref key = new_str("return");
  if (!key) return false;
  Ref hint = Ref::steal(PyObject_GetItem(hints.get(), key.get()));
  if (!hint) return discard_exception();  // no return annotation: no outputs
  if (hint.get() == Py_None) return true;

  Ref target = without_list(typing, hint.get());
  if (!target) return false;
  Ref annotations = Ref::steal(PyObject_GetAttrString(target.get(), "__annotations__"));
  if (!annotations) {
    if (!discard_exception()) return false;
    std::optional<DslType> type = types.type_of(target.get());
    if (!type) return false;
    outputs.push_back({"result", std::move(*type), true});
    return true;
  }
  return walk_annotations(annotations.get(), [&](std::string name, PyObject* value) {
    std::optional<DslType> type = types.type_of(value);
    if (!type) return false;
    outputs.push_back({std::move(name), std::move(*type), true});
    return true;
  });
}

Ref decorate(PyObject* func) {
  Ref inspect = Ref::steal(PyImport_ImportModule("inspect"));
  if (!inspect) return {};
  Ref name = Ref::steal(PyObject_GetAttrString(func, "__name__"));
  if (!name) return {};
  FunctionDef function;
  std::optional<std::string> function_name = required_text(name.get());
  if (!function_name) return {};
  function.name = std::move(*function_name);
  std::optional<std::string> description = description_of(func);
  if (!description) return {};
  function.description = std::move(*description);
  if (!read_inputs(inspect.get(), func, function.inputs)) return {};

  Ref typing = Ref::steal(PyImport_ImportModule("typing"));
  if (!typing) return {};
  TypeReader types(typing.get());
  if (!read_outputs(func, types, typing.get(), function.outputs)) return {};

  std::string text;
  for (SchemaBlock& schema : types.schemas()) {
    if (!append_or_raise(text, std::move(schema))) return {};
    text += '\n';
  }
  if (!append_or_raise(text, FunctionsBlock{{std::move(function)}})) return {};
  Ref value = new_str(text);
  if (!value || PyObject_SetAttrString(func, "__tarnwick__", value.get()) != 0) return {};
  return Ref::borrow(func);
}

constexpr const char* kToolParams[] = {"func"};

}  // namespace

PyObject* py_tool(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&]() -> Ref {
    std::array<PyObject*, 1> bound{};
    if (!bind({"tool", kToolParams, 1}, args, nargs, kwnames, bound)) return {};
    return decorate(bound[0]);
  });
}

}  // namespace tarnwick::python
