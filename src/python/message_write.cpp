// serialize's first path: a message of exact dicts, lists, tuples, strs, bools and ints (what parse
// returns and what most callers build) written straight from the Python objects into one text,
// with no C++ message between. Reading exact types runs no Python code, so anything else (another
// type, a value the reading refuses, a message the writer refuses) can simply be left to the
// general path, which reads it again from the start and reports the error it always has.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/char_buffer.hpp"
#include "python/binding.hpp"
#include "python/convert.hpp"
#include "python/module_state.hpp"
#include "value_form/value_form_names.hpp"
#include "parser/writer.hpp"

namespace tarnwick::python {

namespace {

using pieces::TypeView;

// The index of name among names (their strs made once, then their texts), or nullopt.
std::optional<std::size_t> name_index(PyObject* name, std::span<PyObject* const> strs,
                                      std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < strs.size(); ++i) {
    if (name == strs[i]) return i;
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(name, &size);
  if (data == nullptr) return std::nullopt;  // the caller clears the error
  const std::string_view text(data, static_cast<std::size_t>(size));
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (text == names[i]) return i;
  }
  return std::nullopt;
}

// The pieces of block headers go to a small std::string, which is moved on to the text before
// records are written and at the end: the records, most of a large message, are written straight
// into the text's room, which std::string would fill with zeros first (a pass over the whole
// table, and the fault of every page, before a byte is written).
class PlainWriter {
 public:
  explicit PlainWriter(CharBuffer& text) : text_(text), names_(module_state().names) { out_.reserve(256); }

  // Moves what the pieces wrote on to the text.
  void flush() {
    text_.append(out_);
    out_.clear();
  }

  // False: not a plain message, or one the general path must report on; a Python error may be set.
  bool message(PyObject* obj) {
    PyObject* payload = nullptr;
    const std::optional<std::size_t> kind = single_item(obj, names_.message_names, value_form::kMessageNames, payload);
    if (!kind || !PyDict_CheckExact(payload)) return false;
    switch (*kind) {
      case 0: return schema(payload);
      case 1: return data(payload);
      case 2: return functions(payload);
      case 3: return call(payload);
      default: return result(payload);
    }
  }

 private:
  // The one item of an exact dict whose key is one of names: its index, the value in payload.
  static std::optional<std::size_t> single_item(PyObject* obj, std::span<PyObject* const> strs,
                                                std::span<const std::string_view> names, PyObject*& payload) {
    if (!PyDict_CheckExact(obj) || PyDict_Size(obj) != 1) return std::nullopt;
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyDict_Next(obj, &position, &key, &payload);
    if (!PyUnicode_CheckExact(key)) return std::nullopt;
    return name_index(key, strs, names);
  }

  // The members of an exact dict whose keys are exact strs, by field: borrowed, nullptr when
  // absent. False when a field that is not optional is missing.
  template <std::size_t N>
  static bool fields(PyObject* dict, const std::array<PyObject*, N>& strs, const std::array<std::string_view, N>& names,
                     unsigned optional_mask, std::array<PyObject*, N>& out) {
    out.fill(nullptr);
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(dict, &position, &key, &value)) {
      if (!PyUnicode_CheckExact(key)) return false;
      if (const std::optional<std::size_t> index = name_index(key, strs, names)) out[*index] = value;
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (out[i] == nullptr && (optional_mask >> i & 1U) == 0) return false;
    }
    return true;
  }

  static bool text(PyObject* obj, std::string_view& out) {
    if (!PyUnicode_CheckExact(obj)) return false;
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(obj, &size);
    if (data == nullptr) return false;
    out = std::string_view(data, static_cast<std::size_t>(size));
    return true;
  }

  // An absent member or None reads as no text.
  static bool optional_text(PyObject* obj, std::optional<std::string_view>& out) {
    out.reset();
    if (obj == nullptr || obj == Py_None) return true;
    std::string_view t;
    if (!text(obj, t)) return false;
    out = t;
    return true;
  }

