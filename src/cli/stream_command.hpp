// parse and check as the input arrives: the text is read in pieces and the value form written as
// rows are read, so memory stays bounded by the longest line whatever the size of the input.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "cli/commands.hpp"

namespace tarnwick::cli {

// True for the commands that run_streaming serves.
bool streams(Command command);

struct StreamOutcome {
  enum class Kind { Done, Invalid, CannotRead, CannotWrite };
  Kind kind = Kind::Done;
  Error error;         // Invalid: the first fault of the text, with its line
  std::string reason;  // CannotRead, CannotWrite: the system's text
};

// Reads path ("-": standard input) and writes what run_command writes for it, byte for byte, to
// out: JSON (indented when pretty) and one LF for parse, nothing for check. Output leaves in
// pieces of 64 KiB or more, so a text that fails before that much output has been made writes
// nothing; one that fails later leaves the output written so far, cut anywhere.
StreamOutcome run_streaming(Command command, std::string_view path, bool pretty, std::FILE* out);

}  // namespace tarnwick::cli
