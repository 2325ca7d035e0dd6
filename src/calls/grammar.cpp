// One language, written in two syntaxes: the rules that depend on the catalogue are built with a
// few helpers that know the syntax (rule names, literals, repetition), the JSON and text rules are
// a fixed prelude per syntax, and a tool's JSON schemas become rules node by node.
//
// Where the grammar is looser than check_calls (a text it accepts may still be refused):
// - string lengths, patterns and formats, numeric bounds and multiples, unique items and the
//   combinators the check reads as any are not in it;
// - JSON nesting has no bound in it (the check refuses values nested deeper than it walks);
// - a JSON string literal may hold an escaped lone surrogate, which is then taken as plain text.
// Everywhere else it is as strict or stricter: integers have at most 18 digits and numbers are JSON
// numbers with at most 18 digits before the point, 16 after it and a two-digit exponent (so
// neither leaves 64 bits nor becomes infinite); bools are true or false; a plain text neither
// begins with a quote nor ends with white space (the reader would read or trim it); arguments
// come in catalogue order and object members in key order, only the declared ones where a schema
// declares any; a reference argument is a JSON object (a model that writes only calls has no rows
// to point at); tools' other arguments (**kwargs) are not offered.
#include "calls/grammar.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/unicode.hpp"
#include "calls/compiled_schema.hpp"
#include "json_text/json_writer.hpp"

namespace tarnwick {

namespace {

// Unicode white space beyond ASCII, which the reader trims from the end of a value.
#define TARNWICK_WIDE_SPACE "\\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000"

constexpr std::string_view kGbnfPrelude =
    "int ::= \"-\"? [0-9]{1,18}\n"
    "float ::= json-number\n"
    "bool ::= \"true\" | \"false\"\n"
    "text ::= plain | string\n"
    "plain ::= ([^\"\\x00-\\x20\\x7f" TARNWICK_WIDE_SPACE "] | [^\"\\x00-\\x08\\x0a-\\x1f\\x7f] "
    "[^\\x00-\\x08\\x0a-\\x1f\\x7f]* [^\\x00-\\x20\\x7f" TARNWICK_WIDE_SPACE "])?\n"
    "string ::= \"\\\"\" ([^\"\\\\\\x00-\\x1f] | \"\\\\\" ([\"\\\\/bfnrt] | \"u\" [0-9a-fA-F]{4}))* \"\\\"\"\n"
    "json-value ::= json-object | json-array | string | json-number | \"true\" | \"false\" | \"null\"\n"
    "json-object ::= \"{\" ws (string ws \":\" ws json-value ws (\",\" ws string ws \":\" ws json-value ws)*)? \"}\"\n"
    "json-array ::= \"[\" ws (json-value ws (\",\" ws json-value ws)*)? \"]\"\n"
    "json-number ::= json-int (\".\" [0-9]{1,16})? ([eE] [-+]? [0-9]{1,2})?\n"
    "json-int ::= \"-\"? (\"0\" | [1-9] [0-9]{0,17})\n"
    "ws ::= [ \\t]*\n";

constexpr std::string_view kLarkPrelude =
    "INT: /-?[0-9]{1,18}/\n"
    "FLOAT: NUMBER\n"
    "bool: \"true\" | \"false\"\n"
    "text: (PLAIN | STRING)?\n"
    // The longer form first: a regular expression takes the first alternative that matches.
    "PLAIN: /[^\"\\x00-\\x08\\x0a-\\x1f\\x7f][^\\x00-\\x08\\x0a-\\x1f\\x7f]*[^\\x00-\\x20\\x7f" TARNWICK_WIDE_SPACE
    "]|[^\"\\x00-\\x20\\x7f" TARNWICK_WIDE_SPACE "]/\n"
    "STRING: /\"([^\"\\\\\\x00-\\x1f]|\\\\([\"\\\\\\/bfnrt]|u[0-9a-fA-F]{4}))*\"/\n"
    "json_value: json_object | json_array | STRING | NUMBER | \"true\" | \"false\" | \"null\"\n"
    "json_object: \"{\" ws (member (\",\" ws member)*)? \"}\"\n"
    "member: STRING ws \":\" ws json_value ws\n"
    "json_array: \"[\" ws (json_value ws (\",\" ws json_value ws)*)? \"]\"\n"
    "NUMBER: /-?(0|[1-9][0-9]{0,17})(\\.[0-9]{1,16})?([eE][-+]?[0-9]{1,2})?/\n"
    "JSON_INT: /-?(0|[1-9][0-9]{0,17})/\n"
    // Lark writes each "?" of a rule out as two alternatives of it: optional pieces are rules of
    // their own, so that a rule's alternatives stay few.
    "ws: WS?\n"
    "WS: /[ \\t]+/\n";

#undef TARNWICK_WIDE_SPACE

// llama.cpp's GBNF engine copies a repeated expression once per required count, and refuses a
// grammar where the count times the rules in the expression passes 2000. Up to kGbnfInlineCount
// the expression is repeated in place; past it, as one named rule (one rule per copy) in counts of
// at most kGbnfChunk, chunks of chunks for larger ones.
constexpr std::size_t kGbnfInlineCount = 500;
constexpr std::size_t kGbnfChunk = 1000;

class Writer {
 public:
  explicit Writer(GrammarSyntax syntax) : lark_(syntax == GrammarSyntax::Lark) {}

