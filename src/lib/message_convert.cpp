// Messages to and from their Python shape: record types are dicts in declared field order,
// alternatives are str names or single-item dicts, pairs and Reference payloads are tuples.
// Reading follows the nesting of the message types, so it needs no depth bound.
#include <bitset>
#include <climits>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "lib/binding.hpp"
#include "lib/conversion_errors.hpp"
#include "lib/convert.hpp"
#include "lib/protocols.hpp"
#include "lib/str_cache.hpp"
#include "parser/reader.hpp"

namespace tarnwick::python {

namespace {

// MARK: - Messages to Python

Ref new_dict() { return Ref::steal(PyDict_New()); }

// Takes value so that `ok && set_item(d, "k", make())` makes nothing once something failed.
bool set_item(const Ref& dict, const char* key, Ref value) {
  // An empty value means its maker failed, so this returns false without touching the dict and
  // leaves that exception in place. PyDict_SetItemString takes a reference of its own, so the one
  // held by value is dropped on return.
  return value && PyDict_SetItemString(dict.get(), key, value.get()) == 0;
}

// convert gives a new reference, or an empty Ref with the exception set. The list is made at full
// length and filled slot by slot. On a failure it is dropped half filled, which Python allows for
// slots still null.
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

Ref str_of(const std::string& text) { return new_str(text); }

// A missing text becomes None, while a text that is present but empty becomes the empty str, so
// the two stay apart. read_optional_text makes the same distinction on the way back.
Ref optional_str_of(const std::optional<std::string>& text) {
  return text ? new_str(*text) : Ref::borrow(Py_None);
}

// PyTuple_SetItem steals the reference and works only while the tuple has a single owner, so both
// slots are filled before the tuple is handed out.
Ref pair_of(const std::string& first, const std::string& second) {
  Ref tuple = Ref::steal(PyTuple_New(2));
  if (!tuple) return {};
  Ref a = new_str(first);
  if (!a) return {};
  PyTuple_SetItem(tuple.get(), 0, a.release());
  Ref b = new_str(second);
  if (!b) return {};
  PyTuple_SetItem(tuple.get(), 1, b.release());
  return tuple;
}

// Rows become lists of str and keep their own lengths: {{"1", "x"}, {"2"}} gives [["1", "x"],
// ["2"]].
Ref records_of(const std::vector<Record>& records) {
  return list_of(records, [](const Record& record) { return list_of(record, str_of); });
}

// Plain types become a bare str, a reference becomes {"Reference": (label, field)}. The names are
// spelled out here and again in kTypeNames, which read_type matches against, so a change to one
// needs the same change in the other.
struct DslTypeToPython {
  Ref operator()(const Int&) const { return new_str("Int"); }
  Ref operator()(const Str&) const { return new_str("Str"); }
  Ref operator()(const Float&) const { return new_str("Float"); }
  Ref operator()(const Any&) const { return new_str("Any"); }
  Ref operator()(const Reference& ref) const {
    Ref dict = new_dict();
    if (!dict || !set_item(dict, "Reference", pair_of(ref.label, ref.field))) return {};
    return dict;
  }
};

Ref type_of(const DslType& type) { return std::visit(DslTypeToPython{}, type); }

Ref field_of(const SchemaField& field) {
  Ref d = new_dict();
  if (!d || !set_item(d, "name", new_str(field.name)) || !set_item(d, "field_type", type_of(field.field_type))) {
    return {};
  }
  return d;
}

// Gives for example {"name": "x", "param_type": "Int", "required": True}. The key names must stay
// equal to those in kParamFields, or read_param will not take back what this writes.
Ref param_of(const FunctionParam& param) {
  Ref d = new_dict();
  if (!d || !set_item(d, "name", new_str(param.name)) || !set_item(d, "param_type", type_of(param.param_type)) ||
      !set_item(d, "required", Ref::borrow(param.required ? Py_True : Py_False))) {
    return {};
  }
  return d;
}

Ref function_of(const FunctionDef& function) {
  Ref d = new_dict();
  // The || chain stops at the first failure, so no later value is made while an exception is
  // pending. The order of the calls is also the key order of the dict, because a dict keeps
  // insertion order.
  if (!d || !set_item(d, "name", new_str(function.name)) || !set_item(d, "description", new_str(function.description)) ||
      !set_item(d, "inputs", list_of(function.inputs, param_of)) ||
      !set_item(d, "outputs", list_of(function.outputs, param_of))) {
    return {};
  }
  return d;
}

// std::visit picks the overload by the alternative held, so a new alternative in AgentMessage
// needs an overload here before message_of compiles.
struct BlockToPython {
  Ref operator()(const SchemaBlock& b) const {
    Ref d = new_dict();
    if (!d || !set_item(d, "id", Ref::steal(PyLong_FromLong(b.id))) || !set_item(d, "label", new_str(b.label)) ||
        !set_item(d, "fields", list_of(b.fields, field_of))) {
      return {};
    }
    return d;
  }
  // PythonSink::on_data_end builds the same dict from rows that arrive one at a time. The keys and
  // their order have to be changed in both places.
  Ref operator()(const DataBlock& b) const {
    Ref d = new_dict();
    if (!d || !set_item(d, "schema_label", optional_str_of(b.schema_label)) ||
        !set_item(d, "records", records_of(b.records))) {
      return {};
    }
    return d;
  }
  Ref operator()(const FunctionsBlock& b) const {
    Ref d = new_dict();
    if (!d || !set_item(d, "functions", list_of(b.functions, function_of))) return {};
    return d;
  }
  Ref operator()(const CallBlock& b) const {
    Ref d = new_dict();
    // Arguments stay a list of tuples, not a dict, so their order and repeated names survive.
    auto argument_of = [](const std::pair<std::string, std::string>& p) { return pair_of(p.first, p.second); };
    if (!d || !set_item(d, "function_name", new_str(b.function_name)) ||
        !set_item(d, "arguments", list_of(b.arguments, argument_of))) {
      return {};
    }
    return d;
  }
  Ref operator()(const ResultBlock& b) const {
    Ref d = new_dict();
    if (!d || !set_item(d, "output_schema", list_of(b.output_schema, param_of)) ||
        !set_item(d, "records", records_of(b.records)) ||
        !set_item(d, "status", new_str(b.status == ResultStatus::Error ? "Error" : "Success")) ||
        !set_item(d, "error_message", optional_str_of(b.error_message))) {
      return {};
    }
    return d;
  }
};

// message_of indexes this with the variant's index() and message_from_python switches on the same
// positions. The names must therefore stand in the order of AgentMessage's alternatives.
constexpr const char* kMessageNames[] = {"Schema", "Data", "Functions", "Call", "Result"};
// The positions are the case numbers in read_type, so a name put in the middle shifts the cases
// after it.
constexpr const char* kTypeNames[] = {"Int", "Str", "Float", "Any", "Reference"};
constexpr const char* kStatusNames[] = {"Success", "Error"};

Ref message_of(const AgentMessage& message) {
  Ref d = new_dict();
  if (!d || !set_item(d, kMessageNames[message.index()], std::visit(BlockToPython{}, message))) return {};
  return d;
}

// MARK: - Python to one message

using Names = std::span<const char* const>;

// "`Success` or `Error`"; "one of `Int`, `Str`, `Float`, `Any`, `Reference`".
std::string expected_names(Names names) {
  if (names.size() == 2) return std::string("`") + names[0] + "` or `" + names[1] + "`";
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::string("`") + names[i] + "`";
  }
  return out;
}

// A str subclass passes too, but nothing is converted: the int 5 is a type error, not "5". The
// bytes are copied into out, so it does not depend on obj staying alive. Here and below,
// fail_host() follows a Python call that failed, and fail() a check made in this code.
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
  // On failure out keeps the items read so far, so a caller must not use it after a false return.
  out.clear();
  auto read_one = [&](PyObject* item) {
    T value{};
    if (!read_item(item, value)) return false;
    out.push_back(std::move(value));
    return true;
  };
  // The length is asked once. Items added while reading are not seen, and if the sequence shrinks,
  // a fetch past its end fails and ends the reading with that exception.
  if (is_sequence(obj)) {
    const Py_ssize_t length = PySequence_Size(obj);
    if (length < 0) return fail_host();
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
    // PyIter_Next returns null both at the end and on an error, and only the pending exception
    // tells them apart.
    return PyErr_Occurred() == nullptr || fail_host();
  }
  return fail_unexpected_type(obj, kSequenceKind);
}