  // An exact list or tuple: its length, and its items through item(i).
  static bool sequence(PyObject* obj, Py_ssize_t& length) {
    if (PyList_CheckExact(obj)) {
      length = PyList_Size(obj);
      return true;
    }
    if (PyTuple_CheckExact(obj)) {
      length = PyTuple_Size(obj);
      return true;
    }
    return false;
  }
  static PyObject* item(PyObject* sequence, Py_ssize_t i) {
    return PyList_CheckExact(sequence) ? PyList_GetItem(sequence, i) : PyTuple_GetItem(sequence, i);
  }

  static bool pair(PyObject* obj, std::string_view& first, std::string_view& second) {
    Py_ssize_t length = 0;
    return sequence(obj, length) && length == 2 && text(item(obj, 0), first) && text(item(obj, 1), second);
  }

  bool type(PyObject* obj, TypeView& out) {
    if (PyUnicode_CheckExact(obj)) {
      const std::optional<std::size_t> index = name_index(obj, names_.type_names, value_form::kTypeNames);
      if (!index || *index == 4) return false;  // a bare Reference is an error
      out = {*index, {}, {}};
      return true;
    }
    PyObject* payload = nullptr;
    const std::optional<std::size_t> index = single_item(obj, names_.type_names, value_form::kTypeNames, payload);
    if (!index) return false;
    out = {*index, {}, {}};
    return *index != 4 || pair(payload, out.label, out.field);  // the other types ignore a payload
  }

  // "Success" or "Error", bare or as the key of a single-item dict; true for an error.
  bool status(PyObject* obj, bool& error) {
    std::optional<std::size_t> index;
    if (PyUnicode_CheckExact(obj)) {
      index = name_index(obj, names_.status_names, value_form::kStatusNames);
    } else {
      PyObject* payload = nullptr;
      index = single_item(obj, names_.status_names, value_form::kStatusNames, payload);
    }
    error = index == std::size_t{1};
    return index.has_value();
  }

  static bool id(PyObject* obj) {
    if (!PyLong_CheckExact(obj)) return false;
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(obj, &overflow);
    return overflow == 0 && value >= INT32_MIN && value <= INT32_MAX;
  }

  // Parameters (or schema fields, which have no `required`), each written as read.
  bool params(PyObject* list, bool with_required) {
    Py_ssize_t length = 0;
    if (!sequence(list, length)) return false;
    for (Py_ssize_t i = 0; i < length; ++i) {
      std::array<PyObject*, value_form::kParamKeys.size()> members;
      if (!fields(item(list, i), names_.param_keys, value_form::kParamKeys, 0, members)) return false;
      std::string_view name;
      TypeView param_type;
      if (!text(members[0], name) || !type(members[1], param_type)) return false;
      if (members[2] != Py_True && members[2] != Py_False) return false;
      pieces::append_param(out_, i == 0, name, param_type, with_required && members[2] == Py_True);
    }
    return true;
  }

  // Record lines, as the general writer writes them, through a pointer into room that grows
  // ahead of it: a table is most of any large message, and its cells come one at a time.
  bool records(PyObject* list) {
    Py_ssize_t rows = 0;
    if (!sequence(list, rows)) return false;
    flush();
    for (Py_ssize_t r = 0; r < rows; ++r) {
      PyObject* row = item(list, r);
      Py_ssize_t width = 0;
      if (!sequence(row, width)) return false;
      const std::size_t line = text_.size();
      for (Py_ssize_t c = 0; c < width; ++c) {
        std::string_view cell;
        if (!text(item(row, c), cell)) return false;
        char* at = text_.room_for(pieces::record_cell_room(cell) + 1);  // and the LF
        text_.commit(pieces::write_record_cell(at, c == 0, cell));
      }
      char* const end = text_.room_for(1);
      char* const line_end = pieces::end_record_line(end - (text_.size() - line), end);
      if (line_end == nullptr) return false;
      text_.commit(line_end);
      // Room for the rest, guessed from the first line: a table's rows are much alike.
      if (r == 0) text_.room_for((text_.size() - line) * static_cast<std::size_t>(rows) * 9 / 8);
    }
    return true;
  }

