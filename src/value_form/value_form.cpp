// The value form, written and read directly between JSON text and the model types.
#include "value_form/value_form.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "json_text/json_reader.hpp"
#include "json_text/json_writer.hpp"
#include "json_text/string_bytes.hpp"
#include "value_form/value_form_names.hpp"

namespace tarnwick {

namespace {

// MARK: - Writing

using value_form::kCallBlockKeys;
using value_form::kDataBlockKeys;
using value_form::kFunctionKeys;
using value_form::kFunctionsBlockKeys;
using value_form::kMember;
using value_form::kMessageOpening;
using value_form::kParamKeys;
using value_form::kQuoted;
using value_form::kResultBlockKeys;
using value_form::kSchemaBlockKeys;
using value_form::kSchemaFieldKeys;
using value_form::kStatusNames;
using value_form::kTypeNames;

// Positions in kMessageNames, AgentMessage's order.
constexpr std::size_t kSchema = 0, kData = 1, kFunctions = 2, kCall = 3, kResult = 4;

// The returned text already carries its quotes, so callers append it as a finished JSON value.
std::string_view status_name(ResultStatus status) {
  return status == ResultStatus::Error ? std::string_view(kQuoted<kStatusNames, 1>) : kQuoted<kStatusNames, 0>;
}

// The variant's index picks the name, so the alternatives of DslType, kTypeNames and unit_type
// must keep one order. A type without parameters is written as its bare quoted name, though
// read_type also takes the object form. A Reference with label a and field b becomes
// {"Reference":["a","b"]}.
void write_type(std::string& out, const DslType& type) {
  switch (type.index()) {
    case 0: out += kQuoted<kTypeNames, 0>; return;
    case 1: out += kQuoted<kTypeNames, 1>; return;
    case 2: out += kQuoted<kTypeNames, 2>; return;
    case 3: out += kQuoted<kTypeNames, 3>; return;
    default: {
      const auto& ref = std::get<Reference>(type);
      out += '{';
      out += kQuoted<kTypeNames, 4>;
      out += ":[";
      append_json_string(out, ref.label);
      out += ',';
      append_json_string(out, ref.field);
      out += "]}";
    }
  }
}

// An absent text is written as null and not left out, which keeps it distinct from an empty
// string, written as "".
void write_optional_text(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    append_json_string(out, *text);
  } else {
    out += "null";
  }
}

// The comma goes before an element and not after it, so an empty vector gives [] and no trailing
// comma can appear.
template <class T, class WriteElement>
void write_array(std::string& out, const std::vector<T>& items, WriteElement write_element) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    write_element(out, items[i]);
  }
  out += ']';
}

void write_record(std::string& out, const Record& record) { write_array(out, record, append_json_string); }

void write_records(std::string& out, const std::vector<Record>& records) {
  write_array(out, records, write_record);
}

// The piece for member 0 brings the opening brace and the later ones their leading comma, so the
// members must be written in index order. The closing brace comes with the literal for required.
void write_param(std::string& out, const FunctionParam& param) {
  out += kMember<kParamKeys, 0>;
  append_json_string(out, param.name);
  out += kMember<kParamKeys, 1>;
  write_type(out, param.param_type);
  out += kMember<kParamKeys, 2>;
  out += param.required ? "true}" : "false}";
}

void write_field(std::string& out, const SchemaField& field) {
  out += kMember<kSchemaFieldKeys, 0>;
  append_json_string(out, field.name);
  out += kMember<kSchemaFieldKeys, 1>;
  write_type(out, field.field_type);
  out += '}';
}

void write_function(std::string& out, const FunctionDef& function) {
  out += kMember<kFunctionKeys, 0>;
  append_json_string(out, function.name);
  out += kMember<kFunctionKeys, 1>;
  append_json_string(out, function.description);
  out += kMember<kFunctionKeys, 2>;
  write_array(out, function.inputs, write_param);
  out += kMember<kFunctionKeys, 3>;
  write_array(out, function.outputs, write_param);
  out += '}';
}

