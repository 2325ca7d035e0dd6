// Messages to and from their Python shape: record types are dicts in declared field order,
// alternatives are str names or single-item dicts, pairs and Reference payloads are tuples.
// Reading follows the nesting of the message types, so it needs no depth bound.
#include <bitset>
#include <climits>
#include <memory>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "python/binding.hpp"
#include "python/conversion_errors.hpp"
#include "python/convert.hpp"
#include "python/module_state.hpp"
#include "python/str_cache.hpp"
#include "parser/reader.hpp"
#include "value_form/value_form_names.hpp"
#include "parser/words.hpp"
#include "parser/writer.hpp"

namespace tarnwick::python {

namespace {

// MARK: - Messages to Python

using value_form::kMessageNames;
using value_form::kStatusNames;
using value_form::kTypeNames;
using Keys = std::span<const std::string_view>;

// Message dicts of one call. Keys, type words and short names repeat from block to block; the
// cache makes each of them once.
class MessageToPython {
 public:
  explicit MessageToPython(std::size_t input_bytes) : strs_(input_bytes), names_(module_state().names) {}

  Ref message(const AgentMessage& message) {
    return dict(std::span(names_.message_names).subspan(message.index(), 1),
                {std::visit([&](const auto& block) { return this->block(block); }, message)});
  }

  // The Data message of records made elsewhere.
  Ref data_message(Ref schema_label, Ref records) {
    return dict(std::span(names_.message_names).subspan(1, 1), {dict(names_.data_block_keys, {std::move(schema_label), std::move(records)})});
  }

  // The Call message of arguments (a list of pairs) made elsewhere.
  Ref call_message(Ref function_name, Ref arguments) {
    return dict(std::span(names_.message_names).subspan(3, 1),
                {dict(names_.call_block_keys, {std::move(function_name), std::move(arguments)})});
  }

  // The Result message of records made elsewhere.
  Ref result_message(const std::vector<FunctionParam>& output_schema, Ref records, ResultStatus status,
                     std::optional<std::string_view> error_message) {
    return dict(std::span(names_.message_names).subspan(4, 1),
                {dict(names_.result_block_keys,
                      {list_of(output_schema, [&](const FunctionParam& p) { return param(p); }), std::move(records),
                       Ref::borrow(names_.status_names[status == ResultStatus::Error ? 1 : 0]),
                       error_message ? new_str(*error_message) : Ref::borrow(Py_None)})});
  }

  // Short cells repeat too (names, codes, empty values).
  Ref cell(std::string_view text) { return strs_.get(text); }

  // A call argument or the payload of Reference.
  Ref pair(std::string_view first, std::string_view second) {
    Ref a = strs_.get(first);
    Ref b = cell(second);
    if (!a || !b) return {};
    return Ref::steal(PyTuple_Pack(2, a.get(), b.get()));
  }

 private:
  // A dict of keys[i]: values[i], or nothing when any value (or the dict) could not be made.
  Ref dict(std::span<PyObject* const> keys, std::initializer_list<Ref> values) {
    for (const Ref& value : values) {
      if (!value) return {};
    }
    Ref d = Ref::steal(PyDict_New());
    const Ref* value = values.begin();
    for (PyObject* key : keys) {
      if (!d || PyDict_SetItem(d.get(), key, (value++)->get()) != 0) return {};
    }
    return d;
  }

  template <class T, class Convert>
  Ref list_of(const std::vector<T>& items, Convert convert) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
    if (!list) return {};
    for (std::size_t i = 0; i < items.size(); ++i) {
      Ref item = convert(items[i]);
      if (!item) return {};
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item.release());  // steals; in range
    }
    return list;
  }

  Ref optional_str(const std::optional<std::string>& text) { return text ? new_str(*text) : Ref::borrow(Py_None); }

  Ref records(const std::vector<Record>& records) {
    return list_of(records, [&](const Record& record) { return list_of(record, [&](const std::string& c) { return cell(c); }); });
  }

  Ref type(const DslType& type) {
    if (const auto* ref = std::get_if<Reference>(&type)) return dict(std::span(names_.type_names).subspan(4, 1), {pair(ref->label, ref->field)});
    return Ref::borrow(names_.type_names[type.index()]);
  }