  // A rule name from words joined by "-" (GBNF) or "_" (Lark).
  std::string name(std::string_view word, std::size_t a, std::size_t b = SIZE_MAX) const {
    std::string out(word);
    out.append(1, joint()).append(std::to_string(a));
    if (b != SIZE_MAX) out.append(1, joint()).append(std::to_string(b));
    return out;
  }

  char joint() const { return lark_ ? '_' : '-'; }

  // What the prelude names a value of this kind.
  std::string_view value(ArgKind kind) const {
    switch (kind) {
      case ArgKind::Int: return lark_ ? "INT" : "int";
      case ArgKind::Float: return lark_ ? "FLOAT" : "float";
      case ArgKind::Bool: return "bool";
      case ArgKind::Str:
      case ArgKind::Any: return "text";
      case ArgKind::Array: return lark_ ? "json_array" : "json-array";
      case ArgKind::Object:
      case ArgKind::Record: return lark_ ? "json_object" : "json-object";
    }
    return "text";
  }

  // text as a quoted literal: both syntaxes take these escapes.
  static void literal(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (c == '\n') {
        out += "\\n";
      } else if (c == '\t') {
        out += "\\t";
      } else if (byte < 0x20 || byte == 0x7f) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        out += escaped;
      } else {
        out += c;
      }
    }
    out += '"';
  }

  // The prelude's JSON pieces.
  std::string_view json(std::string_view piece) const {
    if (!lark_) return piece;
    if (piece == "string") return "STRING";
    if (piece == "json-number") return "NUMBER";
    if (piece == "json-int") return "JSON_INT";
    if (piece == "json-value") return "json_value";
    if (piece == "json-object") return "json_object";
    if (piece == "json-array") return "json_array";
    return piece;
  }

  // expr between min and max times (max SIZE_MAX: no bound).
  std::string repeat(const std::string& expr, std::size_t min, std::size_t max) const {
    const std::string group = "(" + expr + ")";
    if (lark_) {
      if (max == SIZE_MAX) return (min > 0 ? group + " ~ " + std::to_string(min) + " " : std::string()) + group + "*";
      return group + " ~ " + std::to_string(min) + ".." + std::to_string(max);
    }
    return group + "{" + std::to_string(min) + "," + (max == SIZE_MAX ? std::string() : std::to_string(max)) + "}";
  }

  // Whether repeat() writes these counts in a form every engine of the syntax takes.
  bool repeats_inline(std::size_t min, std::size_t max) const {
    return lark_ || (min <= kGbnfInlineCount && (max == SIZE_MAX || max - min <= kGbnfInlineCount));
  }

  // GBNF: expr between min and max times, past repeats_inline, with rules named name + "-m...".
  // The required copies are exact; an upper bound further than a chunk above them is left off,
  // as for any array the grammar takes more items than the schema and calls() holds it there.
  std::string counted(std::string& out, const std::string& name, std::string_view expr, std::size_t min,
                      std::size_t max) const {
    const std::string unit = name + "-m";
    rule(out, unit, expr);
    std::vector<std::string> parts;  // the digits of min in base kGbnfChunk, each at its level
    std::string level = unit;
    for (std::size_t rest = min, depth = 2; rest > 0; ++depth) {
      if (rest % kGbnfChunk != 0) parts.push_back(level + "{" + std::to_string(rest % kGbnfChunk) + "}");
      rest /= kGbnfChunk;
      if (rest == 0) break;
      const std::string next = unit + std::to_string(depth);
      rule(out, next, level + "{" + std::to_string(kGbnfChunk) + "}");
      level = next;
    }
    std::string body;
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) body.append(*part) += ' ';
    if (max == SIZE_MAX || max - min > kGbnfChunk) return body + unit + "*";
    if (max > min) return body + unit + "{0," + std::to_string(max - min) + "}";
    body.pop_back();
    return body;
  }

  void rule(std::string& out, std::string_view name, std::string_view body) const {
    out.append(name).append(lark_ ? ": " : " ::= ").append(body) += '\n';
  }

  std::string_view start() const { return lark_ ? "start" : "root"; }
  std::string_view prelude() const { return lark_ ? kLarkPrelude : kGbnfPrelude; }
  // Lines before the first call: none may open a block or a fence, so the calls are found as the
  // grammar reads them.
  void prose(std::string& out) const {
    if (lark_) {
      rule(out, "prose", "(PROSE_LINE? \"\\n\")*");
      rule(out, "PROSE_LINE", "/[ \\t]*[^\\[`~ \\t\\n\\r][^\\n\\r]*/");
    } else {
      rule(out, "prose", "(prose-line? \"\\n\")*");
      rule(out, "prose-line", "[ \\t]* [^[`~ \\t\\n\\r] [^\\n\\r]*");
    }
  }

 private:
  bool lark_;
};