// The opening piece runs from the outer brace through the message name to the key of member 0.
// That is why the value of id follows at once, the numbered members start at 1, and two braces
// close the block and the message around it.
void write_block(std::string& out, const SchemaBlock& block) {
  out += kMessageOpening<kSchema, kSchemaBlockKeys>;
  append_json_integer(out, std::int64_t{block.id});
  out += kMember<kSchemaBlockKeys, 1>;
  append_json_string(out, block.label);
  out += kMember<kSchemaBlockKeys, 2>;
  write_array(out, block.fields, write_field);
  out += "}}";
}

void write_block(std::string& out, const DataBlock& block) {
  out += kMessageOpening<kData, kDataBlockKeys>;
  write_optional_text(out, block.schema_label);
  out += kMember<kDataBlockKeys, 1>;
  write_records(out, block.records);
  out += "}}";
}

// The block has a single member, whose key is part of the opening, so no kMember piece is needed.
void write_block(std::string& out, const FunctionsBlock& block) {
  out += kMessageOpening<kFunctions, kFunctionsBlockKeys>;
  write_array(out, block.functions, write_function);
  out += "}}";
}

void write_block(std::string& out, const CallBlock& block) {
  out += kMessageOpening<kCall, kCallBlockKeys>;
  append_json_string(out, block.function_name);
  out += kMember<kCallBlockKeys, 1>;
  // Arguments are written as an array of two-element arrays and not as an object, so their order
  // and repeated keys survive. read_pair expects the same shape.
  write_array(out, block.arguments, [](std::string& o, const auto& pair) {
    o += '[';
    append_json_string(o, pair.first);
    o += ',';
    append_json_string(o, pair.second);
    o += ']';
  });
  out += "}}";
}

// on_result_begin and on_result_end write this same layout in steps; a change to the member order
// here must be made there too.
void write_block(std::string& out, const ResultBlock& block) {
  out += kMessageOpening<kResult, kResultBlockKeys>;
  write_array(out, block.output_schema, write_param);
  out += kMember<kResultBlockKeys, 1>;
  write_records(out, block.records);
  out += kMember<kResultBlockKeys, 2>;
  out += status_name(block.status);
  out += kMember<kResultBlockKeys, 3>;
  write_optional_text(out, block.error_message);
  out += "}}";
}

void write_message(std::string& out, const AgentMessage& message) {
  // Overload resolution on the held block type picks the writer, so a new alternative in
  // AgentMessage does not compile until it has a write_block.
  std::visit([&](const auto& block) { write_block(out, block); }, message);
}

// MARK: - Reading

// Reads a record type given as an object (members in any order, unknown keys skipped, no key
// twice, every key outside optional_mask present) or as an array of all fields in order.
// read_field(i) reads the value of field i.
template <class ReadField>
bool read_record_type(JsonCursor& in, std::span<const std::string_view> keys, unsigned optional_mask,
                      ReadField read_field) {
  // In the array form position stands for the key, so optional_mask has no effect: a short array
  // fails at the missing comma and a long one at the closing bracket.
  if (in.consume('[')) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (i > 0 && !in.consume(',')) return false;
      if (!read_field(i)) return false;
    }
    return in.consume(']');
  }
  if (!in.consume('{')) return false;
  // Bit i is set once key i has been met. This serves both the check for repeats and the final
  // check for missing keys, and it limits a type to fewer keys than unsigned has bits.
  unsigned seen = 0;
  // An empty object skips the loop and is accepted only when optional_mask covers all the keys.
  // Inside the loop a comma must be followed by another key, so a trailing comma fails.
  if (!in.consume('}')) {
    std::string key;
    do {
      key.clear();
      if (!in.read_string(key) || !in.consume(':')) return false;
      std::size_t i = 0;
      while (i < keys.size() && keys[i] != key) ++i;
      // The value of an unknown key must still be stepped over. The continue goes to the loop
      // condition, which consumes the comma as for a known key.
      if (i == keys.size()) {
        if (!in.skip_value()) return false;
        continue;
      }
      // The repeat is refused before its value is read, because read_array appends to what is
      // there and a second read would mix two values in one field.
      if ((seen & (1U << i)) != 0) return false;
      seen |= 1U << i;
      if (!read_field(i)) return false;
    } while (in.consume(','));
    if (!in.consume('}')) return false;
  }
  // With four keys, all is 15. If key 3 is optional, the mask is 8, so an object with the first
  // three keys gives 7 | 8 = 15 and passes, while one lacking key 1 gives 5 | 8 = 13 and fails. A
  // mask bit beyond the keys would make the comparison fail for any input.
  const unsigned all = (1U << keys.size()) - 1;
  return (seen | optional_mask) == all;
}