  Ref field(const SchemaField& field) {
    return dict(names_.schema_field_keys, {strs_.get(field.name), type(field.field_type)});
  }

  Ref param(const FunctionParam& param) {
    return dict(names_.param_keys,
                {strs_.get(param.name), type(param.param_type), Ref::borrow(param.required ? Py_True : Py_False)});
  }

  Ref function(const FunctionDef& function) {
    return dict(names_.function_keys,
                {new_str(function.name), new_str(function.description),
                 list_of(function.inputs, [&](const FunctionParam& p) { return param(p); }),
                 list_of(function.outputs, [&](const FunctionParam& p) { return param(p); })});
  }

  Ref block(const SchemaBlock& b) {
    return dict(names_.schema_block_keys, {Ref::steal(PyLong_FromLong(b.id)), new_str(b.label),
                                               list_of(b.fields, [&](const SchemaField& f) { return field(f); })});
  }
  Ref block(const DataBlock& b) {
    return dict(names_.data_block_keys, {optional_str(b.schema_label), records(b.records)});
  }
  Ref block(const FunctionsBlock& b) {
    return dict(names_.functions_block_keys, {list_of(b.functions, [&](const FunctionDef& f) { return function(f); })});
  }
  Ref block(const CallBlock& b) {
    return dict(names_.call_block_keys,
                {new_str(b.function_name), list_of(b.arguments, [&](const auto& p) { return pair(p.first, p.second); })});
  }
  Ref block(const ResultBlock& b) {
    return dict(names_.result_block_keys,
                {list_of(b.output_schema, [&](const FunctionParam& p) { return param(p); }), records(b.records),
                 Ref::borrow(names_.status_names[b.status == ResultStatus::Error ? 1 : 0]), optional_str(b.error_message)});
  }

  StrCache<32> strs_;
  const ValueFormStrs& names_;  // keys and names, made once per process
};

// MARK: - Python to one message

using Names = Keys;

// "`Success` or `Error`"; "one of `Int`, `Str`, `Float`, `Any`, `Reference`".
std::string expected_names(Names names) {
  if (names.size() == 2) return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

bool read_text(PyObject* obj, std::string& out) {
  if (!PyUnicode_Check(obj)) return fail_unexpected_type(obj, kStrKind);
  const std::optional<std::string_view> text = utf8_view(obj);
  if (!text) return fail_host();
  out.assign(*text);
  return true;
}

bool read_optional_text(PyObject* obj, std::optional<std::string>& out) {
  if (obj == Py_None) {
    out.reset();
    return true;
  }
  std::string text;
  if (!read_text(obj, text)) return false;
  out = std::move(text);
  return true;
}

// Lists: any sequence (a str reads as its characters), or a set in its own order.
template <class T, class ReadItem>
bool read_list(PyObject* obj, std::vector<T>& out, ReadItem read_item) {
  out.clear();
  auto read_one = [&](PyObject* item) {
    T value{};
    if (!read_item(item, value)) return false;
    out.push_back(std::move(value));
    return true;
  };
  if (is_sequence(obj)) {
    const Py_ssize_t length = PySequence_Size(obj);
    if (length < 0) return fail_host();
    out.reserve(static_cast<std::size_t>(length));  // a record grown by doubling cost four allocations
    for (Py_ssize_t i = 0; i < length; ++i) {
      // A new reference: reading the item may run code that drops it from the sequence.
      Ref item = Ref::steal(PySequence_GetItem(obj, i));
      if (!item) return fail_host();
      if (!read_one(item.get())) return false;
    }
    return true;
  }
  if (PyAnySet_Check(obj)) {
    Ref iterator = Ref::steal(PyObject_GetIter(obj));
    if (!iterator) return fail_host();
    while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
      if (!read_one(item.get())) return false;
    }
    return PyErr_Occurred() == nullptr || fail_host();
  }
  return fail_unexpected_type(obj, kSequenceKind);
}

