// The CLI's conversions: one input text in, the output text or one error out. Each chains the same
// core operations as the C function of the same name, so outputs match it byte for byte; unlike
// the C face, a failure keeps its reason (and, for notation input, its line).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace tarnwick::cli {

enum class Command { Parse, Serialize, ToJson, FromJson, Check };

// The command named by a word of the command line ("parse", "to-json", ...), or nullopt.
std::optional<Command> command_from_name(std::string_view name);

// True for the commands whose output is JSON text, the ones --pretty applies to.
bool writes_json(Command command);

struct CommandError {
  std::size_t line = 0;  // 1-based line of the input the error names; 0 when it names none
  std::string text;
};

// parse: notation -> value-form JSON array; serialize: value-form JSON of one message -> its
// block; to-json: notation -> document JSON; from-json: JSON -> notation, each block followed by
// an empty line; check: notation -> "" when it reads. JSON output is compact, without a final LF.
Expected<std::string, CommandError> run_command(Command command, std::string_view input);

}  // namespace tarnwick::cli