// Elements are created in place and then filled, so a failure leaves a half-read last element in
// out. That does no harm because the failure travels up to read_message_block, which drops the
// whole block.
template <class T, class ReadElement>
bool read_array(JsonCursor& in, std::vector<T>& out, ReadElement read_element) {
  if (!in.consume('[')) return false;
  if (in.consume(']')) return true;
  do {
    out.emplace_back();
    if (!read_element(in, out.back())) return false;
  } while (in.consume(','));
  return in.consume(']');
}

bool read_text(JsonCursor& in, std::string& out) { return in.read_string(out); }

// The null literal is tried first; anything else has to be a string. The emplace gives read_string
// an empty string to fill.
bool read_optional_text(JsonCursor& in, std::optional<std::string>& out) {
  if (in.consume_literal("null")) {
    out.reset();
    return true;
  }
  out.emplace();
  return in.read_string(*out);
}

bool read_bool(JsonCursor& in, bool& out) {
  if (in.consume_literal("true")) {
    out = true;
    return true;
  }
  out = false;
  return in.consume_literal("false");
}

// Accepts whole numbers that fit 32 bits. A fraction or exponent is refused even when the value is
// whole, so 1.0 and 1e3 both fail. 2147483648 fails through the error code of from_chars, and the
// pointer check demands that the full literal was used.
bool read_id(JsonCursor& in, std::int32_t& out) {
  const auto literal = in.read_number();
  if (!literal || literal->find_first_of(".eE") != std::string_view::npos) return false;
  const auto result = std::from_chars(literal->data(), literal->data() + literal->size(), out);
  return result.ec == std::errc{} && result.ptr == literal->data() + literal->size();
}

bool read_record(JsonCursor& in, Record& out) { return read_array(in, out, read_text); }

bool read_records(JsonCursor& in, std::vector<Record>& out) { return read_array(in, out, read_record); }

bool read_pair(JsonCursor& in, std::pair<std::string, std::string>& out) {
  return in.consume('[') && in.read_string(out.first) && in.consume(',') && in.read_string(out.second) &&
         in.consume(']');
}

