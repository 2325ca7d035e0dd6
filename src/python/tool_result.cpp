// serialize_result(func, value, status=None, error=None): lays a tool's return value out as the
// records of a Result block, per the outputs and schemas read back from func.__tarnwick__. Every
// value under a reference becomes a numbered row of its schema's Data block.
#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "calls/answer_writer.hpp"
#include "document/document_limits.hpp"
#include "python/binding.hpp"
#include "python/functions.hpp"
#include "python/attributes.hpp"
#include "python/lossless_cells.hpp"
#include "parser/reader.hpp"
#include "parser/words.hpp"
#include "parser/writer.hpp"

namespace tarnwick::python {

namespace {

// References followed inside one another. A schema that refers to itself, with a value that
// contains itself or nests without end, stops here instead of on the stack.
constexpr std::size_t kMaxReferenceNesting = 100;

// The size of the value given, against which the result's text is held (see output_limit): the
// text the value holds, each object counted once however often it is reached, since a value that
// shares one object many times is laid out once per reference and that is the growth the limit is
// for. Through dicts, lists and tuples (and their subclasses, read as what they hold): a str
// counts its length, an int or a float its digits, a container one per item (its separator),
// anything else one. Reading it runs no Python code, so what it walks stays as it is.
std::size_t value_text_size(PyObject* value) {
  std::size_t size = 0;
  std::unordered_set<PyObject*> seen;
  std::vector<PyObject*> pending = {value};
  char digits[32];
  while (!pending.empty()) {
    PyObject* object = pending.back();
    pending.pop_back();
    if (!seen.insert(object).second) continue;
    if (PyUnicode_Check(object)) {
      size += static_cast<std::size_t>(std::max<Py_ssize_t>(PyUnicode_GetLength(object), 0));
    } else if (const Py_ssize_t items = push_items(object, pending); items >= 0) {
      size += static_cast<std::size_t>(items) + 1;
    } else if (PyFloat_Check(object)) {
      const auto written = std::to_chars(digits, digits + sizeof digits, PyFloat_AsDouble(object));
      size += written.ec == std::errc{} ? static_cast<std::size_t>(written.ptr - digits) : 1;
    } else if (PyLong_Check(object) && !PyBool_Check(object)) {
      int overflow = 0;
      const long long small = PyLong_AsLongLongAndOverflow(object, &overflow);
      if (overflow == 0) {
        size += static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, small).ptr - digits);
      } else {
        // bits * log10(2) digits, the bit count from int's own method on an exact int.
        std::size_t bit_count = 64;
        if (PyLong_CheckExact(object)) {
          Ref bits = Ref::steal(PyObject_CallMethod(object, "bit_length", nullptr));
          const std::size_t read = bits ? PyLong_AsSize_t(bits.get()) : static_cast<std::size_t>(-1);
          if (read != static_cast<std::size_t>(-1)) bit_count = read;
        }
        size += bit_count * 30103 / 100000 + 1;
      }
    } else {
      ++size;
    }
    if (PyErr_Occurred() != nullptr) PyErr_Clear();  // a size that cannot be read is estimated
  }
  return size;
}

class ResultLayout {
 public:
  // lossless: the Toolbox's answers, whose cells give back what the tool returned (LosslessCells).
  ResultLayout(std::vector<SchemaBlock> schemas, PyObject* value, bool lossless)
      : schemas_(std::move(schemas)), value_(value), lossless_(lossless) {
    for (const SchemaBlock& schema : schemas_) schema_by_label_.try_emplace(schema.label, &schema);  // the first
  }

  // One cell per output: a dict by output name, None as empty cells, anything else in the first.
  // Losslessly, a dict that is one value (dict_is_one_value) goes in the first too.
  bool record_from_value(const std::vector<FunctionParam>& outputs, PyObject* value, std::size_t depth,
                         Record& record) {
    record.clear();
    const int whole = lossless_ && PyDict_Check(value) ? dict_is_one_value(outputs, value) : 0;
    if (whole < 0) return false;
    if (PyDict_Check(value) && whole == 0) {
      for (const FunctionParam& output : outputs) {
        Ref key = new_str(output.name);
        if (!key) return false;
        // Plain dict lookup; held at once, since converting it may run code that empties the dict.
        Ref item = Ref::borrow(PyDict_GetItemWithError(value, key.get()));
        if (!item && PyErr_Occurred() != nullptr) return false;
        std::string cell;
        if (item && !cell_from_value(item.get(), output, depth, record.empty(), cell)) return false;
        record.push_back(std::move(cell));
      }
      return true;
    }
    if (value == Py_None) {
      record.resize(outputs.size());
      return true;
    }
    const int by_attributes = has_attributes_to_lay_out(value);
    if (by_attributes < 0) return false;
    if (by_attributes == 1) return record_from_attributes(outputs, value, depth, record);
    if (outputs.empty()) {
      set_error(PyExc_ValueError, "a value of type '" + type_name(value).value_or("unknown") +
                                      "' needs an output to hold it, and there is none");
      return false;
    }
    std::string first;
    if (!cell_from_value(value, outputs.front(), depth, true, first)) return false;
    record.push_back(std::move(first));
    record.resize(outputs.size());
    return true;
  }