// A sequence of exactly two texts: a call argument, or the payload of Reference.
bool read_pair(PyObject* obj, std::pair<std::string, std::string>& out) {
  if (!is_sequence(obj)) return fail_unexpected_type(obj, kSequenceKind);
  const Py_ssize_t length = PySequence_Size(obj);
  if (length < 0) return fail_host();
  if (length != 2) return fail("expected sequence of length 2, got " + std::to_string(length));
  Ref first = Ref::steal(PySequence_GetItem(obj, 0));
  if (!first) return fail_host();
  if (!read_text(first.get(), out.first)) return false;
  Ref second = Ref::steal(PySequence_GetItem(obj, 1));
  if (!second) return fail_host();
  return read_text(second.get(), out.second);
}

bool read_texts(PyObject* obj, Record& out) { return read_list(obj, out, read_text); }

bool read_required(PyObject* obj, bool& out) {
  const int truth = PyObject_IsTrue(obj);
  if (truth < 0) return fail_host();
  out = truth == 1;
  return true;
}

bool read_id(PyObject* obj, std::int32_t& out) {
  Ref index = Ref::steal(PyNumber_Index(obj));
  if (!index) return fail_host();
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  if (value == -1 && PyErr_Occurred() != nullptr) return fail_host();
  if (overflow != 0 || value < INT32_MIN || value > INT32_MAX) {
    // The wording CPython uses when an int does not fit a C int.
    PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C int");
    return fail_host();
  }
  out = static_cast<std::int32_t>(value);
  return true;
}

std::optional<std::size_t> field_index(PyObject* key, Keys keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (PyUnicode_CompareWithASCIIString(key, keys[i].data()) == 0) return i;  // literals: NUL-terminated
  }
  return std::nullopt;
}

// A record type: a mapping whose str keys name fields; read_field(i, value) reads field i.
// Keys that name no field are skipped unread; the first error in the mapping's order wins
// over a missing field. Bit i of optional_mask marks field i as an optional text.
template <class ReadField>
bool read_record_type(PyObject* obj, Keys fields, unsigned optional_mask, ReadField read_field) {
  if (!is_mapping(obj)) return fail_unexpected_type(obj, kMappingKind);
  MappingItems items;
  if (!take_mapping_items(obj, items)) return fail_host();
  std::bitset<8> seen;
  for (Py_ssize_t i = 0; i < items.length; ++i) {
    Ref key;
    Ref value;
    if (!mapping_item(items, i, key, value)) return fail_host();
    if (!PyUnicode_Check(key.get())) return fail("dict keys must have type str");
    const std::optional<std::size_t> index = field_index(key.get(), fields);
    if (!index) continue;
    if (seen[*index]) return fail("duplicate field `" + std::string(fields[*index]) + "`");
    seen[*index] = true;
    if (!read_field(*index, value.get())) return false;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!seen[i] && (optional_mask >> i & 1U) == 0) return fail("missing field `" + std::string(fields[i]) + "`");
  }
  return true;
}

// An alternative: its name as a str, or a single-item mapping from the name to the payload.
// read(index, payload) gets nullptr as payload for the bare name.
template <class Read>
bool read_alternative(PyObject* obj, Names names, Read read) {
  auto index_of = [&](PyObject* name, std::size_t& index) {
    const std::optional<std::string_view> text = utf8_view(name);
    if (!text) return fail_host();
    for (index = 0; index < names.size(); ++index) {
      if (*text == names[index]) return true;
    }
    return fail("unknown variant `" + std::string(*text) + "`, expected " + expected_names(names));
  };
  std::size_t index = 0;
  if (PyUnicode_Check(obj)) return index_of(obj, index) && read(index, nullptr);
  if (!is_mapping(obj)) return fail("expected either a str or dict for enum");

  const Py_ssize_t size = PyObject_Size(obj);
  if (size < 0) return fail_host();
  if (size != 1) return fail("expected tagged enum dict to have exactly 1 key");
  Ref keys = Ref::steal(PyMapping_Keys(obj));
  if (!keys) return fail_host();
  Ref key = Ref::steal(PySequence_GetItem(keys.get(), 0));
  if (!key) return fail_host();
  if (!PyUnicode_Check(key.get())) return fail("dict keys must have type str");
  if (!index_of(key.get(), index)) return false;
  Ref payload = Ref::steal(PyObject_GetItem(obj, key.get()));
  if (!payload) return fail_host();
  return read(index, payload.get());
}

