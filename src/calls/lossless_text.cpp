/*
 * Decides whether a text can stand bare in a cell, writes it as a JSON string literal when it
 * cannot, and reads such a literal back. The writing side asks travels_verbatim first, and the
 * literal it falls back on is what read_string_literal accepts.
 */
#include "calls/lossless_text.hpp"

#include "base/unicode.hpp"
#include "json_text/json_reader.hpp"
#include "json_text/json_writer.hpp"

namespace tarnwick {

bool travels_verbatim(std::string_view text) noexcept {
  // An empty cell stands for no value (None); an empty text is written "".
  if (text.empty() || text == "_") return false;
  if (!text.empty() && (text.front() == '[' || text.front() == '"')) return false;
  if (trim_white_space(text).size() != text.size()) return false;
  // The explicit length 4 keeps the NUL in the searched set; without it the view would end before
  // that byte.
  return text.find_first_of(std::string_view("|\r\n\0", 4)) == std::string_view::npos;
}

void append_lossless_text(std::string& out, std::string_view text) {
  if (travels_verbatim(text)) {
    out += text;
    return;
  }
  std::string literal;
  append_json_string(literal, text);
  escape_bars_in_json(literal);
  out += literal;
}

std::string lossless_text(std::string_view text) {
  std::string out;
  append_lossless_text(out, text);
  return out;
}

std::optional<std::string> read_string_literal(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos || text[begin] != '"') return std::nullopt;
  JsonCursor cursor(text.substr(begin));
  std::string out;
  // The literal must fill the rest of the text: "a" followed by b is refused, so the caller keeps
  // it as plain text.
  if (!cursor.read_string(out) || !cursor.at_end()) return std::nullopt;
  return out;
}

void escape_bars_in_json(std::string& json) {
  std::size_t bar = json.find('|');
  if (bar == std::string::npos) return;
  std::string out;
  out.reserve(json.size() + 16);
  std::size_t from = 0;
  for (; bar != std::string::npos; bar = json.find('|', from)) {
    out.append(json, from, bar - from);
    out += "\\u007c";
    from = bar + 1;
  }
  out.append(json, from);
  json = std::move(out);
}

}  // namespace tarnwick
