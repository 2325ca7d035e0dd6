// The document export into the core's two emitters: the walk builds a JSON tree, or writes JSON
// text straight into a buffer.
#include "document/document_export.hpp"

#include <algorithm>
#include <cmath>

#include "document/exporter.hpp"
#include "json_text/json_writer.hpp"
#include "json_text/numbers.hpp"

namespace tarnwick {

namespace {

// MARK: - Emitters

// Builds a JsonValue. Members arrive sorted and unique, so objects need no sorting.
class TreeEmitter {
 public:
  // Tells the walk not to render keys as JSON text, so the two-argument key() finds nothing in
  // rendered and takes the plain key.
  static constexpr bool kWritesKeysAsText = false;

  void begin_object() { frames_.push_back(Frame{JsonObject{}, {}, {}}); }
  void begin_array() { frames_.push_back(Frame{JsonArray{}, {}, {}}); }
  // The key waits in the open frame until the next add() uses it, even when its value is a
  // container that opens and closes frames of its own in between.
  void key(std::string_view k) { frames_.back().key = std::string(k); }
  void key(std::string_view k, std::string_view /*rendered*/) { key(k); }
  void end_object() { end_frame(); }
  void end_array() { end_frame(); }
  void string(std::string_view s) { add(std::string(s)); }
  void integer(std::int64_t i) { add(i); }
  void boolean(bool b) { add(b); }
  // JSON has no infinity or NaN, so such a value becomes null.
  void floating(double d) { add(std::isfinite(d) ? JsonValue(d) : JsonValue()); }
  void null() { add(JsonValue()); }
  // A cell that does not read as its declared number type falls through and keeps its text as a
  // string.
  void scalar_cell(const DslType& type, std::string_view cell) {
    if (std::holds_alternative<Int>(type)) {
      if (auto value = read_int_cell(cell)) return integer(*value);
    } else if (std::holds_alternative<Float>(type)) {
      if (auto value = read_float_cell(cell)) return floating(*value);
    }
    string(cell);
  }

  // To be called once every frame is closed. The next root value overwrites result_, so one
  // emitter can hand over several trees in turn, as resolve_references does.
  JsonValue take() { return std::move(result_); }
  // A run that stopped early leaves frames open; without clearing them, the next run's root would
  // be added to an old container instead of becoming the result.
  bool reset() {
    frames_.clear();
    result_ = JsonValue();
    return true;
  }

 private:
  // A container still being built. Whether it holds a JsonArray or a JsonObject decides where
  // add() puts a value.
  struct Frame {
    JsonValue container;
    std::vector<JsonMember> members;  // objects collect here, already in key order
    std::string key;
  };

  void add(JsonValue value) {
    // With no frame open, the value is the root of the tree.
    if (frames_.empty()) {
      result_ = std::move(value);
      return;
    }
    Frame& frame = frames_.back();
    if (JsonArray* array = std::get_if<JsonArray>(&frame.container.v)) {
      array->push_back(std::move(value));
    } else {
      frame.members.push_back(JsonMember{std::move(frame.key), std::move(value)});
    }
  }

  void end_frame() {
    // The frame is popped before add(), so that the finished container lands in its parent, under
    // the key waiting there, or becomes the result.
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    // Takes the members as they came, without sorting, and so relies on the walk handing over keys
    // in order and once each.
    if (frame.container.is_object()) frame.container = JsonObject::from_sorted_members(std::move(frame.members));
    add(std::move(frame.container));
  }

  std::vector<Frame> frames_;
  JsonValue result_;
};

// Writes compact JSON text.
class TextEmitter {
 public:
  static constexpr bool kWritesKeysAsText = true;

  explicit TextEmitter(std::size_t capacity) : out_(capacity) {}

