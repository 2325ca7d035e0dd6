// Checking and typing the calls of a reply, line by line. Two passes: the first checks every call
// and types every argument but references, noting the rows that references name; the export then
// resolves those rows in one walk, and the second pass fills them in.
#include "calls/reply_check.hpp"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "base/unicode.hpp"
#include "calls/find_notation.hpp"
#include "calls/lossless_text.hpp"
#include "calls/schema_check.hpp"
#include "document/document_export.hpp"
#include "document/exporter.hpp"
#include "json_text/json_reader.hpp"
#include "json_text/json_writer.hpp"
#include "json_text/numbers.hpp"
#include "parser/reader.hpp"

namespace tarnwick {

namespace {

// MARK: - Error texts

// Characters of a reply's text shown in an error: enough to recognise it, never a flood.
constexpr std::size_t kShownCharacters = 40;
// Names listed when the reply names a function or an input that does not exist.
constexpr std::size_t kShownNames = 8;

// At most `limit` characters of text (whole UTF-8 sequences), and whether it was cut.
std::pair<std::string_view, bool> cut(std::string_view text, std::size_t limit) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;  // inside a character
    if (characters++ == limit) return {text.substr(0, i), true};
  }
  return {text, false};
}

// A reply's text as it appears in an error: a JSON string, so quotes and control bytes cannot
// break the line, with "..." inside the quotes when it was cut.
std::string quoted(std::string_view text) {
  const auto [shown, was_cut] = cut(text, kShownCharacters);
  std::string out;
  if (!was_cut) {
    append_json_string(out, shown);
  } else {
    append_json_string(out, std::string(shown) + "...");
  }
  return out;
}

template <class Range, class NameOf>
std::string name_list(const Range& items, NameOf name_of) {
  std::string out;
  std::size_t listed = 0;
  for (const auto& item : items) {
    if (listed == kShownNames) {
      out += ", ...";
      break;
    }
    if (listed++ != 0) out += ", ";
    out += name_of(item);
  }
  return listed == 0 ? "none" : out;
}

// Choices listed in an error: enough for the agent to pick one, never a flood.
constexpr std::size_t kShownChoices = 20;

std::string expected_of(const ArgType& type) {
  std::string what;
  if (!type.choices.empty()) {
    what = "one of ";
    for (std::size_t i = 0; i < type.choices.size(); ++i) {
      if (i == kShownChoices) {
        what += ", ...";
        break;
      }
      if (i > 0) what += ", ";
      what += cut(type.choices[i].text, kShownCharacters).first;
    }
    if (type.nullable) what += " or null";
    return what;
  }
  switch (type.kind) {
    case ArgKind::Int: what = "an integer (optional sign and digits, within 64 bits)"; break;
    case ArgKind::Float: what = "a number (JSON syntax, finite)"; break;
    case ArgKind::Str:
    case ArgKind::Any: what = "a text"; break;
    case ArgKind::Record: what = "a row of " + type.label + " (its first cell) or a JSON object"; break;
    case ArgKind::Bool: what = "true or false"; break;
    case ArgKind::Array: what = "a JSON array"; break;
    case ArgKind::Object: what = "a JSON object"; break;
  }
  if (type.nullable) what += " or null";
  return what;
}

// Every error text is one line: a catalogue's names may hold control bytes too (a CR inside a
// function's brackets), so they are folded into spaces here, where every text passes.
CallError one_line(std::string text, CallFault fault = CallFault::Unreadable, std::string_view function = {},
                   std::string_view path = {}) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return CallError(std::move(text), fault, std::string(function), std::string(path));
}

// FUNCTION: argument PATH: expected WHAT, found WHAT. A name the catalogue does not know is quoted.
CallError argument_error(CallFault fault, std::string_view function, std::string_view path, std::string_view expected,
                         std::string_view found, bool unknown_name = false) {
  const std::string shown = unknown_name ? quoted(path) : std::string(path);
  std::string text;
  text.reserve(function.size() + shown.size() + expected.size() + found.size() + 32);
  text.append(function).append(": argument ").append(shown).append(": expected ").append(expected);
  text.append(", found ").append(found);
  return one_line(std::move(text), fault, function, path);
}