  // Identifiers go on from where an earlier result of the same answer left them: {label: next}.
  bool load_counters(PyObject* counters) {
    Py_ssize_t pos = 0;
    PyObject* label = nullptr;  // borrowed: held by the dict
    PyObject* next = nullptr;
    while (PyDict_Next(counters, &pos, &label, &next)) {
      const std::optional<std::string_view> name = utf8_view(label);
      if (!name) return false;
      const long long value = PyLong_AsLongLong(next);
      if (value == -1 && PyErr_Occurred() != nullptr) return false;
      counters_[std::string(*name)] = value;
    }
    return true;
  }

  bool store_counters(PyObject* counters) const {
    for (const auto& [label, next] : counters_) {
      Ref value = Ref::steal(PyLong_FromLongLong(next));
      if (!value || PyDict_SetItemString(counters, label.c_str(), value.get()) != 0) return false;
    }
    return true;
  }

  // Counts text that goes into the result beside the nested blocks: the Result block's lines.
  bool count(std::size_t bytes) {
    size_ += bytes;
    return fits();
  }

  // Schema and Data blocks of the collected rows, labels in the order they first got a row.
  void append_nested_blocks(std::string& text) const {
    text.reserve(size_);  // the whole result, counted as it was laid out
    for (const auto& [label, block] : blocks_) {
      text += block;
      text += '\n';
    }
  }

 private:
  const SchemaBlock* find_schema(std::string_view label) const {
    auto found = schema_by_label_.find(label);
    return found == schema_by_label_.end() ? nullptr : found->second;
  }

  // True while the text so far is within the limit; else ValueError. The value's own size is
  // read only once the text passes the limit's floor, where it starts to matter.
  bool fits() {
    if (size_ <= limit_) return true;
    if (!value_measured_) {
      value_measured_ = true;
      limit_ = output_limit(value_text_size(value_));
      if (size_ <= limit_) return true;
    }
    set_error(PyExc_ValueError,
              document_too_large("the tool result would exceed " + std::to_string(limit_) + " bytes").text());
    return false;
  }

