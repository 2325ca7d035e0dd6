// The CLI's commands: one input text in, the output text or one error out. Each is the conversion
// the C function of the same name calls; unlike the C face, a failure keeps its error and line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/expected.hpp"

namespace tarnwick::cli {

// Catalogue reads JSON Schema definitions; CatalogueToJsonSchema (catalogue --json-schema) a
// catalogue in notation. Grammar takes its options from the command line (main.cpp).
enum class Command { Parse, Serialize, ToJson, FromJson, Check, Catalogue, CatalogueToJsonSchema, Grammar };

// The command named by a word of the command line ("parse", "to-json", ...), or nullopt.
std::optional<Command> command_from_name(std::string_view name);

// True for the commands whose output is JSON text, the ones --pretty applies to.
bool writes_json(Command command);

// parse: notation -> value-form JSON array; serialize: value-form JSON of one message -> its
// block; to-json: notation -> document JSON; from-json: JSON -> notation, each block followed by
// an empty line; check: notation -> "" when it reads. JSON output is compact, without a final LF.
Expected<std::string, Error> run_command(Command command, std::string_view input);

}  // namespace tarnwick::cli