// A sequence of exactly two texts: a call argument, or the payload of Reference.
bool read_pair(PyObject* obj, std::pair<std::string, std::string>& out) {
  // Unlike read_list, this has no branch for sets, whose order would not say which text comes
  // first.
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

// A record is a list of cells that must already be str; one cell of another type fails the whole
// record.
bool read_texts(PyObject* obj, Record& out) { return read_list(obj, out, read_text); }

// Takes Python's truth value, not just a bool: 0, None and "" give false, while the str "no" gives
// true. The result is negative when the object's own truth test raises.
bool read_required(PyObject* obj, bool& out) {
  const int truth = PyObject_IsTrue(obj);
  if (truth < 0) return fail_host();
  out = truth == 1;
  return true;
}

bool read_id(PyObject* obj, std::int32_t& out) {
  // PyNumber_Index takes an int or an object with __index__ and refuses a float, so 1.0 is a
  // TypeError and is not cut to 1.
  Ref index = Ref::steal(PyNumber_Index(obj));
  if (!index) return fail_host();
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  // -1 is also a proper value, so it counts as a failure only with an exception pending. An int
  // beyond 64 bits sets no exception; it is reported through overflow and caught by the range test
  // below.
  if (value == -1 && PyErr_Occurred() != nullptr) return fail_host();
  // 2147483647 passes and 2147483648 fails the comparison. For 2^63 the comparison alone would not
  // do, since value is then -1 and only overflow shows the problem.
  if (overflow != 0 || value < INT32_MIN || value > INT32_MAX) {
    // The wording CPython uses when an int does not fit a C int.
    PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C int");
    return fail_host();
  }
  out = static_cast<std::int32_t>(value);
  return true;
}

// A field's position in its table is the index that read_field receives, so the order of a table
// and the branches of its lambda must change together.
struct Field {
  const char* name;
  bool optional = false;  // an optional text: absent when not given
};
using Fields = std::span<const Field>;

// The key must already be known to be a str, which read_record_type checks first. The comparison
// raises nothing, so no match simply means an unknown key.
std::optional<std::size_t> field_index(PyObject* key, Fields fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (PyUnicode_CompareWithASCIIString(key, fields[i].name) == 0) return i;
  }
  return std::nullopt;
}