// Whether the reader gives text back as it is from a plain value: not empty, no control
// character but tab, no quote first, no white space last.
bool is_plain(std::string_view text) {
  if (text.empty() || text.front() == '"') return false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7f) return false;
  }
  const std::string_view kept = trim_white_space(text);
  return !kept.empty() && kept.data() + kept.size() == text.data() + text.size();
}

// The rules of the JSON values a tool's compiled schemas allow, made as arguments ask for them:
// one rule per node and form, so shared and recursive schemas cost their size once.
class SchemaRules {
 public:
  enum class Form : std::uint8_t { Value, NullableValue, Array, Object };

  explicit SchemaRules(const Writer& writer) : writer_(writer) {}

  // The rule name for this node in this form; its rule is written by write(). Nodes are named by
  // where their aliases lead, so a schema reached through many "$ref"s has one rule.
  std::string request(const ValueCheck& check, Form form) {
    const auto [graph, inserted] = graphs_.try_emplace(check.schema.get(), graphs_.size());
    if (inserted) held_.push_back(check.schema);
    const auto [node, nullable] = check.schema->target(check.node);
    if (form == Form::Value && nullable) form = Form::NullableValue;
    const Key key{graph->second, node, form};
    auto [slot, added] = names_.try_emplace(key, std::string());
    if (added) {
      constexpr std::string_view kWords[] = {"v", "n", "a", "o"};
      slot->second = node == CompiledSchema::kNone ? std::string(any(form))
                                                   : writer_.name(kWords[static_cast<int>(form)], key.graph, key.node);
      if (node != CompiledSchema::kNone) pending_.push_back({key, check.schema.get()});
    }
    return slot->second;
  }

  // The rules requested so far, and those they request in turn.
  void write(std::string& out) {
    while (!pending_.empty()) {
      const auto [key, graph] = pending_.back();
      pending_.pop_back();
      write_rule(out, key, *graph);
    }
  }

