// One language, written in two syntaxes: the rules that depend on the catalogue are built with a
// few helpers that know the syntax (rule names, literals), and the value rules are a fixed
// prelude per syntax.
//
// Where the grammar is looser than check_calls (a text it accepts may still be refused):
// - arrays and objects are any JSON array or object on one line: their items and members are not
//   held to the tool's schema, duplicate keys are not refused, and nesting has no bound;
// - a reference argument is a JSON object (a model that writes only calls has no rows to point
//   at), not held to its schema's fields;
// - a JSON string literal may hold an escaped lone surrogate, which is then taken as plain text.
// Everywhere else it is as strict or stricter: integers have at most 18 digits and numbers at most
// 16 before and after the point and a two-digit exponent (so neither leaves 64 bits nor becomes
// infinite), bools are true or false, a plain text neither begins with a quote nor ends with
// white space (the reader would read or trim it), arguments come in catalogue order, and tools'
// other arguments (**kwargs) are not offered.
#include "calls/grammar.hpp"

#include <cstdio>
#include <unordered_set>
#include <vector>

#include "base/unicode.hpp"
#include "json_text/json_writer.hpp"

namespace tarnwick {

namespace {

// Unicode white space beyond ASCII, which the reader trims from the end of a value.
#define TARNWICK_WIDE_SPACE "\\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000"

constexpr std::string_view kGbnfPrelude =
    "int ::= \"-\"? [0-9]{1,18}\n"
    "float ::= \"-\"? [0-9]{1,16} (\".\" [0-9]{1,16})? ([eE] [-+]? [0-9]{1,2})?\n"
    "bool ::= \"true\" | \"false\"\n"
    "text ::= plain | string\n"
    "plain ::= ([^\"\\x00-\\x20\\x7f" TARNWICK_WIDE_SPACE "] | [^\"\\x00-\\x08\\x0a-\\x1f\\x7f] "
    "[^\\x00-\\x08\\x0a-\\x1f\\x7f]* [^\\x00-\\x20\\x7f" TARNWICK_WIDE_SPACE "])?\n"
    "string ::= \"\\\"\" ([^\"\\\\\\x00-\\x1f] | \"\\\\\" ([\"\\\\/bfnrt] | \"u\" [0-9a-fA-F]{4}))* \"\\\"\"\n"
    "json-value ::= json-object | json-array | string | json-number | \"true\" | \"false\" | \"null\"\n"
    "json-object ::= \"{\" ws (string ws \":\" ws json-value ws (\",\" ws string ws \":\" ws json-value ws)*)? \"}\"\n"
    "json-array ::= \"[\" ws (json-value ws (\",\" ws json-value ws)*)? \"]\"\n"
    "json-number ::= \"-\"? (\"0\" | [1-9] [0-9]{0,15}) (\".\" [0-9]{1,16})? ([eE] [-+]? [0-9]{1,2})?\n"
    "ws ::= [ \\t]*\n";

constexpr std::string_view kLarkPrelude =
    "INT: /-?[0-9]{1,18}/\n"
    "FLOAT: /-?[0-9]{1,16}(\\.[0-9]{1,16})?([eE][-+]?[0-9]{1,2})?/\n"
    "bool: \"true\" | \"false\"\n"
    "text: (PLAIN | STRING)?\n"
    // The longer form first: a regular expression takes the first alternative that matches.
    "PLAIN: /[^\"\\x00-\\x08\\x0a-\\x1f\\x7f][^\\x00-\\x08\\x0a-\\x1f\\x7f]*[^\\x00-\\x20\\x7f" TARNWICK_WIDE_SPACE
    "]|[^\"\\x00-\\x20\\x7f" TARNWICK_WIDE_SPACE "]/\n"
    "STRING: /\"([^\"\\\\\\x00-\\x1f]|\\\\([\"\\\\\\/bfnrt]|u[0-9a-fA-F]{4}))*\"/\n"
    "json_value: json_object | json_array | STRING | NUMBER | \"true\" | \"false\" | \"null\"\n"
    "json_object: \"{\" WS? (STRING WS? \":\" WS? json_value WS? (\",\" WS? STRING WS? \":\" WS? json_value WS?)*)? \"}\"\n"
    "json_array: \"[\" WS? (json_value WS? (\",\" WS? json_value WS?)*)? \"]\"\n"
    "NUMBER: /-?(0|[1-9][0-9]{0,15})(\\.[0-9]{1,16})?([eE][-+]?[0-9]{1,2})?/\n"
    "WS: /[ \\t]+/\n";

#undef TARNWICK_WIDE_SPACE

class Writer {
 public:
  explicit Writer(GrammarSyntax syntax) : lark_(syntax == GrammarSyntax::Lark) {}

  // A rule name from words joined by "-" (GBNF) or "_" (Lark).
  std::string name(std::string_view word, std::size_t a, std::size_t b = SIZE_MAX) const {
    std::string out(word);
    const char joint = lark_ ? '_' : '-';
    out.append(1, joint).append(std::to_string(a));
    if (b != SIZE_MAX) out.append(1, joint).append(std::to_string(b));
    return out;
  }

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

// The alternatives of a value of this type.
std::string value_rule(const Writer& writer, const ArgType& type) {
  std::string body;
  if (!type.choices.empty()) {
    body += '(';
    for (std::size_t i = 0; i < type.choices.size(); ++i) {
      if (i > 0) body += " | ";
      const std::string& text = type.choices[i].text;
      if (is_plain(text)) {
        Writer::literal(body, text);
      } else {
        std::string json;
        append_json_string(json, text);
        Writer::literal(body, json);
      }
    }
    body += ')';
  } else {
    body = writer.value(type.kind);
  }
  // A text's "null" is in its plain form already.
  const bool text_kind = type.choices.empty() && (type.kind == ArgKind::Str || type.kind == ArgKind::Any);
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

  for (const std::size_t i : callable) {
    const ToolSpec& tool = catalogue.tools[i];
    std::string body;
    Writer::literal(body, "[CALL]\n[" + tool.name + "]");
    for (const ParamSpec& param : tool.params) {
      body += " (";
      Writer::literal(body, "\n" + param.name + ":");
      body += ' ';
      body += value_rule(writer, param.type);
      body += param.required ? ")" : ")?";
    }
    writer.rule(out, writer.name(call, i), body);
  }
  out += writer.prelude();
  return out;
}

}  // namespace tarnwick