// Gives -1 for an unknown name; callers either test for a negative index or let it fall into the
// default case of a switch.
int index_of(std::span<const std::string_view> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

// Index 3 reaches Any through the default, as would any index out of range, so callers must refuse
// -1 before calling.
DslType unit_type(int index) {
  switch (index) {
    case 0: return Int{};
    case 1: return Str{};
    case 2: return Float{};
    default: return Any{};
  }
}

// The types without parameters, named in DslType's order.
constexpr std::span<const std::string_view> kUnitTypes = std::span(value_form::kTypeNames).first<4>();

// A type is its bare name, {"Name":null}, or {"Reference":[label, field]}.
bool read_type(JsonCursor& in, DslType& out) {
  std::string name;
  // Peeking leaves the quote in place, so the bare name can be read as an ordinary string.
  if (in.peek() == '"') {
    // A failed read and an unknown name both end as -1. A bare "Reference" is refused too, since
    // kUnitTypes stops before it and a reference needs its label and field.
    const int index = in.read_string(name) ? index_of(kUnitTypes, name) : -1;
    if (index < 0) return false;
    out = unit_type(index);
    return true;
  }
  if (!in.consume('{') || !in.read_string(name) || !in.consume(':')) return false;
  if (name == value_form::kTypeNames[4]) {
    Reference ref;
    if (!in.consume('[') || !in.read_string(ref.label) || !in.consume(',') || !in.read_string(ref.field) ||
        !in.consume(']')) {
      return false;
    }
    // The reference is built apart and moved in once both parts and the closing bracket have been
    // read, so out is not left holding half a reference.
    out = std::move(ref);
  } else {
    const int index = index_of(kUnitTypes, name);
    if (index < 0 || !in.consume_literal("null")) return false;
    out = unit_type(index);
  }
  return in.consume('}');
}

// A status is its bare name or {"Name":null}.
bool read_status(JsonCursor& in, ResultStatus& out) {
  std::string name;
  // The object form is checked through to its closing brace before the name is looked up, so one
  // test of the index below covers bad syntax and an unknown name alike.
  const bool read = in.peek() == '"' ? in.read_string(name)
                                     : in.consume('{') && in.read_string(name) && in.consume(':') &&
                                           in.consume_literal("null") && in.consume('}');
  const int index = read ? index_of(value_form::kStatusNames, name) : -1;
  if (index < 0) return false;
  out = index == 0 ? ResultStatus::Success : ResultStatus::Error;
  return true;
}

// The index passed to the lambda is a position in kParamKeys, so the cases must follow that
// table's order. The mask of 0 makes all the members required. The readers below are built the
// same way.
bool read_param(JsonCursor& in, FunctionParam& out) {
  return read_record_type(in, value_form::kParamKeys, 0, [&](std::size_t i) {
    switch (i) {
      case 0: return read_text(in, out.name);
      case 1: return read_type(in, out.param_type);
      default: return read_bool(in, out.required);
    }
  });
}

bool read_field(JsonCursor& in, SchemaField& out) {
  return read_record_type(in, value_form::kSchemaFieldKeys, 0, [&](std::size_t i) {
    return i == 0 ? read_text(in, out.name) : read_type(in, out.field_type);
  });
}

bool read_function(JsonCursor& in, FunctionDef& out) {
  return read_record_type(in, value_form::kFunctionKeys, 0, [&](std::size_t i) {
    switch (i) {
      case 0: return read_text(in, out.name);
      case 1: return read_text(in, out.description);
      case 2: return read_array(in, out.inputs, read_param);
      default: return read_array(in, out.outputs, read_param);
    }
  });
}

bool read_block(JsonCursor& in, SchemaBlock& out) {
  return read_record_type(in, value_form::kSchemaBlockKeys, 0, [&](std::size_t i) {
    switch (i) {
      case 0: return read_id(in, out.id);
      case 1: return read_text(in, out.label);
      default: return read_array(in, out.fields, read_field);
    }
  });
}

// A member that the mask allows to be missing keeps the value the newly made block started with,
// so a missing schema_label would read the same as null.
bool read_block(JsonCursor& in, DataBlock& out) {
  return read_record_type(in, value_form::kDataBlockKeys, value_form::kDataBlockOptional, [&](std::size_t i) {
    return i == 0 ? read_optional_text(in, out.schema_label) : read_records(in, out.records);
  });
}

bool read_block(JsonCursor& in, FunctionsBlock& out) {
  // There is one key, so the index carries no information and is left unnamed.
  return read_record_type(in, value_form::kFunctionsBlockKeys, 0, [&](std::size_t) { return read_array(in, out.functions, read_function); });
}

bool read_block(JsonCursor& in, CallBlock& out) {
  return read_record_type(in, value_form::kCallBlockKeys, 0, [&](std::size_t i) {
    return i == 0 ? read_text(in, out.function_name) : read_array(in, out.arguments, read_pair);
  });
}

bool read_block(JsonCursor& in, ResultBlock& out) {
  return read_record_type(in, value_form::kResultBlockKeys, value_form::kResultBlockOptional, [&](std::size_t i) {
    switch (i) {
      case 0: return read_array(in, out.output_schema, read_param);
      case 1: return read_records(in, out.records);
      case 2: return read_status(in, out.status);
      default: return read_optional_text(in, out.error_message);
    }
  });
}

// The block lives here until it has been read in full, and is then moved into the variant. On
// failure it is dropped with whatever it had taken in.
template <class Block>
std::optional<AgentMessage> read_message_block(JsonCursor& in) {
  Block block;
  if (!read_block(in, block)) return std::nullopt;
  return AgentMessage{std::move(block)};
}

// A message is an object with exactly one member, whose key picks the block type and so has to be
// read first. A second member fails, because the closing brace must follow the block directly. The
// case numbers follow kMessageNames, and an unknown name arrives as -1.
std::optional<AgentMessage> read_message(JsonCursor& in) {
  std::string name;
  if (!in.consume('{') || !in.read_string(name) || !in.consume(':')) return std::nullopt;
  std::optional<AgentMessage> message;
  switch (index_of(value_form::kMessageNames, name)) {
    case 0: message = read_message_block<SchemaBlock>(in); break;
    case 1: message = read_message_block<DataBlock>(in); break;
    case 2: message = read_message_block<FunctionsBlock>(in); break;
    case 3: message = read_message_block<CallBlock>(in); break;
    case 4: message = read_message_block<ResultBlock>(in); break;
    default: return std::nullopt;
  }
  if (!message || !in.consume('}')) return std::nullopt;
  return message;
}

}  // namespace