bool read_type(PyObject* obj, DslType& out) {
  return read_alternative(obj, kTypeNames, [&](std::size_t index, PyObject* payload) {
    switch (index) {
      case 0: out = Int{}; return true;
      case 1: out = Str{}; return true;
      case 2: out = Float{}; return true;
      case 3: out = Any{}; return true;
      default: break;
    }
    if (payload == nullptr) return fail("invalid type: unit variant, expected tuple variant");
    std::pair<std::string, std::string> pair;
    if (!read_pair(payload, pair)) return false;
    out = Reference{std::move(pair.first), std::move(pair.second)};
    return true;
  });
}

bool read_status(PyObject* obj, ResultStatus& out) {
  return read_alternative(obj, kStatusNames, [&](std::size_t index, PyObject*) {
    out = index == 0 ? ResultStatus::Success : ResultStatus::Error;
    return true;
  });
}

bool read_schema_field(PyObject* obj, SchemaField& out) {
  return read_record_type(obj, value_form::kSchemaFieldKeys, 0, [&](std::size_t i, PyObject* v) {
    return i == 0 ? read_text(v, out.name) : read_type(v, out.field_type);
  });
}

bool read_param(PyObject* obj, FunctionParam& out) {
  return read_record_type(obj, value_form::kParamKeys, 0, [&](std::size_t i, PyObject* v) {
    if (i == 0) return read_text(v, out.name);
    return i == 1 ? read_type(v, out.param_type) : read_required(v, out.required);
  });
}

bool read_function(PyObject* obj, FunctionDef& out) {
  return read_record_type(obj, value_form::kFunctionKeys, 0, [&](std::size_t i, PyObject* v) {
    switch (i) {
      case 0: return read_text(v, out.name);
      case 1: return read_text(v, out.description);
      case 2: return read_list(v, out.inputs, read_param);
      default: return read_list(v, out.outputs, read_param);
    }
  });
}

bool read_block(PyObject* obj, SchemaBlock& out) {
  return read_record_type(obj, value_form::kSchemaBlockKeys, 0, [&](std::size_t i, PyObject* v) {
    switch (i) {
      case 0: return read_id(v, out.id);
      case 1: return read_text(v, out.label);
      default: return read_list(v, out.fields, read_schema_field);
    }
  });
}

bool read_block(PyObject* obj, DataBlock& out) {
  return read_record_type(obj, value_form::kDataBlockKeys, value_form::kDataBlockOptional, [&](std::size_t i, PyObject* v) {
    return i == 0 ? read_optional_text(v, out.schema_label) : read_list(v, out.records, read_texts);
  });
}

bool read_block(PyObject* obj, FunctionsBlock& out) {
  return read_record_type(obj, value_form::kFunctionsBlockKeys, 0,
                          [&](std::size_t, PyObject* v) { return read_list(v, out.functions, read_function); });
}

bool read_block(PyObject* obj, CallBlock& out) {
  return read_record_type(obj, value_form::kCallBlockKeys, 0, [&](std::size_t i, PyObject* v) {
    return i == 0 ? read_text(v, out.function_name) : read_list(v, out.arguments, read_pair);
  });
}

bool read_block(PyObject* obj, ResultBlock& out) {
  return read_record_type(obj, value_form::kResultBlockKeys, value_form::kResultBlockOptional, [&](std::size_t i, PyObject* v) {
    switch (i) {
      case 0: return read_list(v, out.output_schema, read_param);
      case 1: return read_list(v, out.records, read_texts);
      case 2: return read_status(v, out.status);
      default: return read_optional_text(v, out.error_message);
    }
  });
}

template <class Block>
bool read_message_block(PyObject* payload, AgentMessage& out) {
  Block block;
  if (!read_block(payload, block)) return false;
  out = std::move(block);
  return true;
}

}  // namespace

namespace {

// Builds the list of message dicts as the reader hands blocks over. A failed Python call stops
// the building; the exception stays set and the reader's remaining calls are ignored.
class PythonSink final : public PythonMessageSink {
 public:
  explicit PythonSink(std::size_t text_bytes) : python_(text_bytes) {}

  Ref take_messages() override {
    if (!ok_) return {};
    Ref taken = std::exchange(list_, Ref::steal(PyList_New(0)));
    ok_ = static_cast<bool>(list_);
    return ok_ ? std::move(taken) : Ref();
  }

