// The CLI's commands, each one conversion of the core: the same functions the C interface calls,
// so outputs match it byte for byte; unlike the C face, a failure keeps its error.
#include "cli/commands.hpp"

#include <array>
#include <utility>

#include "convert/conversions.hpp"

namespace tarnwick::cli {

namespace {

using Output = Expected<std::string, Error>;

Output as_text(const Expected<CharBuffer, Error>& json) {
  if (!json) return unexpected(json.error());
  return std::string(json->view());
}

Output check(std::string_view text) {
  auto messages = read_notation_text(text);
  if (!messages) return unexpected(messages.error());
  return std::string();
}

struct Entry {
  std::string_view name;
  Command command;
  bool writes_json;
};

constexpr std::array kCommands = {
    Entry{"parse", Command::Parse, true},         Entry{"serialize", Command::Serialize, false},
    Entry{"to-json", Command::ToJson, true},      Entry{"from-json", Command::FromJson, false},
    Entry{"check", Command::Check, false},
    Entry{"catalogue", Command::Catalogue, false}, Entry{"grammar", Command::Grammar, false},
    // Not a word of the command line: catalogue with --json-schema.
    Entry{"", Command::CatalogueToJsonSchema, true},
};

}  // namespace

std::optional<Command> command_from_name(std::string_view name) {
  for (const Entry& entry : kCommands) {
    if (!name.empty() && entry.name == name) return entry.command;
  }
  return std::nullopt;
}

bool writes_json(Command command) {
  for (const Entry& entry : kCommands) {
    if (entry.command == command) return entry.writes_json;
  }
  return false;
}

Output run_command(Command command, std::string_view input) {
  switch (command) {
    case Command::Parse: return as_text(notation_to_value_form(input));
    case Command::Serialize: return value_form_to_notation(input);
    case Command::ToJson: return as_text(notation_to_document(input));
    case Command::FromJson: return document_to_notation(input);
    case Command::Check: return check(input);
    case Command::Catalogue: return definitions_to_catalogue(input);
    case Command::CatalogueToJsonSchema: return catalogue_to_definitions(input);
    case Command::Grammar: return catalogue_to_grammar(input, "gbnf", false, false);
  }
  return std::string();  // unreachable: the switch names every command
}

}  // namespace tarnwick::cli