  // 1 for an instance of a dataclass or of an annotated class (the classes tool describes),
  // laid out by its attributes; 0 for dicts, sequences, numbers, texts, enum members and other
  // objects, which keep the plain rules (their str); -1 with an exception set.
  int has_attributes_to_lay_out(PyObject* value) {
    if (PyDict_Check(value) || PyList_Check(value) || PyTuple_Check(value) || PyUnicode_Check(value) ||
        PyBytes_Check(value) || PyByteArray_Check(value) || PyLong_Check(value) || PyFloat_Check(value) ||
        PyComplex_Check(value)) {
      return 0;
    }
    if (!enum_class_) {
      Ref module = Ref::steal(PyImport_ImportModule("enum"));
      enum_class_ = module ? Ref::steal(PyObject_GetAttrString(module.get(), "Enum")) : Ref{};
      if (!enum_class_) return -1;
    }
    const int is_enum = PyObject_IsInstance(value, enum_class_.get());
    if (is_enum != 0) return is_enum < 0 ? -1 : 0;
    Ref fields = Ref::steal(PyObject_GetAttrString(value, "__dataclass_fields__"));
    if (fields) return 1;
    if (!discard_exception()) return -1;
    Ref annotations = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(value)), "__annotations__"));
    if (!annotations) return discard_exception() ? 0 : -1;
    return PyDict_Check(annotations.get()) && PyDict_Size(annotations.get()) > 0 ? 1 : 0;
  }

  // One cell per output from the attribute of that name; a missing attribute is an empty cell.
  bool record_from_attributes(const std::vector<FunctionParam>& outputs, PyObject* value, std::size_t depth,
                              Record& record) {
    for (const FunctionParam& output : outputs) {
      std::string cell;
      Ref item = Ref::steal(PyObject_GetAttrString(value, output.name.c_str()));
      if (!item) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
        PyErr_Clear();
      } else if (!cell_from_value(item.get(), output, depth, record.empty(), cell)) {
        return false;
      }
      record.push_back(std::move(cell));
    }
    return true;
  }

  // first: the record's first cell, which begins the line in a Result block (a nested row's
  // line begins with its identifier).
  bool cell_from_value(PyObject* value, const FunctionParam& output, std::size_t depth, bool first,
                       std::string& cell) {
    // Losslessly, None is an empty cell, and under a reference it refers to no row: a row of
    // empty cells would stand for an object.
    if (lossless_ && value == Py_None) return true;
    if (const auto* ref = std::get_if<Reference>(&output.param_type)) return reference_cell(value, ref->label, depth, cell);
    if (lossless_) return lossless_cells_.write(value, output.name, first && depth == 0, cell);
    if (!json_) {
      json_ = Ref::steal(PyImport_ImportModule("json"));
      if (!json_) return false;
    }

    Ref text = PyDict_Check(value) || PyList_Check(value) ? call_attribute(json_.get(), "dumps", value)
                                                          : Ref::steal(PyObject_Str(value));
    if (!text) return false;
    std::optional<std::string> cell_text = required_text(text.get());
    if (!cell_text) return false;
    cell = std::move(*cell_text);
    return true;
  }

  // The nested outputs of a schema: its fields after the first, which is the identifier.
  const std::vector<FunctionParam>& nested_outputs(const SchemaBlock& schema) {
    auto [it, created] = nested_outputs_.try_emplace(&schema);
    if (created) it->second = nested_row_outputs(schema);
    return it->second;
  }

  // The value becomes the next row of label; the cell is that row's identifier.
  bool reference_cell(PyObject* value, const std::string& label, std::size_t depth, std::string& cell) {
    const std::int64_t id = counters_.try_emplace(label, 1).first->second++;
    const SchemaBlock* schema = find_schema(label);
    if (schema == nullptr) {
      set_error(PyExc_ValueError, "Schema " + label + " not found");
      return false;
    }
    if (depth == kMaxReferenceNesting) {
      set_error(PyExc_ValueError, "references nest deeper than " + std::to_string(kMaxReferenceNesting) +
                                      " levels; does a value or a schema refer to itself?");
      return false;
    }
    if (Py_EnterRecursiveCall(" while laying out a tool result") != 0) return false;
    Record row;
    const bool ok = record_from_value(nested_outputs(*schema), value, depth + 1, row);
    Py_LeaveRecursiveCall();
    if (!ok) return false;
    cell = std::to_string(id);
    row.insert(row.begin(), cell);
    // Rows are kept as the text they are written as: the text is what the limit holds, and a
    // record's own strings would take several times its bytes.
    auto [slot, added] = block_slots_.try_emplace(label, blocks_.size());
    if (added) {
      blocks_.emplace_back(label, std::string());
      if (!append_or_raise(blocks_.back().second, *schema)) return false;
      blocks_.back().second += words::kDataHeader;
      blocks_.back().second += '\n';
      size_ += blocks_.back().second.size() + 1;  // and the empty line after the block
    }
    std::string& block = blocks_[slot->second].second;
    const std::size_t before = block.size();
    if (auto refusal = append_data_record(block, row)) {
      set_error(*refusal);
      return false;
    }
    size_ += block.size() - before;
    return fits();
  }

  std::vector<SchemaBlock> schemas_;
  std::unordered_map<std::string_view, const SchemaBlock*> schema_by_label_;
  std::unordered_map<const SchemaBlock*, std::vector<FunctionParam>> nested_outputs_;
  PyObject* value_;  // borrowed: the argument, alive for the call
  std::unordered_map<std::string, std::int64_t> counters_;  // next identifier per label
  std::vector<std::pair<std::string, std::string>> blocks_;  // label, its Schema and Data text
  std::unordered_map<std::string, std::size_t> block_slots_;  // label -> index into blocks_
  std::size_t size_ = 0;  // bytes of the result's text so far
  std::size_t limit_ = kOutputLimitFloor;
  bool value_measured_ = false;
  bool lossless_;
  LosslessCells lossless_cells_;
  Ref json_;  // imported for the first cell
  Ref enum_class_;  // enum.Enum, imported when a value might be laid out by attributes
};

struct StoredTool {
  std::vector<SchemaBlock> schemas;
  std::vector<FunctionParam> outputs;
};