CallError unknown_function(const Catalogue& catalogue, std::string_view name) {
  return one_line(quoted(name) + ": expected a function of the catalogue (" +
                   name_list(catalogue.tools, [](const ToolSpec& t) -> const std::string& { return t.name; }) +
                   "), found an unknown name",
                  CallFault::UnknownFunction, name);
}

// The reader's own text, kept to one short line: it may quote a whole line of the reply.
CallError unreadable(const Error& error) {
  const std::string text = error.text();
  const auto [shown, was_cut] = cut(text, 2 * kShownCharacters);
  return one_line(was_cut ? std::string(shown) + "..." : text);
}

// MARK: - Typing argument texts

// Space around a typed value is a slip, not a different value ("user_id: 7").
std::string_view trimmed(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

bool is_null_text(const ArgType& type, std::string_view text) {
  if (!type.nullable) return false;
  const std::string_view t = trimmed(text);
  if (t == "null" || t == "None") return true;
  return t.empty() && !is_text_kind(type.kind);
}

std::optional<JsonValue> read_float(std::string_view text) {
  const bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  // The literal alone: no white space the cursor would skip, no sign after a "+".
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  if (text.empty() || !(is_digit(text.front()) || (!plus && text.front() == '-'))) return std::nullopt;
  JsonCursor cursor(text);
  const std::optional<std::string_view> literal = cursor.read_number();
  if (!literal || literal->size() != text.size()) return std::nullopt;
  const JsonValue number = json_number_from_literal(*literal);
  if (const auto* d = std::get_if<double>(&number.v)) return JsonValue(*d);
  if (const auto* i = std::get_if<std::int64_t>(&number.v)) return JsonValue(static_cast<double>(*i));
  if (const auto* u = std::get_if<std::uint64_t>(&number.v)) return JsonValue(static_cast<double>(*u));
  return std::nullopt;  // too large for a double: not a finite number
}

// A number too large for a double is refused, not read as null: the tool would get another value;
// an integer beyond 64 bits keeps its digits.
std::optional<JsonValue> read_json_of_kind(std::string_view text, bool want_array) {
  const std::string_view t = trimmed(text);
  if (t.empty() || t.front() != (want_array ? '[' : '{')) return std::nullopt;  // no reading of other kinds
  auto value = read_json_exact(t);
  if (!value || (want_array ? value->as_array() == nullptr : !value->is_object())) return std::nullopt;
  return std::move(*value);
}

constexpr std::string_view kLiteralExpected = "a text, or a JSON string literal closed and escaped as JSON writes it";

// A text argument: a JSON string literal is the string it holds (the only way to send a line
// break, a "|" or spaces at the ends), anything else the text. Space around plain text is a slip
// ("city: Oslo"); text that opens a literal but is none is refused (nullopt): the agent meant a
// literal and slipped.
std::optional<JsonValue> text_value(std::string_view text) {
  if (std::optional<std::string> literal = read_string_literal(text)) return JsonValue(std::move(*literal));
  const std::string_view t = trimmed(text);
  if (t.starts_with('"')) return std::nullopt;
  return JsonValue(std::string(t));
}

// The number literal of a JSON text that is beyond a double, or "" when there is none.
std::string overflowing_number(std::string_view text) {
  const std::string_view t = trimmed(text);
  if (t.empty() || (t.front() != '[' && t.front() != '{')) return {};
  auto value = read_json_finite(t);
  return value ? std::string() : std::move(value.error().detail);
}

// A value of an argument as it appears in an error: a string quoted as quoted() does, any other
// value as its JSON text, cut the same way.
std::string shown_value(const JsonValue& value) {
  if (const std::string* text = value.as_string()) return quoted(*text);
  std::string json;
  append_json(json, value);
  const auto [shown, was_cut] = cut(json, kShownCharacters);
  return was_cut ? std::string(shown) + "..." : json;
}

// A schema's complaint, as one error naming the place inside the argument.
CallError mismatch_error(std::string_view function, std::string_view argument, const Mismatch& mismatch) {
  const std::string found = mismatch.unknown_key      ? std::string("an unknown name")
                            : mismatch.found == nullptr ? std::string("none")
                                                        : shown_value(*mismatch.found);
  return argument_error(mismatch.fault, function, std::string(argument) + mismatch.path, mismatch.expected, found);
}

// The schema's verdict on a typed value.
std::optional<CallError> schema_error(std::string_view function, const ParamSpec& param, const JsonValue& value) {
  if (param.type.check.schema == nullptr) return std::nullopt;
  const std::optional<Mismatch> mismatch = check_value(param.type.check, value);
  if (!mismatch) return std::nullopt;
  return mismatch_error(function, param.name, *mismatch);
}

// Why an argument's text gives no value of its type.
CallError text_error(std::string_view function, const ParamSpec& param, std::string_view text) {
  if (const std::string_view t = trimmed(text);
      is_text_kind(param.type.kind) && t.starts_with('"') && !read_string_literal(t)) {
    return argument_error(CallFault::WrongType, function, param.name, kLiteralExpected, quoted(text));
  }
  if (const std::string literal = overflowing_number(text); !literal.empty()) {
    return argument_error(CallFault::WrongType, function, param.name, "a finite number",
                          cut(literal, kShownCharacters).first);
  }
  return argument_error(CallFault::WrongType, function, param.name, expected_of(param.type), quoted(text));
}

// Every kind but Record, which needs the reply's rows.
std::optional<JsonValue> typed_value(const ArgType& type, std::string_view text) {
  if (is_null_text(type, text)) return JsonValue();
  if (!type.choices.empty()) {
    if (const Choice* choice = find_choice(type, trimmed(text))) return choice->value;
    if (const std::optional<std::string> literal = read_string_literal(text)) {
      if (const Choice* choice = find_choice(type, *literal)) return choice->value;
    }
    return std::nullopt;
  }
  switch (type.kind) {
    case ArgKind::Str:
    case ArgKind::Any: return text_value(text);
    case ArgKind::Int:
      if (auto value = read_int_cell(trimmed(text))) return JsonValue(*value);
      return std::nullopt;
    case ArgKind::Float: return read_float(trimmed(text));
    case ArgKind::Bool: {
      const std::string_view t = trimmed(text);
      if (t == "1" || equals_ignoring_case(t, "true")) return JsonValue(true);
      if (t == "0" || equals_ignoring_case(t, "false")) return JsonValue(false);
      return std::nullopt;
    }
    case ArgKind::Array: return read_json_of_kind(text, true);
    case ArgKind::Object: return read_json_of_kind(text, false);
    case ArgKind::Record: break;
  }
  return std::nullopt;
}

// An argument of a tool described by a JSON Schema: its value as written. Text that reads as JSON
// and fits the schema is that JSON value (a JSON string literal is the string), then the type's
// own lenient reading (True, +5, None, an enum's text), then the text itself, trimmed; the first
// that fits is the value. A number is kept exactly (an integer beyond 64 bits as its digits), and
// one beyond a double is refused rather than rounded.
Expected<JsonValue, CallError> schema_value(std::string_view function, const ParamSpec& param, std::string_view text) {
  const ValueCheck& check = param.type.check;
  const std::string_view t = trimmed(text);
  // A candidate value and the schema's verdict on it.
  struct Tried {
    JsonValue value;
    std::optional<Mismatch> mismatch;
  };
  std::optional<Tried> as_json, as_typed;
  std::string inexact;  // a number literal beyond a double
  if (auto json = read_json_exact(t)) {
    as_json = Tried{std::move(*json), std::nullopt};
    as_json->mismatch = check_value(check, as_json->value);
    if (!as_json->mismatch) return std::move(as_json->value);
  } else {
    inexact = std::move(json.error().detail);
  }
  // A number read as JSON is read exactly; the number kinds' own readings ("+5") only round it.
  const bool exact_number = as_json && as_json->value.is_number() &&
                            (param.type.kind == ArgKind::Int || param.type.kind == ArgKind::Float);
  const bool reads_kind = !exact_number && (!param.type.choices.empty() || is_null_text(param.type, text) ||
                                            !is_text_kind(param.type.kind));
  if (std::optional<JsonValue> typed = reads_kind ? typed_value(param.type, text) : std::nullopt) {
    as_typed = Tried{std::move(*typed), std::nullopt};
    as_typed->mismatch = check_value(check, as_typed->value);
    if (!as_typed->mismatch) return std::move(as_typed->value);
  }
  // A number the schema could take but no double holds (1e400): refused, not read as another
  // (a schema for texts takes its digits as text below).
  if (!inexact.empty() && param.type.kind != ArgKind::Int && admits_type(check, JsonValue(0.5))) {
    return unexpected(argument_error(CallFault::WrongType, function, param.name, "a finite number",
                                     cut(inexact, kShownCharacters).first));
  }
  if (!as_json && t.starts_with('"')) {
    return unexpected(argument_error(CallFault::WrongType, function, param.name, kLiteralExpected, quoted(text)));
  }
  Tried plain{JsonValue(std::string(t)), std::nullopt};
  plain.mismatch = check_value(check, plain.value);
  if (!plain.mismatch) return std::move(plain.value);
  // The complaint about the reading whose type the schema takes says most.
  const Tried* shown = &plain;
  for (const std::optional<Tried>* tried : {&as_json, &as_typed}) {
    if (*tried && admits_type(check, (*tried)->value)) {
      shown = &**tried;
      break;
    }
  }
  // No reading has a type the schema takes: the type's own words say what to write.
  if (shown == &plain && !admits_type(check, plain.value) &&
      (!is_text_kind(param.type.kind) || !param.type.choices.empty())) {
    return unexpected(text_error(function, param, text));
  }
  return unexpected(mismatch_error(function, param.name, *shown->mismatch));
}

// MARK: - Checking

// A reference argument waiting for its row.
struct PendingRow {
  std::size_t call;
  std::size_t argument;
  const ParamSpec* param;
  std::string text;  // trimmed
};

class Checker {
 public:
  explicit Checker(const Catalogue& catalogue) : catalogue_(catalogue) {
    tools_.reserve(catalogue.tools.size());
    for (std::size_t i = 0; i < catalogue.tools.size(); ++i) tools_.emplace(catalogue.tools[i].name, i);  // first wins
    params_.resize(catalogue.tools.size());
    for (const SchemaBlock& schema : catalogue_.schemas) known_schemas_[schema.label] = &schema;
  }

  // The catalogue's own name, or nullptr.
  const std::string* function_named(std::string_view name) const {
    const auto found = tools_.find(name);
    return found == tools_.end() ? nullptr : &catalogue_.tools[found->second].name;
  }

  // The first pass over one call. A failing call leaves no rows pending.
  CallOutcome check(const CallBlock& call, std::size_t call_index) {
    const std::size_t pending_before = pending_.size();
    CheckedCall checked;
    std::optional<CallError> error = check_into(call, call_index, checked);
    // With rows still to come, the whole is checked once they are in.
    if (!error && pending_.size() == pending_before) error = whole_error(checked);
    if (!error) return checked;
    pending_.resize(pending_before);
    return unexpected(std::move(*error));
  }

  // A Schema or Data block of the reply, kept for the rows that references name. A reply's schema
  // is read with the catalogue's types for the fields the catalogue knows: it is the tool's
  // contract, and the agent only restates it.
  void add_table(AgentMessage message) {
    if (auto* schema = std::get_if<SchemaBlock>(&message)) {
      if (const auto it = known_schemas_.find(schema->label); it != known_schemas_.end()) {
        std::unordered_map<std::string_view, const DslType*> types;
        for (const SchemaField& field : it->second->fields) types.emplace(field.name, &field.field_type);
        for (SchemaField& field : schema->fields) {
          if (const auto type = types.find(field.name); type != types.end()) field.field_type = *type->second;
        }
      }
    }
    tables_.push_back(std::move(message));
    index_.add(tables_.back());
  }

  // The second pass, for the calls before `end`: the rows that references name, or the JSON
  // objects their texts hold. The rows of later calls stay pending.
  void fill_rows(std::size_t reply_size, std::vector<CallOutcome>& calls, std::size_t end) {
    const auto later = std::find_if(pending_.begin(), pending_.end(), [&](const PendingRow& row) { return row.call >= end; });
    if (later == pending_.begin()) return;
    std::vector<ReferenceLookup> lookups;
    lookups.reserve(static_cast<std::size_t>(later - pending_.begin()));
    for (auto it = pending_.begin(); it != later; ++it) lookups.push_back({it->param->type.label, it->text});
    index_.set_extra_input_bytes(reply_size);
    auto rows = resolve_references(index_, lookups);
    for (std::size_t i = 0; i < lookups.size(); ++i) {
      const PendingRow& row = pending_[i];
      CallOutcome& outcome = calls[row.call];
      if (!outcome) continue;  // an earlier reference of the same call failed
      CheckedCall& call = outcome.value();
      std::optional<CallError> error;
      if (!rows) {
        error = argument_error(CallFault::Unchecked, call.function, row.param->name, expected_of(row.param->type),
                               "rows that nest beyond the size budget");
      } else if (std::optional<JsonValue>& found = rows.value()[i]; found && found->is_object()) {
        keep_declared(row.param->type.check, *found);
        error = schema_error(call.function, *row.param, *found);
        call.arguments[row.argument].second = std::move(*found);
      } else if (auto object = read_json_of_kind(row.text, false)) {
        error = schema_error(call.function, *row.param, *object);
        call.arguments[row.argument].second = std::move(*object);
      } else if (row.param->type.check.schema != nullptr) {
        // Not a row: read as any other argument of its schema (which may take more than objects).
        auto value = schema_value(call.function, *row.param, row.text);
        if (value) {
          call.arguments[row.argument].second = std::move(*value);
        } else {
          error = std::move(value.error());
        }
      } else {
        error = text_error(call.function, *row.param, row.text);
      }
      if (!error && (i + 1 == lookups.size() || pending_[i + 1].call != row.call)) error = whole_error(call);
      if (error) outcome = unexpected(std::move(*error));
    }
    pending_.erase(pending_.begin(), later);
  }

 private:
  std::optional<CallError> check_into(const CallBlock& call, std::size_t call_index, CheckedCall& checked) {
    const auto tool_index = tools_.find(call.function_name);
    if (tool_index == tools_.end()) return unknown_function(catalogue_, call.function_name);
    const ToolSpec& tool = catalogue_.tools[tool_index->second];
    const auto& params = params_of(tool_index->second);

    checked.function = tool.name;
    checked.arguments.reserve(call.arguments.size());
    given_.assign(tool.params.size(), false);
    other_keys_.clear();
    for (const auto& [key, text] : call.arguments) {
      const auto found = params.find(key);
      if (found == params.end()) {
        if (!tool.takes_other_arguments) {
          return argument_error(CallFault::UnknownArgument, tool.name, key,
                                "one of the inputs (" +
                                    name_list(tool.params, [](const ParamSpec& p) -> const std::string& { return p.name; }) +
                                    ")",
                                "an unknown name", true);
        }
        if (!other_keys_.insert(key).second) return twice(tool.name, key, text, true);
        std::optional<JsonValue> value = text_value(text);
        if (!value) return argument_error(CallFault::WrongType, tool.name, key, kLiteralExpected, quoted(text), true);
        checked.arguments.emplace_back(key, std::move(*value));
        continue;
      }
      const ParamSpec& param = tool.params[found->second];
      if (given_[found->second]) return twice(tool.name, param.name, text);
      given_[found->second] = true;
      if (param.type.kind == ArgKind::Record && param.type.choices.empty() && !is_null_text(param.type, text)) {
        pending_.push_back({call_index, checked.arguments.size(), &param, std::string(trimmed(text))});
        checked.arguments.emplace_back(key, JsonValue());
        continue;
      }
      if (param.type.check.schema != nullptr) {
        auto value = schema_value(tool.name, param, text);
        if (!value) return std::move(value.error());
        checked.arguments.emplace_back(key, std::move(*value));
        continue;
      }
      std::optional<JsonValue> value = typed_value(param.type, text);
      if (!value) return text_error(tool.name, param, text);
      // The text of an any argument stands as it is; a choice is the schema's own value.
      if (param.type.kind != ArgKind::Any && param.type.choices.empty() &&
          !std::holds_alternative<std::nullptr_t>(value->v)) {
        if (auto error = schema_error(tool.name, param, *value)) return error;
      }
      checked.arguments.emplace_back(key, std::move(*value));
    }
    for (std::size_t i = 0; i < tool.params.size(); ++i) {
      const ParamSpec& param = tool.params[i];
      if (param.required && !given_[i]) {
        return argument_error(CallFault::MissingArgument, tool.name, param.name, expected_of(param.type) + " (required)",
                              "none");
      }
    }
    return std::nullopt;
  }

  // The input schema's verdict on the arguments as one object, where it says more than the
  // arguments' own schemas do.
  std::optional<CallError> whole_error(const CheckedCall& call) const {
    const ToolSpec& tool = catalogue_.tools[tools_.at(call.function)];
    if (tool.whole.schema == nullptr) return std::nullopt;
    std::vector<JsonMember> members;
    members.reserve(call.arguments.size());
    for (const auto& [key, value] : call.arguments) members.push_back({key, value});
    const JsonValue arguments(JsonObject::from_members(std::move(members)));
    std::optional<Mismatch> mismatch = check_value(tool.whole, arguments);
    if (!mismatch) return std::nullopt;
    if (mismatch->path.empty()) {
      return one_line(tool.name + ": arguments: expected " + mismatch->expected + ", found " + shown_value(arguments),
                      mismatch->fault, tool.name);
    }
    mismatch->path.erase(0, 1);  // ".name...": the path starts at an argument's name
    return mismatch_error(tool.name, {}, *mismatch);
  }

  static CallError twice(std::string_view function, std::string_view argument, std::string_view text,
                         bool unknown_name = false) {
    return argument_error(CallFault::RepeatedArgument, function, argument, "one value", "a second one, " + quoted(text),
                          unknown_name);
  }

  const std::unordered_map<std::string_view, std::size_t>& params_of(std::size_t tool_index) {
    auto& index = params_[tool_index];
    if (!index) {
      index.emplace();
      const ToolSpec& tool = catalogue_.tools[tool_index];
      for (std::size_t i = 0; i < tool.params.size(); ++i) index->emplace(tool.params[i].name, i);
    }
    return *index;
  }

  const Catalogue& catalogue_;
  std::unordered_map<std::string_view, std::size_t> tools_;
  std::vector<std::optional<std::unordered_map<std::string_view, std::size_t>>> params_;  // built on first use
  std::unordered_map<std::string_view, const SchemaBlock*> known_schemas_;
  std::vector<bool> given_;                           // per input of the call being checked
  std::unordered_set<std::string_view> other_keys_;   // arguments that name no input, same call
  std::vector<PendingRow> pending_;                   // in call order
  std::deque<AgentMessage> tables_;  // the reply's Schema and Data blocks so far, where index_ reads them
  // Grown a table at a time: rows are resolved after every table, and an index built afresh each
  // time would make a reply that alternates tables and calls cost the square of its length.
  export_walk::DocumentIndex index_;
};

// MARK: - Doubtful replies

// A line that reads like a Call header but is none: "[call]", "[CALL] refund_order", "[Call:x]".
bool looks_like_call_header(std::string_view line) {
  const std::string_view t = trim_white_space(line);
  if (t.size() < 5 || t.front() != '[' || !equals_ignoring_case(t.substr(1, 4), "call") || t == "[CALL]") return false;
  return t.size() == 5 || t[5] == ']' || t[5] == ' ' || t[5] == '\t' || t[5] == ':';
}

CallError near_miss(std::string_view line) {
  return one_line("expected a call as [CALL] on a line of its own, then [FUNCTION] on the next, then one name:value "
                  "line per argument, found " + quoted(trim_white_space(line)));
}

CallError json_call(std::string_view function) {
  return one_line(std::string(function) + ": expected a call in the notation ([CALL], then [" + std::string(function) +
                  "], then one name:value line per argument), found a JSON call");
}

CallError cut_call(std::string_view function) {
  return one_line(std::string(function) +
                  ": the reply ended inside an open code fence, so the call may be cut; close the fence after it",
                  CallFault::CutCall, function);
}

CallError stray_line(std::string_view function, std::string_view line) {
  return one_line(std::string(function) + ": expected every argument before the first blank line, found " +
                  quoted(line) + " after one",
                  CallFault::StrayLine, function);
}

// The function a JSON object in the line names ("name": "f"), when f is in the catalogue.
std::optional<std::string_view> json_named_function(std::string_view line, const Checker& checker) {
  for (std::size_t at = line.find("\"name\""); at != std::string_view::npos; at = line.find("\"name\"", at + 1)) {
    std::size_t i = line.find_first_not_of(" \t", at + 6);
    if (i == std::string_view::npos || line[i] != ':') continue;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string_view::npos || line[i] != '"') continue;
    const std::size_t close = line.find('"', i + 1);
    if (close == std::string_view::npos) continue;
    const std::string_view name = line.substr(i + 1, close - i - 1);
    if (const std::string* known = checker.function_named(name)) return *known;
  }
  return std::nullopt;
}

