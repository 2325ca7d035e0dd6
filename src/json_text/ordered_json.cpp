// The ordered JSON value: read with the cursor's primitives, one call level per open container
// (at most kMaxJsonDepth), so the stack it takes is bounded.
#include "json_text/ordered_json.hpp"

#include <unordered_map>

#include "json_text/json_reader.hpp"
#include "json_text/json_writer.hpp"
#include "json_text/numbers.hpp"

namespace tarnwick {

namespace {

// Reads JSON text into a tree that keeps object members in the order of the text and numbers as
// they were written, then writes that tree back or converts it to a JsonValue. read_value looks at
// the next character and either fills a scalar or hands over to read_array or read_object, which
// call it again for their children. All of them advance the one cursor_, so a reader serves for a
// single read. The first false ends the whole read, and the cursor's offset at that moment goes
// into the error.
class OrderedReader {
 public:
  explicit OrderedReader(std::string_view text) : cursor_(text) {}

  Expected<OrderedJson, Error> read() {
    OrderedJson value;
    // at_end is asked only after a value was read, so [1]2 fails even though [1] alone is
    // complete.
    if (!read_value(value, 0) || !cursor_.at_end()) {
      return unexpected(Error(ErrorCode::InvalidJson, {}, 0, cursor_.offset()));
    }
    return value;
  }

 private:
  bool read_value(OrderedJson& out, std::size_t depth) {
    const int c = cursor_.peek();
    if (c == '{' || c == '[') {
      // depth counts the containers already open around this value, starting at 0, so exactly
      // kMaxJsonDepth nested containers are accepted and the next one is refused before it is
      // entered.
      if (depth == kMaxJsonDepth) return false;
      return c == '{' ? read_object(out, depth + 1) : read_array(out, depth + 1);
    }
    if (c == '"') {
      out.kind = OrderedJson::Kind::String;
      return cursor_.read_string(out.text);
    }
    // Nothing is set for null, so out must be a freshly made value; each caller passes one.
    if (cursor_.consume_literal("null")) return true;
    if (cursor_.consume_literal("true") || cursor_.consume_literal("false")) {
      out.kind = OrderedJson::Kind::Bool;
      // c was peeked before the literal was consumed, so it still tells true from false.
      out.boolean = c == 't';
      return true;
    }
    const std::optional<std::string_view> literal = cursor_.read_number();
    if (!literal) return false;
    out.kind = OrderedJson::Kind::Number;
    out.text = std::string(*literal);
    return true;
  }

  bool read_array(OrderedJson& out, std::size_t depth) {
    cursor_.consume('[');
    out.kind = OrderedJson::Kind::Array;
    if (cursor_.consume(']')) return true;
    do {
      // The item is added first and filled in place. The reference stays valid because nested
      // reads grow the child's own lists, not this one.
      out.items.emplace_back();
      if (!read_value(out.items.back(), depth)) return false;
    } while (cursor_.consume(','));
    return cursor_.consume(']');
  }

  bool read_object(OrderedJson& out, std::size_t depth) {
    cursor_.consume('{');
    out.kind = OrderedJson::Kind::Object;
    if (cursor_.consume('}')) return true;
    // Keys are looked up by scanning while the object is small, by hash once it is not, so that
    // an object of 10^5 keys stays linear.
    constexpr std::size_t kScanned = 16;
    // Maps a key to its index in members; it stays empty until the object holds kScanned members.
    std::unordered_map<std::string, std::size_t> places;
    do {
      std::string key;
      if (cursor_.peek() != '"' || !cursor_.read_string(key) || !cursor_.consume(':')) return false;
      OrderedJson value;
      if (!read_value(value, depth)) return false;
      std::size_t place = out.members.size();
      if (out.members.size() < kScanned) {
        for (std::size_t i = 0; i < out.members.size(); ++i) {
          if (out.members[i].first == key) place = i;
        }
      } else {
        // Empty only the first time through: the 16 members read so far are entered with indexes 0
        // to 15, and later keys are added one by one below.
        if (places.empty()) {
          for (std::size_t i = 0; i < out.members.size(); ++i) places.emplace(out.members[i].first, i);
        }
        // emplace keeps an existing entry and returns its index; a new key gets members.size(),
        // the index push_back is about to give it. The key is copied here because it is still
        // needed for that push_back.
        place = places.emplace(key, out.members.size()).first->second;
      }
      if (place == out.members.size()) {
        out.members.push_back({std::move(key), std::move(value)});
      } else {
        // A repeated key keeps its first place but takes the last value: {"a":1,"b":2,"a":3}
        // becomes a with 3, then b with 2.
        out.members[place].second = std::move(value);
      }
    } while (cursor_.consume(','));
    return cursor_.consume('}');
  }

  JsonCursor cursor_;
};

}  // namespace

// Scans the members in order and gives null when the key is absent. The pointer leads into
// members, so changing that list can invalidate it.
const OrderedJson* OrderedJson::find(std::string_view key) const {
  for (const Member& member : members) {
    if (member.first == key) return &member.second;
  }
  return nullptr;
}

Expected<OrderedJson, Error> read_ordered_json(std::string_view text) { return OrderedReader(text).read(); }

void append_ordered_json(std::string& out, const OrderedJson& value) {
  switch (value.kind) {
    case OrderedJson::Kind::Null: out += "null"; return;
    case OrderedJson::Kind::Bool: out += value.boolean ? "true" : "false"; return;
    // The literal goes out as it was read, so 1.50 stays 1.50.
    case OrderedJson::Kind::Number: out += value.text; return;
    case OrderedJson::Kind::String: append_json_string(out, value.text); return;
    case OrderedJson::Kind::Array:
      out += '[';
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i > 0) out += ',';
        append_ordered_json(out, value.items[i]);
      }
      out += ']';
      return;
    case OrderedJson::Kind::Object:
      out += '{';
      for (std::size_t i = 0; i < value.members.size(); ++i) {
        if (i > 0) out += ',';
        append_json_string(out, value.members[i].first);
        out += ':';
        append_ordered_json(out, value.members[i].second);
      }
      out += '}';
      return;
  }
}

JsonValue to_json_value(const OrderedJson& value) {
  switch (value.kind) {
    case OrderedJson::Kind::Null: return JsonValue();
    case OrderedJson::Kind::Bool: return JsonValue(value.boolean);
    // 1.0 becomes a double and an integer beyond 64 bits a BigInteger, while a literal too large
    // for a double, such as 1e400, becomes null.
    case OrderedJson::Kind::Number: return json_number_exact(value.text);
    case OrderedJson::Kind::String: return JsonValue(value.text);
    case OrderedJson::Kind::Array: {
      JsonArray items;
      items.reserve(value.items.size());
      for (const OrderedJson& item : value.items) items.push_back(to_json_value(item));
      return JsonValue(std::move(items));
    }
    case OrderedJson::Kind::Object: {
      std::vector<JsonMember> members;
      members.reserve(value.members.size());
      for (const auto& [key, member] : value.members) members.push_back({key, to_json_value(member)});
      // JsonObject holds its members in key order, so the order of the text is lost from here on.
      return JsonValue(JsonObject::from_members(std::move(members)));
    }
  }
  return JsonValue();
}

}  // namespace tarnwick
