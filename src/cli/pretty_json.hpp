// Indents JSON text for people: two spaces per level, one member or element per line, ": "
// after keys, empty containers kept as {} and []. Works on the text, so strings and numbers keep
// their exact bytes and member order stays as written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::cli {

// compact must be well-formed JSON (white space between tokens is dropped, so already indented
// text is re-indented). The result has no final line break.
//   indent_json(R"({"a":[1,2],"b":{}})") == "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}"
std::string indent_json(std::string_view compact);

// The same for JSON that arrives in pieces cut anywhere: feed appends the indented form of each
// piece to out, finish what the end completes. Between pieces it keeps the depth, whether a string
// is open, and an opening bracket whose line break waits to see if the container is empty.
class JsonIndenter {
 public:
  void feed(std::string_view compact, std::string& out);
  void finish(std::string& out);

 private:
  std::size_t depth_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;  // in a string, after a backslash
  char open_ = 0;         // '{' or '[' just read, or 0
};

}  // namespace tarnwick::cli