bool names_json_arguments(std::string_view line) {
  for (std::string_view key : {"\"arguments\"", "\"parameters\"", "\"input\"", "\"args\""}) {
    if (line.find(key) != std::string_view::npos) return true;
  }
  return false;
}

// MARK: - Reading a reply line by line

}  // namespace

// Lines are sorted into prose and notation, the notation is read block by block, and each Call is
// checked once it is complete. A call ends at a blank line or at the next block; inside a fence it
// is held until the next block or the fence's end, since a line after the blank one would belong
// to it, and a fence the reply never closes may have cut it.
class ReplyCalls::Reader final : public BlockSink {
 public:
  Reader(const Catalogue& catalogue, bool rows_at_end) : checker_(catalogue), rows_at_end_(rows_at_end) {}

  std::optional<CallError> line(std::string_view raw) {
    bytes_ += raw.size() + 1;
    const ReplyLines::Line line = lines_.next(raw);
    if (outcomes_.empty()) {  // only a reply without calls is read for a JSON one
      if (!json_function_) json_function_ = json_named_function(line.text, checker_);
      if (!json_arguments_) json_arguments_ = names_json_arguments(line.text);
    }
    switch (line.kind) {
      case ReplyLines::Kind::Prose:
        if (looks_like_call_header(line.text)) return near_miss(line.text);
        return std::nullopt;
      case ReplyLines::Kind::FenceOpens:
      case ReplyLines::Kind::FenceCloses:
        in_fence_ = false;
        if (auto error = read(std::string_view{})) return error;  // ends the block before the fence line
        release_held();
        return std::nullopt;
      case ReplyLines::Kind::Notation:
      case ReplyLines::Kind::Fenced:
        in_fence_ = line.kind == ReplyLines::Kind::Fenced;
        if (auto error = read(line.text)) return error;
        if (held_ && is_block_header(line.text)) release_held();
        return std::nullopt;
    }
    return std::nullopt;
  }