  bool schema(PyObject* block) {
    std::array<PyObject*, value_form::kSchemaBlockKeys.size()> members;
    std::string_view label;
    Py_ssize_t count = 0;
    if (!fields(block, names_.schema_block_keys, value_form::kSchemaBlockKeys, 0, members) || !id(members[0]) ||
        !text(members[1], label) || !sequence(members[2], count)) {
      return false;
    }
    pieces::append_schema_header(out_, label);
    for (Py_ssize_t i = 0; i < count; ++i) {
      std::array<PyObject*, value_form::kSchemaFieldKeys.size()> field;
      std::string_view name;
      TypeView field_type;
      if (!fields(item(members[2], i), names_.schema_field_keys, value_form::kSchemaFieldKeys, 0, field) ||
          !text(field[0], name) || !type(field[1], field_type)) {
        return false;
      }
      pieces::append_param(out_, i == 0, name, field_type, false);
    }
    out_ += '\n';
    return true;
  }

  bool data(PyObject* block) {
    std::array<PyObject*, value_form::kDataBlockKeys.size()> members;
    std::optional<std::string_view> label;  // read for its errors; the notation does not carry it
    if (!fields(block, names_.data_block_keys, value_form::kDataBlockKeys, value_form::kDataBlockOptional, members) ||
        !optional_text(members[0], label)) {
      return false;
    }
    pieces::append_data_header(out_);
    return records(members[1]);
  }

  bool functions(PyObject* block) {
    std::array<PyObject*, value_form::kFunctionsBlockKeys.size()> members;
    Py_ssize_t count = 0;
    if (!fields(block, names_.functions_block_keys, value_form::kFunctionsBlockKeys, 0, members) ||
        !sequence(members[0], count)) {
      return false;
    }
    pieces::append_functions_header(out_);
    for (Py_ssize_t i = 0; i < count; ++i) {
      std::array<PyObject*, value_form::kFunctionKeys.size()> function;
      std::string_view name;
      std::string_view description;
      if (!fields(item(members[0], i), names_.function_keys, value_form::kFunctionKeys, 0, function) ||
          !text(function[0], name) || !text(function[1], description) ||
          pieces::append_function_head(out_, name, description) || !params(function[2], true)) {
        return false;
      }
      pieces::append_function_outputs(out_);
      if (!params(function[3], true)) return false;
      pieces::append_function_end(out_);
    }
    return true;
  }

  bool call(PyObject* block) {
    std::array<PyObject*, value_form::kCallBlockKeys.size()> members;
    std::string_view name;
    Py_ssize_t count = 0;
    if (!fields(block, names_.call_block_keys, value_form::kCallBlockKeys, 0, members) || !text(members[0], name) ||
        !sequence(members[1], count)) {
      return false;
    }
    pieces::append_call_head(out_, name);
    for (Py_ssize_t i = 0; i < count; ++i) {
      std::string_view key;
      std::string_view value;
      if (!pair(item(members[1], i), key, value) || pieces::append_call_argument(out_, key, value)) return false;
    }
    return true;
  }

  bool result(PyObject* block) {
    std::array<PyObject*, value_form::kResultBlockKeys.size()> members;
    if (!fields(block, names_.result_block_keys, value_form::kResultBlockKeys, value_form::kResultBlockOptional,
                members)) {
      return false;
    }
    // Read in the general path's order is not needed: any failure goes there.
    bool error = false;
    std::optional<std::string_view> message;
    if (!status(members[2], error) || !optional_text(members[3], message)) return false;
    pieces::append_result_head(out_);
    if (!params(members[0], false)) return false;
    pieces::append_result_head_end(out_);
    return records(members[1]) && !pieces::append_result_tail(out_, error, message);
  }

  CharBuffer& text_;
  std::string out_;  // what the pieces wrote since the last flush
  const ValueFormStrs& names_;
};

}  // namespace

std::optional<Ref> serialize_plain(PyObject* obj) {
  CharBuffer text(256);
  PlainWriter writer(text);
  if (!writer.message(obj)) {
    PyErr_Clear();  // only a lone surrogate sets one; the general path raises it again
    return std::nullopt;
  }
  writer.flush();
  return new_str(text.view());
}

}  // namespace tarnwick::python