std::string messages_to_json_text(const std::vector<AgentMessage>& messages) {
  std::string out;
  out.reserve(128);
  out += '[';
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (i > 0) out += ',';
    write_message(out, messages[i]);
  }
  out += ']';
  return out;
}

// MARK: - Writing while reading

// Records are written through raw pointers into room reserved for their worst case, the hot path
// of parsing.
ValueFormWriter::ValueFormWriter(std::size_t capacity) : out_(capacity) { out_.push_back('['); }

// Closes the array opened by the constructor or by take_completed, so it belongs after the last
// message and must come once.
void ValueFormWriter::finish() { out_.push_back(']'); }

// The block arrives whole, so it goes through the std::string writers above by way of scratch_,
// and message_end_ can move past it at once. Clearing scratch_ first keeps the previous message
// out of this one.
void ValueFormWriter::on_block(AgentMessage message) {
  begin_message();
  scratch_.clear();
  write_message(scratch_, message);
  out_.append(scratch_);
  message_end_ = out_.size();
}

// Leaves the records array open for on_record. message_end_ stays where it was, so until
// on_data_end runs take_completed treats this message as unfinished.
void ValueFormWriter::on_data_begin(std::optional<std::string_view> schema_label) {
  begin_message();
  out_.append(kMessageOpening<kData, kDataBlockKeys>);
  if (schema_label) {
    append_string(*schema_label);
  } else {
    out_.append("null");
  }
  out_.append(kMember<kDataBlockKeys, 1>);
  out_.push_back('[');
}

void ValueFormWriter::on_record(std::span<const std::string_view> values) { write_row(values); }

// The three closers end the records array, the block and the message, in that order.
void ValueFormWriter::on_data_end() { end_message("]}}"); }

void ValueFormWriter::on_functions_begin() {
  begin_message();
  out_.append(kMessageOpening<kFunctions, kFunctionsBlockKeys>);
  out_.push_back('[');
}

// Needs on_functions_begin before it, which resets the separator state and opens the array this
// function goes into.
void ValueFormWriter::on_function(FunctionDef function) {
  separate_piece();
  scratch_.clear();
  write_function(scratch_, function);
  out_.append(scratch_);
}