  std::optional<CallError> finish() {
    finished_ = true;
    in_fence_ = lines_.in_fence();
    if (auto error = reader_.finish()) return unreadable(*error);
    if (held_) {
      outcomes_.back() = unexpected(cut_call(function_of_last_));
      release_held();
    }
    if (near_miss_) return std::move(near_miss_);
    if (outcomes_.empty() && json_function_ && json_arguments_) return json_call(*json_function_);
    return std::nullopt;
  }

  // The calls completed since the last take, their rows filled in.
  std::vector<CallOutcome> take() {
    if (rows_at_end_ && !finished_) return {};
    checker_.fill_rows(bytes_, outcomes_, released_);
    std::vector<CallOutcome> out(std::make_move_iterator(outcomes_.begin() + static_cast<std::ptrdiff_t>(handed_)),
                                 std::make_move_iterator(outcomes_.begin() + static_cast<std::ptrdiff_t>(released_)));
    handed_ = released_;
    return out;
  }

  void on_block(AgentMessage message) override {
    if (auto* call = std::get_if<CallBlock>(&message)) {
      function_of_last_ = call->function_name;
      outcomes_.push_back(checker_.check(*call, outcomes_.size()));
      if (in_fence_) {
        held_ = true;
      } else {
        released_ = outcomes_.size();
      }
    } else if (std::holds_alternative<SchemaBlock>(message) || std::holds_alternative<DataBlock>(message)) {
      // A call's references name the rows given before it, whether the reply is read whole or in
      // pieces of any size: the waiting ones are resolved before a later table can answer them.
      checker_.fill_rows(bytes_, outcomes_, outcomes_.size());
      checker_.add_table(std::move(message));
    }
  }

