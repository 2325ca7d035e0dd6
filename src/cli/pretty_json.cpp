// The JSON indenter: one pass over the bytes, with a flag for being inside a string, resumable
// between pieces. It trusts the text to be well-formed JSON (the CLI only indents what the core
// just wrote).
#include "cli/pretty_json.hpp"

#include <cstddef>

namespace tarnwick::cli {

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void new_line(std::string& out, std::size_t depth) {
  out += '\n';
  out.append(2 * depth, ' ');
}

}  // namespace

std::string indent_json(std::string_view compact) {
  std::string out;
  out.reserve(compact.size() * 2);
  JsonIndenter indenter;
  indenter.feed(compact, out);
  indenter.finish(out);
  return out;
}

void JsonIndenter::feed(std::string_view compact, std::string& out) {
  for (const char c : compact) {
    if (in_string_) {
      // A backslash always takes the next byte with it, so an escaped quote never ends the string.
      out += c;
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
      }
      continue;
    }
    if (open_ != 0) {
      if (is_json_space(c)) continue;
      out += open_;
      open_ = 0;
      if (c == '}' || c == ']') {  // an empty container stays {} or []
        out += c;
        continue;
      }
      new_line(out, ++depth_);
    }
    switch (c) {
      case '"':
        in_string_ = true;
        out += c;
        break;
      case '{':
      case '[':
        open_ = c;
        break;
      case '}':
      case ']':
        if (depth_ > 0) --depth_;  // malformed text must not wrap the depth around
        new_line(out, depth_);
        out += c;
        break;
      case ',':
        out += ',';
        new_line(out, depth_);
        break;
      case ':':
        out += ": ";
        break;
      default:
        if (!is_json_space(c)) out += c;
    }
  }
}

void JsonIndenter::finish(std::string& out) {
  if (open_ == 0) return;
  out += open_;  // malformed text ending in an opening bracket
  open_ = 0;
  new_line(out, ++depth_);
}

}  // namespace tarnwick::cli
