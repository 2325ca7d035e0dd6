// The CLI's conversions over the core. The order of steps mirrors src/ffi/c_api.cpp on purpose:
// a test holds the two faces to the same bytes.
#include "cli/commands.hpp"

#include <array>
#include <utility>
#include <vector>

#include "json/document_export.hpp"
#include "json/document_import.hpp"
#include "json_text/json_reader.hpp"
#include "json_text/json_writer.hpp"
#include "parser/reader.hpp"
#include "base/unicode.hpp"
#include "parser/value_form.hpp"
#include "parser/writer.hpp"

namespace tarnwick::cli {

namespace {

using Output = Expected<std::string, CommandError>;

Unexpected<CommandError> fail(std::size_t line, std::string text) {
  return unexpected(CommandError{line, std::move(text)});
}

// The line holding the first byte that is not UTF-8, or 0 when there is none. An LF is never part
// of a multi-byte sequence, so checking line by line finds the same bytes as checking the whole.
std::size_t first_invalid_utf8_line(std::string_view text) {
  for (std::size_t line = 1;; ++line) {
    const std::size_t lf = text.find('\n');
    if (!is_valid_utf8(text.substr(0, lf))) return line;
    if (lf == std::string_view::npos) return 0;
    text.remove_prefix(lf + 1);
  }
}

Expected<std::vector<AgentMessage>, CommandError> read_notation(std::string_view text) {
  auto messages = parse_messages(text);
  if (!messages) return fail(messages.error().line, parse_error_text(messages.error()));
  return std::move(messages).value();
}

Output parse(std::string_view text) {
  auto messages = read_notation(text);
  if (!messages) return unexpected(messages.error());
  return messages_to_json_text(messages.value());
}

Output check(std::string_view text) {
  auto messages = read_notation(text);
  if (!messages) return unexpected(messages.error());
  return std::string();
}

Output to_json(std::string_view text) {
  auto messages = read_notation(text);
  if (!messages) return unexpected(messages.error());
  auto document = messages_to_document(messages.value());
  if (!document) return fail(0, document.error().text);
  return write_json(document.value());
}

Output serialize(std::string_view json) {
  const auto message = message_from_json_text(json);
  if (!message) {
    // The value form gives no reason; telling broken JSON from a wrong shape is the useful part.
    // (A message may skip members nested deeper than read_json allows, hence the order.)
    return fail(0, read_json(json) ? "Not exactly one message in the value form" : "Invalid JSON");
  }
  auto text = serialize_message(*message);
  if (!text) return fail(0, text.error().text);
  return std::move(text).value();
}

Output from_json(std::string_view json) {
  const auto document = read_json(json);
  if (!document) return fail(0, "Invalid JSON (or nested deeper than 127 levels)");
  auto text = document_to_notation(*document);
  if (!text) return fail(0, text.error());
  return std::move(text).value();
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
};

}  // namespace

std::optional<Command> command_from_name(std::string_view name) {
  for (const Entry& entry : kCommands) {
    if (entry.name == name) return entry.command;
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
  if (const std::size_t line = first_invalid_utf8_line(input); line != 0) return fail(line, "Invalid UTF-8");
  switch (command) {
    case Command::Parse: return parse(input);
    case Command::Serialize: return serialize(input);
    case Command::ToJson: return to_json(input);
    case Command::FromJson: return from_json(input);
    case Command::Check: return check(input);
  }
  return fail(0, "Unknown command");  // unreachable: the switch names every command
}

}  // namespace tarnwick::cli