 private:
  struct Key {
    std::size_t graph;
    std::uint32_t node;
    Form form;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      return (k.graph * 1000003u) ^ (std::size_t{k.node} << 2) ^ static_cast<std::size_t>(k.form);
    }
  };

  std::string ref(const CompiledSchema& graph, std::uint32_t node, Form form) {
    return request(ValueCheck{held_[graphs_.at(&graph)], node}, form);
  }

  // What stands for a node the check takes any value for.
  std::string_view any(Form form) const {
    return writer_.json(form == Form::Array ? "json-array" : form == Form::Object ? "json-object" : "json-value");
  }

  void write_rule(std::string& out, const Key& key, const CompiledSchema& graph) {
    const CompiledSchema::Node& node = graph.nodes[key.node];
    std::string body;
    switch (key.form) {
      case Form::Array: body = array_body(out, key, graph, node); break;
      case Form::Object: body = object_body(out, key, graph, node); break;
      case Form::Value:
      case Form::NullableValue: body = value_body(graph, key.node, key.form == Form::NullableValue); break;
    }
    writer_.rule(out, names_.at(key), body);
  }

  std::string value_body(const CompiledSchema& graph, std::uint32_t index, bool nullable) {
    using S = CompiledSchema;
    const CompiledSchema::Node& node = graph.nodes[index];
    std::vector<std::string> alternatives;
    if (node.has_values) {
      for (const JsonValue& value : node.values) {
        std::string json;
        append_json(json, value);
        Writer::literal(alternatives.emplace_back(), json);
      }
    } else if (node.types == S::kAllTypes && node.properties.empty() && node.items == CompiledSchema::kNone) {
      alternatives.emplace_back(writer_.json("json-value"));
    } else {
      if ((node.types & S::kNull) != 0) nullable = true;
      if ((node.types & S::kBool) != 0) alternatives.emplace_back("\"true\" | \"false\"");
      if ((node.types & S::kNumber) != 0) {
        alternatives.emplace_back(writer_.json("json-number"));
      } else if ((node.types & S::kInteger) != 0) {
        alternatives.emplace_back(writer_.json("json-int"));
      }
      if ((node.types & S::kString) != 0) alternatives.emplace_back(writer_.json("string"));
      if ((node.types & S::kArray) != 0) alternatives.push_back(ref(graph, index, Form::Array));
      if ((node.types & S::kObject) != 0) alternatives.push_back(ref(graph, index, Form::Object));
    }
    if (nullable) alternatives.emplace_back("\"null\"");
    if (alternatives.empty()) alternatives.emplace_back("\"null\"");  // a schema no value fits: the check refuses
    std::string body;
    for (const std::string& alternative : alternatives) {
      if (!body.empty()) body += " | ";
      body += alternative;
    }
    return body;
  }

  // "[" items "]", as many as the schema allows.
  std::string array_body(std::string& out, const Key& key, const CompiledSchema& graph, const CompiledSchema::Node& node) {
    // Items of a tuple's places are left to the check.
    const std::string item = node.items == CompiledSchema::kNone || !node.prefix_items.empty()
                                 ? std::string(writer_.json("json-value"))
                                 : ref(graph, node.items, Form::Value);
    const std::string ws(writer_.json("ws"));
    const std::string more = "\",\" " + ws + " " + item + " " + ws;
    std::string body = "\"[\" " + ws + " ";
    if (node.max_items == 0) return body + "\"]\"";
    const std::size_t max_more = node.max_items == SIZE_MAX ? SIZE_MAX : node.max_items - 1;
    const std::size_t min_more = node.min_items > 0 ? node.min_items - 1 : 0;
    const std::string items = item + " " + ws + " " +
                              (writer_.repeats_inline(min_more, max_more)
                                   ? writer_.repeat(more, min_more, max_more)
                                   : writer_.counted(out, names_.at(key), more, min_more, max_more));
    body += node.min_items > 0 ? items : "(" + items + ")?";
    return body + " \"]\"";
  }

  // "{" members "}": the declared properties in key order, every required one present; other
  // members only where the schema declares none.
  std::string object_body(std::string& out, const Key& key, const CompiledSchema& graph, const CompiledSchema::Node& node) {
    using Extra = CompiledSchema::Node::Extra;
    const std::string ws(writer_.json("ws"));
    if (node.properties.empty() && node.required.empty()) {
      // Names a pattern admits are left to the check.
      if (!node.pattern_properties.empty()) return std::string(writer_.json("json-object"));
      if (node.extra == Extra::Refused) return "\"{\" " + ws + " \"}\"";
      if (node.extra == Extra::Allowed) return std::string(writer_.json("json-object"));
      const std::string member = std::string(writer_.json("string")) + " " + ws + " \":\" " + ws + " " +
                                 ref(graph, node.extra_node, Form::Value) + " " + ws;
      return "\"{\" " + ws + " (" + member + " (\",\" " + ws + " " + member + ")*)? \"}\"";
    }
    struct Member {
      std::string text;
      bool required;
    };
    std::vector<Member> members;
    for (const auto& [name, value] : node.properties) {
      const bool required = std::find(node.required.begin(), node.required.end(), name) != node.required.end();
      members.push_back({member(name, ref(graph, value, Form::Value)), required});
    }
    for (const std::string& name : node.required) {  // required but not declared: any value
      const bool declared = std::any_of(node.properties.begin(), node.properties.end(),
                                        [&](const auto& p) { return p.first == name; });
      if (!declared) members.push_back({member(name, std::string(writer_.json("json-value"))), true});
    }
    // tail k: the members from k on, each after a comma; the first member present has none.
    const std::string tails = names_.at(key) + writer_.joint() + "t";
    const auto tail = [&](std::size_t k) { return tails + std::to_string(k); };
    for (std::size_t k = 1; k < members.size(); ++k) {
      std::string body = "\",\" " + ws + " " + members[k].text;
      body = members[k].required ? body : "(" + body + ")?";
      if (k + 1 < members.size()) body += " " + tail(k + 1);
      writer_.rule(out, tail(k), body);
    }
    std::string first;
    for (std::size_t j = 0; j < members.size(); ++j) {
      if (!first.empty()) first += " | ";
      first += members[j].text + (j + 1 < members.size() ? " " + tail(j + 1) : std::string());
      if (members[j].required) break;
    }
    const bool all_optional = std::none_of(members.begin(), members.end(), [](const Member& m) { return m.required; });
    return "\"{\" " + ws + " (" + first + ")" + (all_optional ? "?" : "") + " \"}\"";
  }

  std::string member(const std::string& name, const std::string& value) const {
    std::string json;
    append_json_string(json, name);
    std::string text;
    Writer::literal(text, json);
    const std::string ws(writer_.json("ws"));
    return text + " " + ws + " \":\" " + ws + " " + value + " " + ws;
  }

  const Writer& writer_;
  std::unordered_map<const CompiledSchema*, std::size_t> graphs_;
  std::vector<std::shared_ptr<const CompiledSchema>> held_;
  std::unordered_map<Key, std::string, KeyHash> names_;
  std::vector<std::pair<Key, const CompiledSchema*>> pending_;
};