// A record type: a mapping whose str keys name fields; read_field(i, value) reads field i.
// Keys that name no field are skipped unread; the first error in the mapping's order wins
// over a missing field.
template <class ReadField>
bool read_record_type(PyObject* obj, Fields fields, ReadField read_field) {
  if (!is_mapping(obj)) return fail_unexpected_type(obj, kMappingKind);
  MappingItems items;
  if (!take_mapping_items(obj, items)) return fail_host();
  // Bit i stands for fields[i]. The index is not range-checked, so a record type may have at most
  // eight fields; the largest tables here have four.
  std::bitset<8> seen;
  for (Py_ssize_t i = 0; i < items.length; ++i) {
    Ref key;
    Ref value;
    if (!mapping_item(items, i, key, value)) return fail_host();
    // This comes before the lookup, so a key that is not a str fails the record even though an
    // unknown str key would be skipped.
    if (!PyUnicode_Check(key.get())) return fail("dict keys must have type str");
    const std::optional<std::size_t> index = field_index(key.get(), fields);
    if (!index) continue;
    // A plain dict cannot repeat a str key, but another mapping type may list one twice. The
    // second is refused before its value is read.
    if (seen[*index]) return fail(std::string("duplicate field `") + fields[*index].name + "`");
    seen[*index] = true;
    if (!read_field(*index, value.get())) return false;
  }
  // Runs after the whole mapping was read and reports the first gap in table order: an empty dict
  // read as a schema field gives "missing field `name`". An optional field that was not given
  // keeps the value the record started with.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!seen[i] && !fields[i].optional) return fail(std::string("missing field `") + fields[i].name + "`");
  }
  return true;
}

// An alternative: its name as a str, or a single-item mapping from the name to the payload.
// read(index, payload) gets nullptr as payload for the bare name.
template <class Read>
bool read_alternative(PyObject* obj, Names names, Read read) {
  // Leaves index at the matching name. For an unknown name it returns false with an error such as
  // "unknown variant `Bool`, expected one of `Int`, `Str`, `Float`, `Any`, `Reference`", and index
  // is then past the end and must not be used.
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
  // Checked before a key is fetched, so an empty dict and one with two names get this message
  // whatever their keys are.
  if (size != 1) return fail("expected tagged enum dict to have exactly 1 key");
  Ref keys = Ref::steal(PyMapping_Keys(obj));
  if (!keys) return fail_host();
  Ref key = Ref::steal(PySequence_GetItem(keys.get(), 0));
  if (!key) return fail_host();
  if (!PyUnicode_Check(key.get())) return fail("dict keys must have type str");
  // The name is settled before the payload is looked up, so an unknown name is reported without
  // touching its value.
  if (!index_of(key.get(), index)) return false;
  Ref payload = Ref::steal(PyObject_GetItem(obj, key.get()));
  if (!payload) return fail_host();
  return read(index, payload.get());
}