  void on_skipped_line(std::string_view line) override {
    if (looks_like_call_header(line)) {
      if (!near_miss_) near_miss_ = near_miss(line);
    } else if (held_ && in_fence_) {
      outcomes_.back() = unexpected(stray_line(function_of_last_, line));
      release_held();
    }
  }

 private:
  std::optional<CallError> read(std::string_view text) {
    if (auto error = reader_.read_line(text)) return unreadable(*error);
    if (near_miss_) return std::move(near_miss_);
    return std::nullopt;
  }

  void release_held() {
    held_ = false;
    released_ = outcomes_.size();
  }

  Checker checker_;
  bool rows_at_end_;
  LineReader reader_{*this};
  ReplyLines lines_;
  std::vector<CallOutcome> outcomes_;
  std::size_t released_ = 0;  // outcomes before this are complete
  std::size_t handed_ = 0;    // and before this already taken
  bool held_ = false;         // the last outcome waits inside a fence
  bool in_fence_ = false;     // the line being read is inside a fence
  bool finished_ = false;
  std::string function_of_last_;
  std::optional<CallError> near_miss_;
  std::optional<std::string_view> json_function_;  // a view into the catalogue
  bool json_arguments_ = false;
  std::size_t bytes_ = 0;
};

ReplyCalls::ReplyCalls(const Catalogue& catalogue) : reader_(std::make_unique<Reader>(catalogue, false)) {}
ReplyCalls::~ReplyCalls() = default;

