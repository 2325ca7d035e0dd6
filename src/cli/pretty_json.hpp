// Indents JSON text for people: two spaces per level, one member or element per line, ": "
// after keys, empty containers kept as {} and []. Works on the text, so strings and numbers keep
// their exact bytes and member order stays as written.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::cli {

// compact must be well-formed JSON (white space between tokens is dropped, so already indented
// text is re-indented). The result has no final line break.
//   indent_json(R"({"a":[1,2],"b":{}})") == "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}"
std::string indent_json(std::string_view compact);

}  // namespace tarnwick::cli
