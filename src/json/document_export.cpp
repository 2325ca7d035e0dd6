// The document export into the core's two emitters: the walk builds a JSON tree, or writes JSON
// text straight into a buffer.
#include "json/document_export.hpp"

#include <cmath>

#include "json/exporter.hpp"
#include "json_text/json_writer.hpp"
#include "json_text/numbers.hpp"

namespace tarnwick {

namespace {

// MARK: - Emitters

// Builds a JsonValue. Members arrive sorted and unique, so objects need no sorting.
class TreeEmitter {
 public:
  static constexpr bool kWritesKeysAsText = false;

  void begin_object() { frames_.push_back(Frame{JsonObject{}, {}, {}}); }
  void begin_array() { frames_.push_back(Frame{JsonArray{}, {}, {}}); }
  void key(std::string_view k) { frames_.back().key = std::string(k); }
  void key(std::string_view k, std::string_view /*rendered*/) { key(k); }
  void end_object() { end_frame(); }
  void end_array() { end_frame(); }
  void string(std::string_view s) { add(std::string(s)); }
  void integer(std::int64_t i) { add(i); }
  void boolean(bool b) { add(b); }
  // JSON has no text for NaN or the infinities, so they become null here.
  void floating(double d) { add(std::isfinite(d) ? JsonValue(d) : JsonValue()); }
  void null() { add(JsonValue()); }
  // The column type only picks which reader to try. A cell that doesn't read as its type falls
  // through to the last line and is kept as a string, so no cell text is lost.
  void scalar_cell(const DslType& type, const std::string& cell) {
    if (std::holds_alternative<Int>(type)) {
      if (auto value = read_int_cell(cell)) return integer(*value);
    } else if (std::holds_alternative<Float>(type)) {
      if (auto value = read_float_cell(cell)) return floating(*value);
    }
    string(cell);
  }

  // Call it once the outermost value is complete, because result_ is set when add() runs with no
  // frame open. The next top-level value assigns result_ afresh, which lets resolve_references use
  // one emitter for many documents.
  JsonValue take() { return std::move(result_); }

 private:
  struct Frame {
    JsonValue container;
    std::vector<JsonMember> members;  // objects collect here, already in key order
    std::string key;
  };

  void add(JsonValue value) {
    if (frames_.empty()) {
      result_ = std::move(value);
      return;
    }
    Frame& frame = frames_.back();
    if (JsonArray* array = std::get_if<JsonArray>(&frame.container.v)) {
      array->push_back(std::move(value));
    } else {
      // The key is moved out, so every value inside an object needs its own key() call before it.
      frame.members.push_back(JsonMember{std::move(frame.key), std::move(value)});
    }
  }

  void end_frame() {
    // The frame is taken off the stack before add() runs, so the finished container lands in its
    // parent. For {"a":{}}, closing the inner object leaves the outer frame on top with key "a"
    // waiting, and the empty object becomes that member.
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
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
    // write_json_string writes through a raw pointer, so the room asked for must cover the longest
    // escaped form of the key plus one byte for the colon. commit() then gets the position just
    // past the colon.
    char* p = out_.room_for(json_string_bound(k) + 1);
    p = write_json_string(p, k);
    *p++ = ':';
    out_.commit(p);
    // The value after a key must not get a comma, though a value may have come before the key.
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
  // Numbers go from the cell's text to JSON text directly, without building a value.
  void scalar_cell(const DslType& type, const std::string& cell) {
    // The append functions add to the string, so the previous number must go first.
    number_.clear();
    const bool is_number = (std::holds_alternative<Int>(type) && append_int_cell_json(number_, cell)) ||
                           (std::holds_alternative<Float>(type) && append_float_cell_json(number_, cell));
    // Falls back to a string for the same cells as the tree, so text that is no number still
    // appears in the document.
    if (!is_number) return string(cell);
    word(number_);
  }

  CharBuffer take() { return std::move(out_); }

 private:
  void separate() {
    // For [1,2], open() clears the flag, so 1 gets no comma. Writing 1 sets it, so 2 gets one.
    // Everything that starts a key or a value has to pass through here first.
    if (after_value_) out_.push_back(',');
  }
  void open(char c) {
    separate();
    out_.push_back(c);
    after_value_ = false;
  }
  void close(char c) {
    out_.push_back(c);
    // A closed container counts as a value of its parent, even when it was empty.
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

}  // namespace

Expected<JsonValue, Error> messages_to_document(const std::vector<AgentMessage>& messages) {
  TreeEmitter emit;
  // On failure the partly built tree is dropped with the emitter.
  if (auto failure = export_document(messages, emit)) return unexpected(std::move(*failure));
  return emit.take();
}

Expected<CharBuffer, Error> messages_to_document_text(const std::vector<AgentMessage>& messages,
                                                                 std::size_t size_hint) {
  TextEmitter emit(size_hint);
  if (auto failure = export_document(messages, emit)) return unexpected(std::move(*failure));
  return emit.take();
}

// Entry i of the answer belongs to lookup i. One exporter and one emitter serve all lookups, and a
// single document over the budget fails the whole call.
Expected<std::vector<std::optional<JsonValue>>, Error> resolve_references(
    const std::vector<AgentMessage>& messages, std::span<const ReferenceLookup> lookups,
    std::size_t extra_input_units) {
  TreeEmitter emit;
  export_walk::Exporter<TreeEmitter> exporter(messages, emit);
  exporter.widen_budget(extra_input_units);
  std::vector<std::optional<JsonValue>> found;
  found.reserve(lookups.size());
  for (const ReferenceLookup& lookup : lookups) {
    if (!exporter.emit_reference(lookup.label, lookup.cell)) {
      // An empty optional marks a lookup without a record and keeps the later entries in step with
      // their lookups.
      found.emplace_back();
      continue;
    }
    // Checked before take(), so a document cut short by the budget is not handed out as a result.
    if (!exporter.within_budget()) return unexpected(export_walk::too_large(exporter.budget()));
    found.emplace_back(emit.take());
  }
  return found;
}

}  // namespace tarnwick