  void on_block(AgentMessage message) override { append(python_.message(message)); }

  void on_data_begin(std::optional<std::string_view> schema_label) override {
    if (!ok_) return;
    label_ = schema_label ? new_str(*schema_label) : Ref::borrow(Py_None);
    records_ = Ref::steal(PyList_New(0));
    ok_ = label_ && records_;
  }

  void on_record(std::span<const std::string_view> values) override { add_record(values); }

  void on_data_end() override {
    if (!ok_) return;
    append(python_.data_message(std::move(label_), std::move(records_)));
  }

  // Calls and results go to Python as they are read too, not through a message of copied texts.
  void on_call_begin(std::string_view function_name) override {
    if (!ok_) return;
    label_ = new_str(function_name);
    records_ = Ref::steal(PyList_New(0));
    ok_ = label_ && records_;
  }

  void on_argument(std::string_view key, std::string_view value) override {
    if (!ok_) return;
    Ref pair = python_.pair(key, value);
    ok_ = pair && PyList_Append(records_.get(), pair.get()) == 0;
  }

  void on_call_end() override {
    if (!ok_) return;
    append(python_.call_message(std::move(label_), std::move(records_)));
  }

  void on_result_begin(std::vector<FunctionParam> output_schema) override {
    if (!ok_) return;
    output_schema_ = std::move(output_schema);
    records_ = Ref::steal(PyList_New(0));
    ok_ = static_cast<bool>(records_);
  }

  void on_result_record(std::span<const std::string_view> values) override { add_record(values); }

  void on_result_end(ResultStatus status, std::optional<std::string_view> error_message) override {
    if (!ok_) return;
    append(python_.result_message(output_schema_, std::move(records_), status, error_message));
  }

  // The list, or nothing with the exception of the first failure set.
  Ref take() { return ok_ ? std::move(list_) : Ref(); }

 private:
  void append(Ref item) {
    if (!ok_) return;
    ok_ = item && PyList_Append(list_.get(), item.get()) == 0;
  }

  void add_record(std::span<const std::string_view> values) {
    if (!ok_) return;
    Ref record = Ref::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
    ok_ = static_cast<bool>(record);
    for (std::size_t i = 0; ok_ && i < values.size(); ++i) {
      Ref value = python_.cell(values[i]);
      ok_ = static_cast<bool>(value);
      if (ok_) PyList_SetItem(record.get(), static_cast<Py_ssize_t>(i), value.release());  // steals; in range
    }
    ok_ = ok_ && PyList_Append(records_.get(), record.get()) == 0;
  }

  Ref list_ = Ref::steal(PyList_New(0));
  bool ok_ = static_cast<bool>(list_);
  Ref label_;    // a Data message's schema label, or a Call's function name
  Ref records_;  // the records of a Data or Result message, or a Call's arguments
  std::vector<FunctionParam> output_schema_;
  MessageToPython python_;
};

}  // namespace

std::unique_ptr<PythonMessageSink> new_python_message_sink(std::size_t text_bytes) {
  return std::make_unique<PythonSink>(text_bytes);
}

Ref notation_to_python(std::string_view text) {
  PythonSink sink(text.size());
  if (auto failure = read_notation(text, sink)) {
    PyErr_Clear();  // a failure of the sink, if any, gives way to the reader's error
    set_error(*failure);
    return {};
  }
  return sink.take();
}

std::optional<AgentMessage> message_from_python(PyObject* obj) {
  AgentMessage message;
  const bool ok = read_alternative(obj, kMessageNames, [&](std::size_t index, PyObject* payload) {
    if (payload == nullptr) return fail("invalid type: unit variant, expected newtype variant");
    switch (index) {
      case 0: return read_message_block<SchemaBlock>(payload, message);
      case 1: return read_message_block<DataBlock>(payload, message);
      case 2: return read_message_block<FunctionsBlock>(payload, message);
      case 3: return read_message_block<CallBlock>(payload, message);
      default: return read_message_block<ResultBlock>(payload, message);
    }
  });
  if (!ok) return std::nullopt;
  return message;
}

}  // namespace tarnwick::python