// The alternatives of a value of this type.
std::string value_rule(const Writer& writer, SchemaRules& schemas, const ArgType& type) {
  std::string body;
  if (!type.choices.empty()) {
    body += '(';
    for (std::size_t i = 0; i < type.choices.size(); ++i) {
      if (i > 0) body += " | ";
      // As it is where the reader keeps it so, and as a JSON string in any case.
      const std::string& text = type.choices[i].text;
      if (is_plain(text) && trim_white_space(text).size() == text.size()) {  // a choice's text is trimmed
        Writer::literal(body, text);
        body += " | ";
      }
      std::string json;
      append_json_string(json, text);
      Writer::literal(body, json);
    }
    body += ')';
  } else if (type.check.schema != nullptr && type.kind == ArgKind::Array) {
    body = schemas.request(type.check, SchemaRules::Form::Array);
  } else if (type.check.schema != nullptr && (type.kind == ArgKind::Object || type.kind == ArgKind::Record)) {
    body = schemas.request(type.check, SchemaRules::Form::Object);
  } else {
    body = writer.value(type.kind);
  }
  // A text's "null" is in its plain form already.
  const bool text_kind = type.choices.empty() && is_text_kind(type.kind);
  if (type.nullable && !text_kind) body = "(" + body + " | \"null\")";
  return body;
}

}  // namespace

Expected<GrammarSyntax, Error> grammar_syntax(std::string_view name) {
  if (name == "gbnf") return GrammarSyntax::Gbnf;
  if (name == "lark") return GrammarSyntax::Lark;
  return unexpected(Error(ErrorCode::UnknownSyntax, std::string(name) + " (expected gbnf or lark)"));
}

Expected<std::string, Error> catalogue_grammar(const Catalogue& catalogue, GrammarSyntax syntax, bool prose) {
  if (catalogue.tools.empty()) return unexpected(Error(ErrorCode::BadDefinition, "the catalogue offers no tool to call"));
  const Writer writer(syntax);
  std::string out;
  const std::string_view calls = "calls";
  const std::string_view call = "call";
  writer.rule(out, writer.start(), prose ? std::string("prose ") + std::string(calls) : std::string(calls));
  if (prose) writer.prose(out);
  // Blocks follow each other line by line, an empty line between them allowed; the last line
  // break is optional.
  writer.rule(out, calls, std::string(call) + " (\"\\n\" \"\\n\"? " + std::string(call) + ")* \"\\n\"?");

  // Of two tools with one name, calls go to the first.
  std::vector<std::size_t> callable;
  std::unordered_set<std::string_view> names;
  for (std::size_t i = 0; i < catalogue.tools.size(); ++i) {
    if (names.insert(catalogue.tools[i].name).second) callable.push_back(i);
  }
  std::string alternatives;
  for (const std::size_t i : callable) {
    if (!alternatives.empty()) alternatives += " | ";
    alternatives += writer.name(call, i);
  }
  writer.rule(out, call, alternatives);

  SchemaRules schemas(writer);
  for (const std::size_t i : callable) {
    const ToolSpec& tool = catalogue.tools[i];
    // One rule per argument, so that no rule holds many optional pieces.
    std::string body;
    Writer::literal(body, "[CALL]\n[" + tool.name + "]");
    for (std::size_t k = 0; k < tool.params.size(); ++k) {
      const ParamSpec& param = tool.params[k];
      std::string argument = "(";
      Writer::literal(argument, "\n" + param.name + ":");
      argument += ' ';
      argument += value_rule(writer, schemas, param.type);
      argument += param.required ? ")" : ")?";
      const std::string name = writer.name("arg", i, k);
      writer.rule(out, name, argument);
      body += ' ';
      body += name;
    }
    writer.rule(out, writer.name(call, i), body);
  }
  schemas.write(out);
  out += writer.prelude();
  return out;
}

}  // namespace tarnwick
