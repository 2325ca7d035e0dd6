// The JSON indenter: one pass over the bytes, with a flag for being inside a string. It trusts the
// text to be well-formed JSON (the CLI only indents what the core just wrote).
#include "cli/pretty_json.hpp"

#include <cstddef>

namespace tarnwick::cli {

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void new_line(std::string& out, std::size_t depth) {
  out += '\n';
  out.append(2 * depth, ' ');
}

// The index of the first byte at or after i that is not white space.
std::size_t skip_space(std::string_view text, std::size_t i) {
  while (i < text.size() && is_json_space(text[i])) ++i;
  return i;
}

}  // namespace

std::string indent_json(std::string_view compact) {
  std::string out;
  out.reserve(compact.size() * 2);
  std::size_t depth = 0;
  for (std::size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    switch (c) {
      case '"': {
        // Copy the whole string; a backslash always takes the next byte with it, so an escaped
        // quote never ends the string.
        const std::size_t start = i++;
        while (i < compact.size() && compact[i] != '"') i += compact[i] == '\\' ? 2 : 1;
        out.append(compact.substr(start, i - start + 1));
        break;
      }
      case '{':
      case '[': {
        const std::size_t next = skip_space(compact, i + 1);
        if (next < compact.size() && (compact[next] == '}' || compact[next] == ']')) {
          out += c;
          out += compact[next];
          i = next;
          break;
        }
        out += c;
        new_line(out, ++depth);
        break;
      }
      case '}':
      case ']':
        if (depth > 0) --depth;  // malformed text must not wrap the depth around
        new_line(out, depth);
        out += c;
        break;
      case ',':
        out += ',';
        new_line(out, depth);
        break;
      case ':':
        out += ": ";
        break;
      default:
        if (!is_json_space(c)) out += c;
    }
  }
  return out;
}

}  // namespace tarnwick::cli