// The schemas and the outputs of the first function of the last Functions block that has one.
std::optional<StoredTool> read_stored_tool(PyObject* func) {
  Ref stored = Ref::steal(PyObject_GetAttrString(func, "__tarnwick__"));
  if (!stored) return std::nullopt;
  if (!PyUnicode_Check(stored.get())) {
    set_error(PyExc_TypeError, conversion_error_text(stored.get(), kStrKind));
    return std::nullopt;
  }
  const std::optional<std::string_view> text = utf8_view(stored.get());
  if (!text) return std::nullopt;
  auto messages = parse_messages(*text);
  if (!messages) {
    set_error(messages.error());
    return std::nullopt;
  }
  StoredTool tool;
  for (AgentMessage& message : messages.value()) {
    if (auto* schema = std::get_if<SchemaBlock>(&message)) {
      tool.schemas.push_back(std::move(*schema));
    } else if (auto* functions = std::get_if<FunctionsBlock>(&message); functions && !functions->functions.empty()) {
      tool.outputs = std::move(functions->functions.front().outputs);
    }
  }
  return tool;
}

// An optional str argument; None is the same as omitting it.
bool optional_text_argument(PyObject* arg, const char* param, std::optional<std::string>& out) {
  if (arg == nullptr || arg == Py_None) return true;
  const std::optional<std::string_view> text = text_argument(arg, param);
  if (!text) return false;
  out = std::string(*text);
  return true;
}

// counters: nullptr, or a dict {label: next identifier} read before and updated after, which only
// the Toolbox passes: its answers are written losslessly.
Ref serialize_result(PyObject* func, PyObject* value, PyObject* status_arg, PyObject* error_arg,
                     PyObject* counters = nullptr) {
  std::optional<std::string> status;
  std::optional<std::string> error;
  if (!optional_text_argument(status_arg, "status", status) || !optional_text_argument(error_arg, "error", error)) {
    return {};
  }
  std::optional<StoredTool> tool = read_stored_tool(func);
  if (!tool) return {};

  ResultLayout layout(std::move(tool->schemas), value, counters != nullptr);
  if (counters != nullptr && !layout.load_counters(counters)) return {};
  ResultBlock result;
  result.output_schema = std::move(tool->outputs);
  // A tool that names no output still answers with what it returned.
  if (counters != nullptr && result.output_schema.empty() && value != Py_None) {
    result.output_schema.push_back({"result", Any{}, false});
  }
  result.status = status && words::is_error_status(*status) ? ResultStatus::Error : ResultStatus::Success;
  result.error_message = std::move(error);
  // The Result block's lines but its records count first; a refusal comes when it is written.
  std::string line;
  if (!append_message(line, result) && !layout.count(line.size())) return {};
  auto add_record = [&](PyObject* item) {
    Record record;
    if (!layout.record_from_value(result.output_schema, item, 0, record)) return false;
    line.clear();
    if (!append_data_record(line, record) && !layout.count(line.size())) return false;
    result.records.push_back(std::move(record));
    return true;
  };
  if (PyList_Check(value)) {
    // The length is read once: converting an item may run code that appends to the list.
    const Py_ssize_t length = PyList_Size(value);
    for (Py_ssize_t i = 0; i < length; ++i) {
      Ref item = Ref::borrow(PyList_GetItem(value, i));  // IndexError if the list shrank meanwhile
      if (!item || !add_record(item.get())) return {};
    }
  } else if (!add_record(value)) {
    return {};
  }

  std::string text;
  layout.append_nested_blocks(text);
  if (!append_or_raise(text, result)) return {};
  if (counters != nullptr && !layout.store_counters(counters)) return {};
  return new_str(text);
}

constexpr const char* kParams[] = {"func", "value", "status", "error"};
constexpr const char* kNumberedParams[] = {"func", "value", "status", "error", "counters"};

}  // namespace

PyObject* py_serialize_result(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&]() -> Ref {
    std::array<PyObject*, 4> bound{};
    if (!bind({"serialize_result", kParams, 2}, args, nargs, kwnames, bound)) return {};
    return serialize_result(bound[0], bound[1], bound[2], bound[3]);
  });
}

PyObject* py_serialize_result_numbered(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return call_guarded([&]() -> Ref {
    std::array<PyObject*, 5> bound{};
    if (!bind({"_serialize_result", kNumberedParams, 5}, args, nargs, kwnames, bound)) return {};
    if (!PyDict_Check(bound[4])) {
      set_error(PyExc_TypeError, conversion_error_text(bound[4], kDictKind));
      return {};
    }
    return serialize_result(bound[0], bound[1], bound[2], bound[3], bound[4]);
  });
}

}  // namespace tarnwick::python