// The four plain types do not look at the payload, so {"Int": None} reads the same as "Int".
// Reference needs its payload, and its bare name is an error.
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
    // Both texts are read into a local pair first, so out is assigned only once the reference is
    // complete.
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

constexpr Field kSchemaFieldFields[] = {{"name"}, {"field_type"}};
bool read_schema_field(PyObject* obj, SchemaField& out) {
  return read_record_type(obj, kSchemaFieldFields, [&](std::size_t i, PyObject* v) {
    return i == 0 ? read_text(v, out.name) : read_type(v, out.field_type);
  });
}

// No entry is marked optional, so leaving out "required" is a missing-field error and does not
// mean false.
constexpr Field kParamFields[] = {{"name"}, {"param_type"}, {"required"}};
bool read_param(PyObject* obj, FunctionParam& out) {
  return read_record_type(obj, kParamFields, [&](std::size_t i, PyObject* v) {
    if (i == 0) return read_text(v, out.name);
    return i == 1 ? read_type(v, out.param_type) : read_required(v, out.required);
  });
}

constexpr Field kFunctionFields[] = {{"name"}, {"description"}, {"inputs"}, {"outputs"}};
bool read_function(PyObject* obj, FunctionDef& out) {
  return read_record_type(obj, kFunctionFields, [&](std::size_t i, PyObject* v) {
    switch (i) {
      case 0: return read_text(v, out.name);
      case 1: return read_text(v, out.description);
      case 2: return read_list(v, out.inputs, read_param);
      default: return read_list(v, out.outputs, read_param);
    }
  });
}

constexpr Field kSchemaBlockFields[] = {{"id"}, {"label"}, {"fields"}};
// The read_block overloads differ in the type of out, which is how read_message_block<Block>
// reaches the right one.
bool read_block(PyObject* obj, SchemaBlock& out) {
  return read_record_type(obj, kSchemaBlockFields, [&](std::size_t i, PyObject* v) {
    switch (i) {
      case 0: return read_id(v, out.id);
      case 1: return read_text(v, out.label);
      default: return read_list(v, out.fields, read_schema_field);
    }
  });
}

// Leaving out schema_label and giving None both end as no label, while records must be given even
// when it is an empty list.
constexpr Field kDataBlockFields[] = {{"schema_label", true}, {"records"}};
bool read_block(PyObject* obj, DataBlock& out) {
  return read_record_type(obj, kDataBlockFields, [&](std::size_t i, PyObject* v) {
    return i == 0 ? read_optional_text(v, out.schema_label) : read_list(v, out.records, read_texts);
  });
}

constexpr Field kFunctionsBlockFields[] = {{"functions"}};
bool read_block(PyObject* obj, FunctionsBlock& out) {
  return read_record_type(obj, kFunctionsBlockFields,
                          [&](std::size_t, PyObject* v) { return read_list(v, out.functions, read_function); });
}

// Arguments are read as pairs into a vector, so [("a", "1"), ("a", "2")] keeps both entries in
// order.
constexpr Field kCallBlockFields[] = {{"function_name"}, {"arguments"}};
bool read_block(PyObject* obj, CallBlock& out) {
  return read_record_type(obj, kCallBlockFields, [&](std::size_t i, PyObject* v) {
    return i == 0 ? read_text(v, out.function_name) : read_list(v, out.arguments, read_pair);
  });
}

constexpr Field kResultBlockFields[] = {{"output_schema"}, {"records"}, {"status"}, {"error_message", true}};
bool read_block(PyObject* obj, ResultBlock& out) {
  return read_record_type(obj, kResultBlockFields, [&](std::size_t i, PyObject* v) {
    switch (i) {
      case 0: return read_list(v, out.output_schema, read_param);
      case 1: return read_list(v, out.records, read_texts);
      case 2: return read_status(v, out.status);
      default: return read_optional_text(v, out.error_message);
    }
  });
}