Expected<std::vector<CallOutcome>, CallError> ReplyCalls::feed(std::string_view piece) {
  if (failed_) return unexpected(*failed_);
  std::size_t from = 0;
  for (std::size_t lf = piece.find('\n'); lf != std::string_view::npos; lf = piece.find('\n', from)) {
    std::optional<CallError> error;
    if (partial_.empty()) {
      error = reader_->line(piece.substr(from, lf - from));
    } else {
      partial_.append(piece.substr(from, lf - from));
      error = reader_->line(partial_);
      partial_.clear();
    }
    from = lf + 1;
    if (error) {
      failed_ = *error;
      return unexpected(std::move(*error));
    }
  }
  partial_.append(piece.substr(from));
  return reader_->take();
}

Expected<std::vector<CallOutcome>, CallError> ReplyCalls::finish() {
  if (failed_) return unexpected(*failed_);
  std::optional<CallError> error;
  if (!partial_.empty()) error = reader_->line(partial_);
  partial_.clear();
  if (!error) error = reader_->finish();
  if (error) {
    failed_ = *error;
    return unexpected(std::move(*error));
  }
  return reader_->take();
}

Expected<std::vector<CallOutcome>, CallError> check_each_call(const Catalogue& catalogue, std::string_view reply) {
  ReplyCalls::Reader reader(catalogue, true);
  while (!reply.empty()) {
    const std::size_t lf = reply.find('\n');
    if (auto error = reader.line(reply.substr(0, lf))) return unexpected(std::move(*error));
    reply.remove_prefix(lf == std::string_view::npos ? reply.size() : lf + 1);
  }
  if (auto error = reader.finish()) return unexpected(std::move(*error));
  return reader.take();
}