void ValueFormWriter::on_functions_end() { end_message("]}}"); }

void ValueFormWriter::on_call_begin(std::string_view function_name) {
  begin_message();
  out_.append(kMessageOpening<kCall, kCallBlockKeys>);
  append_string(function_name);
  out_.append(kMember<kCallBlockKeys, 1>);
  out_.push_back('[');
}

// Writes the same two-element array as the CallBlock writer, straight into the output without a
// temporary pair.
void ValueFormWriter::on_argument(std::string_view key, std::string_view value) {
  separate_piece();
  out_.push_back('[');
  append_string(key);
  out_.push_back(',');
  append_string(value);
  out_.push_back(']');
}

void ValueFormWriter::on_call_end() { end_message("]}}"); }

// The output schema is complete at this point and is written in full, while the records array is
// left open for on_result_record.
void ValueFormWriter::on_result_begin(std::vector<FunctionParam> output_schema) {
  begin_message();
  scratch_.assign(kMessageOpening<kResult, kResultBlockKeys>);
  write_array(scratch_, output_schema, write_param);
  scratch_ += kMember<kResultBlockKeys, 1>;
  scratch_ += '[';
  out_.append(scratch_);
}

void ValueFormWriter::on_result_record(std::span<const std::string_view> values) { write_row(values); }

void ValueFormWriter::on_result_end(ResultStatus status, std::optional<std::string_view> error_message) {
  // The records array is closed here and not by end_message, because status and error message
  // still follow it; the closing text below is therefore two braces without a bracket.
  out_.push_back(']');
  out_.append(kMember<kResultBlockKeys, 2>);
  out_.append(status_name(status));
  out_.append(kMember<kResultBlockKeys, 3>);
  if (error_message) {
    append_string(*error_message);
  } else {
    out_.append("null");
  }
  end_message("}}");
}

// Moving message_end_ past the closing text is what makes the message available to take_completed.
void ValueFormWriter::end_message(std::string_view closing) {
  out_.append(closing);
  message_end_ = out_.size();
}

// The completed messages keep the buffer they were written in, so a long block is not copied
// again when it is handed out; only the message being written moves to a new buffer.
CharBuffer ValueFormWriter::take_completed() {
  // Position 1 is just behind the opening bracket, so no message has ended yet. The caller still
  // gets a valid empty array.
  if (message_end_ == 1) {  // nothing complete: the message being written stays where it is
    CharBuffer none(3);
    none.append("[]");
    return none;
  }
  // With [A,B in the buffer, where B is unfinished, message_end_ lies behind A and pending is
  // ",B". Without its comma it becomes [B in the new buffer, and the old one is handed out as [A].
  std::string_view pending = out_.view().substr(message_end_);
  if (!pending.empty()) pending.remove_prefix(1);  // its separating ","
  CharBuffer rest(pending.size() + 1);
  rest.push_back('[');
  rest.append(pending);
  // The pending bytes must have been copied by now, as they are a view into the buffer that leaves
  // here.
  CharBuffer done = std::exchange(out_, std::move(rest));
  // Sets the end back to just behind the last complete message, so the closing bracket lands where
  // the pending part began.
  done.commit(done.view().data() + message_end_);
  done.push_back(']');
  message_end_ = 1;
  // An unfinished message moved over already counts as the first of the new array, so the next one
  // needs a comma; with nothing pending the next one must go without. first_piece_ is left alone
  // so that the message in progress goes on with the right separators.
  first_message_ = pending.empty();
  return done;
}

// Resets first_piece_ as well, since the pieces of a new message sit in an array of their own.
void ValueFormWriter::begin_message() {
  if (!first_message_) out_.push_back(',');
  first_message_ = false;
  first_piece_ = true;
}