// Reads into a local block and moves it into out on success, so a failed read leaves out as it
// was.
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
class PythonSink final : public BlockSink {
 public:
  void on_block(AgentMessage message) override { append(message_of(message)); }

  // Opens a data block: label_ and records_ hold it until on_data_end moves them into the message.
  // They must be filled anew for each block, as on_data_end leaves nothing in them to reuse.
  void on_data_begin(std::optional<std::string_view> schema_label) override {
    if (!ok_) return;
    label_ = schema_label ? new_str(*schema_label) : Ref::borrow(Py_None);
    records_ = Ref::steal(PyList_New(0));
    ok_ = label_ && records_;
  }

  void on_record(std::span<const std::string_view> values) override {
    if (!ok_) return;
    Ref record = Ref::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
    ok_ = static_cast<bool>(record);
    // ok_ is part of the loop condition, so the first cell that cannot be made ends the row, and
    // the unfinished list is released without being appended.
    for (std::size_t i = 0; ok_ && i < values.size(); ++i) {
      Ref value = cells_.get(values[i]);
      ok_ = static_cast<bool>(value);
      if (ok_) PyList_SetItem(record.get(), static_cast<Py_ssize_t>(i), value.release());  // steals; in range
    }
    // PyList_Append adds its own reference, so the one in record is dropped normally at the end of
    // the call. The && keeps an incomplete row out of records_.
    ok_ = ok_ && PyList_Append(records_.get(), record.get()) == 0;
  }

  // Builds {"Data": {"schema_label": ..., "records": [...]}}, the shape that message_of gives for
  // a DataBlock, without first collecting the rows in a C++ block.
  void on_data_end() override {
    if (!ok_) return;
    Ref block = new_dict();
    ok_ = block && set_item(block, "schema_label", std::move(label_)) && set_item(block, "records", std::move(records_));
    if (!ok_) return;
    Ref message = new_dict();
    ok_ = message && set_item(message, "Data", std::move(block));
    if (ok_) append(std::move(message));
  }

  // The list, or nothing with the exception of the first failure set.
  Ref take() { return ok_ ? std::move(list_) : Ref(); }

 private:
  // An empty item means that making it failed with the exception set; ok_ then turns false and
  // stays so, since no method sets it back once it is false.
  void append(Ref item) {
    if (!ok_) return;
    ok_ = item && PyList_Append(list_.get(), item.get()) == 0;
  }

  // Must stay declared before ok_, whose initializer reads it: members are initialized in
  // declaration order. If this list cannot be made, the sink starts out failed and take() returns
  // nothing.
  Ref list_ = Ref::steal(PyList_New(0));
  bool ok_ = static_cast<bool>(list_);
  Ref label_;
  Ref records_;
  StrCache cells_{16, 4096};
};

}  // namespace

Ref notation_to_python(std::string_view text) {
  PythonSink sink;
  // A parse error discards the messages built so far together with the sink, so the caller gets
  // the full list or an exception. When the reader succeeds but a Python call in the sink failed,
  // take() returns empty with that exception still set.
  if (auto failure = read_notation(text, sink)) {
    PyErr_Clear();  // a failure of the sink, if any, gives way to the reader's error
    set_error(PyExc_ValueError, parse_error_text(*failure));
    return {};
  }
  return sink.take();
}

// message starts as a default-constructed first alternative and is returned only if the whole read
// succeeded; otherwise the result is nullopt with the Python exception set.
std::optional<AgentMessage> message_from_python(PyObject* obj) {
  AgentMessage message;
  const bool ok = read_alternative(obj, kMessageNames, [&](std::size_t index, PyObject* payload) {
    // Every message kind carries fields, so a bare name such as "Schema" is refused here, before
    // the switch could pass a null payload on.
    if (payload == nullptr) return fail("invalid type: unit variant, expected newtype variant");
    switch (index) {
      case 0: return read_message_block<SchemaBlock>(payload, message);
      case 1: return read_message_block<DataBlock>(payload, message);
      case 2: return read_message_block<FunctionsBlock>(payload, message);
      case 3: return read_message_block<CallBlock>(payload, message);
      // read_alternative hands over only positions within kMessageNames, so this is position 4,
      // Result. A sixth name would also land here unless it gets its own case.
      default: return read_message_block<ResultBlock>(payload, message);
    }
  });
  if (!ok) return std::nullopt;
  return message;
}

}  // namespace tarnwick::python