  void begin_object() { open('{'); }
  void begin_array() { open('['); }
  void end_object() { close('}'); }
  void end_array() { close(']'); }
  void key(std::string_view k) {
    separate();
    // Reserves the most the escaped key can take, plus one byte for the colon; commit() then keeps
    // only what was written.
    char* p = out_.room_for(json_string_bound(k) + 1);
    p = write_json_string(p, k);
    *p++ = ':';
    out_.commit(p);
    after_value_ = false;
  }
  // rendered: the key already written as JSON, followed by ':'.
  void key(std::string_view /*k*/, std::string_view rendered) {
    separate();
    out_.append(rendered);
    after_value_ = false;
  }
  void string(std::string_view s) {
    separate();
    out_.commit(write_json_string(out_.room_for(json_string_bound(s)), s));
    after_value_ = true;
  }
  void null() { word("null"); }
  void boolean(bool b) { word(b ? "true" : "false"); }
  // Numbers go from the cell's text to JSON text directly, without building a value; most int
  // and float cells are their own JSON text.
  void scalar_cell(const DslType& type, std::string_view cell) {
    // A cell that is already valid JSON for its type is copied as it stands; the rest are
    // converted through number_, and text or failed numbers are written as strings.
    if (std::holds_alternative<Int>(type) ? int_cell_is_json(cell)
                                          : std::holds_alternative<Float>(type) && float_cell_is_json(cell)) {
      return word(cell);
    }
    number_.clear();
    const bool is_number = (std::holds_alternative<Int>(type) && append_int_cell_json(number_, cell)) ||
                           (std::holds_alternative<Float>(type) && append_float_cell_json(number_, cell));
    if (!is_number) return string(cell);
    word(number_);
  }

  CharBuffer take() { return std::move(out_); }
  // Having this method makes the emitter satisfy MeasuresText: export_document then holds the real
  // text to the limit in a single run, with no estimate.
  std::size_t text_size() const { return out_.size(); }