void ValueFormWriter::separate_piece() {
  if (!first_piece_) out_.push_back(',');
  first_piece_ = false;
}

// Room for the worst case is taken before writing, because write_json_string works on a bare
// pointer. Its result marks the real end, and the commit drops the unused rest.
void ValueFormWriter::append_string(std::string_view text) {
  char* p = out_.room_for(json_string_bound(text));
  out_.commit(write_json_string(p, text));
}

// A record the reader found free of bytes to escape is copied value by value with no test of its
// bytes; a value of at most 16 bytes with 16 bytes of its line from its start is copied as one
// block of 16, the rest of which the next write covers or the commit leaves out.
void ValueFormWriter::write_row(std::span<const std::string_view> values) {
  if (!record_is_plain()) {
    std::size_t bound = 3;  // ",[" and "]"
    // The extra 1 per value pays for the comma before it. The first value has none, so one byte
    // stays spare.
    for (std::string_view value : values) bound += json_string_bound(value) + 1;
    char* p = out_.room_for(bound);
    if (!first_piece_) *p++ = ',';
    first_piece_ = false;
    *p++ = '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) *p++ = ',';
      p = write_json_string(p, values[i]);
    }
    *p++ = ']';
    out_.commit(p);
    return;
  }
  // The values are parts of this line, which lets one bound cover them all and lets the end of the
  // line decide how far a block copy may read.
  const std::string_view line = record_line();
  const char* const line_end = line.data() + line.size();
  // Values are disjoint parts of the line; each adds its quotes and a separator, and the last
  // block of 16 may reach 16 bytes past the end.
  char* p = out_.room_for(line.size() + 3 * values.size() + 3 + 16);
  // For a line of 10 bytes with two values the room taken is 10 + 6 + 3 + 16 = 35. The 3 covers a
  // leading comma and the two brackets.
  if (!first_piece_) *p++ = ',';
  first_piece_ = false;
  *p++ = '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) *p++ = ',';
    const std::string_view value = values[i];
    *p++ = '"';
    // The distance test keeps the read of 16 bytes inside the line. The empty test comes first, so
    // the pointer of an empty value is never measured against the line.
    if (!value.empty() && value.size() <= 16 && line_end - value.data() >= 16) {
      std::memcpy(p, value.data(), 16);
    } else {
      copy_short_bytes(p, value.data(), value.size());
    }
    // Advances by the true length and not by 16. After a 5-byte value the closing quote overwrites
    // the sixth copied byte.
    p += value.size();
    *p++ = '"';
  }
  *p++ = ']';
  out_.commit(p);
}

Expected<CharBuffer, Error> notation_to_json_text(std::string_view notation) {
  // The starting capacity is one and a half times the input plus 128, so 1000 bytes of notation
  // start with 1628.
  ValueFormWriter writer(128 + notation.size() + notation.size() / 2);
  // On failure the partly written text goes away with the writer, and the caller gets the error
  // alone.
  if (auto failure = read_notation(notation, writer)) return unexpected(std::move(*failure));
  writer.finish();
  return std::move(writer.output());
}

Expected<AgentMessage, Error> message_from_json_text(std::string_view text) {
  JsonCursor in(text);
  auto message = read_message(in);
  // Text left over after a well-read message is a failure as well, hence the test for the end.
  if (message && in.at_end()) return std::move(*message);
  // Only a failure pays for telling broken JSON from a wrong shape. Skipping has no depth limit,
  // as the message reader has none for the members it skips.
  JsonCursor syntax(text);
  // The scan starts again at the beginning with its own cursor. The text [] is valid JSON but no
  // message, so it gives NotOneMessage; a complete value followed by further text gives
  // InvalidJson with the offset where the scan stopped.
  if (syntax.skip_value() && syntax.at_end()) return unexpected(Error{ErrorCode::NotOneMessage});
  return unexpected(Error{ErrorCode::InvalidJson, {}, 0, syntax.offset()});
}

}  // namespace tarnwick
