// The one lossless form for texts on the tool-calling road. A cell or an argument value is
// written verbatim when the reader gives it back unchanged, and otherwise as its JSON string
// literal; a str argument that reads whole as one JSON string literal is that string.
//
//     "line one\nline two"  ->  "line one\nline two"    (the literal, quotes included)
//     "Settings | Security" ->  "Settings \u007c Security"
//     "Oslo"                ->  Oslo
//     ""                    ->  ""                      (an empty cell is no value)
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// False for a text the reader would not give back as it is in a cell or an argument: it holds
// "|", CR, LF or NUL, is empty or exactly "_", begins with "[" or '"', or has white space at
// either end.
bool travels_verbatim(std::string_view text) noexcept;

// The text as it travels: verbatim, or as a JSON string literal with "|" written \u007c so that
// no cell splits at it.
void append_lossless_text(std::string& out, std::string_view text);
std::string lossless_text(std::string_view text);

// The string that text (trimmed of spaces and tabs) holds when it reads whole as one JSON string
// literal; nullopt for any other text, which then stands for itself.
std::optional<std::string> read_string_literal(std::string_view text);

// JSON text written by the library with every "|" (only ever inside its strings) as \u007c, so it
// can stand in a cell.
void escape_bars_in_json(std::string& json);

}  // namespace tarnwick