 private:
  // Commas come before an item, not after it. In {"a":1,"b":2} the flag is false after "{" and
  // after each colon, and true after 1, so only the key "b" gets a comma.
  void separate() {
    if (after_value_) out_.push_back(',');
  }
  void open(char c) {
    separate();
    out_.push_back(c);
    after_value_ = false;
  }
  // Writes no comma before the bracket, but marks the closed container as a value, so that a
  // sibling after it gets one.
  void close(char c) {
    out_.push_back(c);
    after_value_ = true;
  }
  void word(std::string_view w) {
    separate();
    out_.append(w);
    after_value_ = true;
  }
  CharBuffer out_;
  std::string number_;  // scratch for the text of one number
  bool after_value_ = false;
};

// The length of a type as written. A reference adds "@" and "." to its two names: @Order.ID counts
// 5 + 2 + 2 = 9.
std::size_t type_size(const DslType& type) {
  const auto* ref = std::get_if<Reference>(&type);
  return ref != nullptr ? ref->label.size() + ref->field.size() + 2 : type_word(type).size();
}

std::size_t params_size(const std::vector<FunctionParam>& params) {
  std::size_t size = 0;
  for (const FunctionParam& param : params) size += param.name.size() + type_size(param.param_type) + 3;
  return size;
}

// Counts each cell with the separator or line break after it, an empty cell as one byte. The cells
// "ab", "" and "c" give 3 + 2 + 2 = 7, the length of ab|_|c and its line break. A record without
// cells still counts 1.
template <class R>
std::size_t records_size(const std::vector<R>& records) {
  std::size_t size = 0;
  for (const R& record : records) {
    size += record.empty() ? 1 : 0;
    for (const std::string_view cell : record) size += std::max<std::size_t>(cell.size(), 1) + 1;
  }
  return size;
}

// Visitor over both message variants. The Data and Result cases are templates because those blocks
// differ by record type, owned or read in place; the other blocks are common to both.
struct InputSize {
  std::size_t operator()(const SchemaBlock& block) const {
    std::size_t size = block.label.size() + 11;  // "[SCHEMA:" "]\n" and the fields' line break
    for (const SchemaField& field : block.fields) size += field.name.size() + type_size(field.field_type) + 2;
    return size;
  }
  template <class R>
  std::size_t operator()(const BasicDataBlock<R>& block) const {
    return 7 + records_size(block.records);
  }
  std::size_t operator()(const FunctionsBlock& block) const {
    std::size_t size = 12;
    for (const FunctionDef& function : block.functions) {
      size += function.name.size() + function.description.size() + 22 + params_size(function.inputs) +
              params_size(function.outputs);
    }
    return size;
  }
  std::size_t operator()(const CallBlock& block) const {
    // The 10 is "[CALL]" with its line break, 7 bytes, plus the brackets and line break around the
    // function name, 3 bytes. Each argument adds its colon and line break.
    std::size_t size = block.function_name.size() + 10;
    for (const auto& [key, value] : block.arguments) size += key.size() + value.size() + 2;
    return size;
  }
  template <class R>
  std::size_t operator()(const BasicResultBlock<R>& block) const {
    return 44 + params_size(block.output_schema) + records_size(block.records) +
           (block.error_message ? block.error_message->size() + 1 : 0);
  }
};

}  // namespace

std::size_t export_message_input_size(const AgentMessage& message) { return std::visit(InputSize{}, message) + 1; }
std::size_t export_message_input_size(const MessageView& message) { return std::visit(InputSize{}, message) + 1; }

std::size_t export_input_size(const std::vector<AgentMessage>& messages) {
  std::size_t size = 0;
  for (const AgentMessage& message : messages) size += export_message_input_size(message);
  return size;
}

// The walk may run more than once here: a tree is built until its estimate passes an eighth of the
// limit, then the text is measured without building, and if it fits the tree is built again from
// the start. On failure the partial tree is dropped with the emitter.
Expected<JsonValue, Error> messages_to_document(const std::vector<AgentMessage>& messages) {
  TreeEmitter emit;
  if (auto failure = export_document(messages, emit)) return unexpected(std::move(*failure));
  return emit.take();
}

namespace {

template <class Message>
Expected<CharBuffer, Error> document_text(const std::vector<Message>& messages, std::size_t size_hint) {
  // size_hint sets only the starting capacity; the output limit comes from the messages, not from
  // this number.
  TextEmitter emit(size_hint);
  if (auto failure = export_document(messages, emit)) return unexpected(std::move(*failure));
  return emit.take();
}

}  // namespace

Expected<CharBuffer, Error> messages_to_document_text(const std::vector<AgentMessage>& messages,
                                                                 std::size_t size_hint) {
  return document_text(messages, size_hint);
}

Expected<CharBuffer, Error> messages_to_document_text(const std::vector<MessageView>& messages,
                                                      std::size_t size_hint) {
  return document_text(messages, size_hint);
}

Expected<std::vector<std::optional<JsonValue>>, Error> resolve_references(
    const std::vector<AgentMessage>& messages, std::span<const ReferenceLookup> lookups,
    std::size_t extra_input_bytes) {
  // The index keeps pointers into messages and lives only for this call; the objects returned own
  // their content.
  export_walk::DocumentIndex index(messages, extra_input_bytes);
  return resolve_references(index, lookups);
}

Expected<std::vector<std::optional<JsonValue>>, Error> resolve_references(
    export_walk::DocumentIndex& index, std::span<const ReferenceLookup> lookups) {
  // One emitter and one exporter serve all the lookups, so the plans per label are reused and the
  // estimate adds up. Many small objects can therefore reach the limit together.
  TreeEmitter emit;
  // A tree is measured by the walk's estimate, a unit standing for up to this many bytes.
  export_walk::Exporter<TreeEmitter> exporter(index, emit, export_walk::kTextBytesPerEstimateUnit);
  std::vector<std::optional<JsonValue>> found;
  found.reserve(lookups.size());
  for (const ReferenceLookup& lookup : lookups) {
    if (!exporter.emit_reference(lookup.label, lookup.cell)) {
      // An empty entry keeps found in step with lookups, so result i belongs to lookup i. Nothing
      // was emitted, so there is no tree to take.
      found.emplace_back();
      continue;
    }
    // Has to come before take(): past the stop the walk writes null in place of records, and such
    // a tree must not be handed out.
    if (exporter.stopped()) return unexpected(export_walk::too_large(index.limit()));
    found.emplace_back(emit.take());
  }
  return found;
}

}  // namespace tarnwick