Expected<std::vector<CheckedCall>, CallError> check_calls(const Catalogue& catalogue, std::string_view reply) {
  auto outcomes = check_each_call(catalogue, reply);
  if (!outcomes) return unexpected(outcomes.error());
  std::vector<CheckedCall> calls;
  calls.reserve(outcomes.value().size());
  for (CallOutcome& outcome : outcomes.value()) {
    if (!outcome) return unexpected(outcome.error());  // the first in reply order
    calls.push_back(std::move(outcome).value());
  }
  return calls;
}

CallError argument_refusal(std::string_view function, std::string_view argument, std::string_view expected,
                           const JsonValue& found) {
  return argument_error(CallFault::WrongType, function, argument, expected, shown_value(found));
}

void append_call_json(std::string& out, const CheckedCall& call) {
  out += "{\"function\":";
  append_json_string(out, call.function);
  out += ",\"arguments\":{";
  bool first = true;
  for (const auto& [key, value] : call.arguments) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, key);
    out += ':';
    append_json(out, value);
  }
  out += "}}";
}

std::string calls_json_text(const Expected<std::vector<CheckedCall>, CallError>& checked) {
  std::string out;
  if (!checked) {
    out += "{\"error\":";
    append_json_string(out, checked.error().text());
    out += '}';
    return out;
  }
  out += "{\"calls\":[";
  for (std::size_t i = 0; i < checked.value().size(); ++i) {
    if (i > 0) out += ',';
    append_call_json(out, checked.value()[i]);
  }
  out += "]}";
  return out;
}

}  // namespace tarnwick
