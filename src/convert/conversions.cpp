/*
 * Conversions that start from text check it for UTF-8 first, then pass it to a reader and give
 * what was read to a writer. The first step that fails returns its Error, and the steps after it
 * do not run. Larger conversions are built from smaller ones here: both catalogue paths go through
 * read_notation_text, and the JSON document path ends in messages_to_notation. No state is kept
 * between calls.
 */
#include "convert/conversions.hpp"

#include <algorithm>
#include <utility>

#include "base/unicode.hpp"
#include "calls/reply_check.hpp"
#include "calls/grammar.hpp"
#include "calls/read_answers.hpp"
#include "document/document_export.hpp"
#include "document/document_import.hpp"
#include "json_text/json_reader.hpp"
#include "json_text/ordered_json.hpp"
#include "parser/message_views.hpp"
#include "parser/reader.hpp"
#include "value_form/value_form.hpp"
#include "parser/writer.hpp"

namespace tarnwick {

std::optional<Error> check_utf8(std::string_view text) {
  const std::size_t bad = first_invalid_utf8(text);
  // This test must come before the count, because npos is not a position that can be added to
  // text.begin().
  if (bad == std::string_view::npos) return std::nullopt;
  const auto line = static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(bad), '\n'));
  return Error(ErrorCode::InvalidUtf8, {}, line + 1, bad);
}

Expected<std::vector<AgentMessage>, Error> read_notation_text(std::string_view notation) {
  if (auto bad = check_utf8(notation)) return unexpected(std::move(*bad));
  return parse_messages(notation);
}

Expected<CharBuffer, Error> notation_to_value_form(std::string_view notation) {
  if (auto bad = check_utf8(notation)) return unexpected(std::move(*bad));
  return notation_to_json_text(notation);
}

Expected<std::string, Error> value_form_to_notation(std::string_view json) {
  if (auto bad = check_utf8(json)) return unexpected(std::move(*bad));
  auto message = message_from_json_text(json);
  if (!message) return unexpected(message.error());
  return serialize_message(*message);
}

// The records are read in place: the export reads each cell once, while the text lives. A
// document is mostly larger than its text (2.5 times for a wide table); room for 3 times spares
// growing the buffer by a copy, and room never written is never touched.
Expected<CharBuffer, Error> notation_to_document(std::string_view notation) {
  if (auto bad = check_utf8(notation)) return unexpected(std::move(*bad));
  auto views = parse_message_views(notation);
  if (!views) return unexpected(views.error());
  return messages_to_document_text(views->messages, notation.size() * 3);
}

Expected<std::string, Error> document_to_notation(std::string_view json) {
  if (auto bad = check_utf8(json)) return unexpected(std::move(*bad));
  auto document = read_json(json);
  if (!document) {
    Error error = document.error();
    // Only the detail is replaced; the other fields of the reader's error are kept.
    error.detail = " (or nested deeper than 127 levels)";
    return unexpected(std::move(error));
  }
  // The move selects the JsonValue&& overload, which frees the tree before the text is written.
  // Without it the const overload would run and the tree would live until the return.
  return document_to_notation(std::move(*document));
}

Expected<std::string, Error> messages_to_notation(const std::vector<AgentMessage>& messages) {
  std::string text;
  for (const AgentMessage& message : messages) {
    // A refused message ends the loop, and the text of the messages before it is dropped, so the
    // caller gets either every block or only the error. No messages give an empty string.
    if (auto refused = append_message(text, message)) return unexpected(std::move(*refused));
    text += '\n';
  }
  return text;
}

Expected<std::string, Error> document_to_notation(const JsonValue& document) {
  auto messages = document_to_messages(document);
  if (!messages) return unexpected(messages.error());
  return messages_to_notation(*messages);
}

// The messages must own all they hold, since they are written after the document they came from is
// gone. On that path the caller's object is left as a default JsonValue.
Expected<std::string, Error> document_to_notation(JsonValue&& document) {
  auto messages = document_to_messages(document);
  if (!messages) return unexpected(messages.error());
  document = JsonValue();  // freed here, before the text is written
  return messages_to_notation(*messages);
}

Expected<Catalogue, Error> read_catalogue_text(std::string_view notation) {
  auto messages = read_notation_text(notation);
  if (!messages) return unexpected(messages.error());
  return catalogue_from_messages(std::move(*messages));
}

Expected<SchemaTools, Error> read_definitions(std::string_view json) {
  if (auto bad = check_utf8(json)) return unexpected(std::move(*bad));
  auto definitions = read_ordered_json(json);
  if (!definitions) {
    Error error = definitions.error();
    error.detail = " (or nested deeper than 127 levels)";
    return unexpected(std::move(error));
  }
  return tools_from_definitions(*definitions);
}

Expected<std::string, Error> definitions_to_catalogue(std::string_view json) {
  auto tools = read_definitions(json);
  if (!tools) return unexpected(tools.error());
  return schema_tools_text(*tools);
}

Expected<std::string, Error> catalogue_to_definitions(std::string_view notation) {
  auto messages = read_notation_text(notation);
  if (!messages) return unexpected(messages.error());
  return definitions_from_messages(*messages, notation.size());
}

// The catalogue is read before the reply is looked at, so when both are faulty the catalogue's
// error is returned. Past the UTF-8 check, what check_calls finds is returned as JSON text and not
// as an Error.
Expected<std::string, Error> check_calls_json(std::string_view catalogue, std::string_view reply) {
  auto tools = read_catalogue_text(catalogue);
  if (!tools) return unexpected(tools.error());
  if (auto bad = check_utf8(reply)) return unexpected(std::move(*bad));
  return calls_json_text(check_calls(*tools, reply));
}

Expected<std::string, Error> answers_json(std::string_view text, std::string_view catalogue) {
  // Both inputs are checked before either is read, text first. The line and offset in the error
  // count from the start of whichever input failed.
  for (const std::string_view input : {text, catalogue}) {
    if (auto bad = check_utf8(input)) return unexpected(std::move(*bad));
  }
  return read_answers(text, catalogue);
}

Expected<std::string, Error> catalogue_to_grammar(std::string_view catalogue, std::string_view syntax,
                                                  bool json_schema, bool prose) {
  // The syntax name is settled first, so an unknown one is reported even when the catalogue is
  // faulty too.
  const auto chosen = grammar_syntax(syntax);
  if (!chosen) return unexpected(chosen.error());
  if (json_schema) {
    auto tools = read_definitions(catalogue);
    if (!tools) return unexpected(tools.error());
    // Definitions are turned into a catalogue here, so both kinds of input end in the same
    // catalogue_grammar call.
    return catalogue_grammar(schema_tools_catalogue(std::move(*tools)), *chosen, prose);
  }
  auto tools = read_catalogue_text(catalogue);
  if (!tools) return unexpected(tools.error());
  return catalogue_grammar(*tools, *chosen, prose);
}

}  // namespace tarnwick
