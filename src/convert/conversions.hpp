// The conversions every face offers, each in one place: text in, its output or one Error out.
// Text inputs are checked for UTF-8 here (InvalidUtf8 with the line and offset of the first bad
// byte), so a face only decodes its arguments, calls one of these and encodes the result.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/char_buffer.hpp"
#include "base/error.hpp"
#include "base/expected.hpp"
#include "calls/catalogue.hpp"
#include "calls/json_schema.hpp"
#include "json_text/json_value.hpp"
#include "parser/model.hpp"

namespace tarnwick {

// The first byte of text that is not UTF-8, as an InvalidUtf8 error; nullopt when all of it is.
std::optional<Error> check_utf8(std::string_view text);

// Notation -> its messages (the reader's error on failure).
Expected<std::vector<AgentMessage>, Error> read_notation_text(std::string_view notation);

// parse: notation -> JSON array of its messages in the value form, written while reading.
Expected<CharBuffer, Error> notation_to_value_form(std::string_view notation);

// serialize: JSON of one message in the value form -> its notation block.
Expected<std::string, Error> value_form_to_notation(std::string_view json);

// to_json: notation -> the JSON document, compact.
Expected<CharBuffer, Error> notation_to_document(std::string_view notation);

// from_json: JSON text of any document -> the notation of its messages, each block followed by an
// empty line. The second form takes a document already read (the Python module builds one).
Expected<std::string, Error> document_to_notation(std::string_view json);
Expected<std::string, Error> document_to_notation(const JsonValue& document);
// The same, letting the document go before the notation is written: the peak holds the document
// and its messages, or the messages and the text, never all three.
Expected<std::string, Error> document_to_notation(JsonValue&& document);
// The notation of imported messages, each block followed by an empty line.
Expected<std::string, Error> messages_to_notation(const std::vector<AgentMessage>& messages);

// The tools (and schemas) a catalogue in notation offers; the reader's error when it does not read.
Expected<Catalogue, Error> read_catalogue_text(std::string_view notation);

// The tools of JSON Schema definitions (one object or an array of them), read in the order of
// their text; the reader's error (InvalidJson) or the conversion's (BadDefinition).
Expected<SchemaTools, Error> read_definitions(std::string_view json);

// catalogue: JSON Schema definitions -> the catalogue offering them in the notation.
Expected<std::string, Error> definitions_to_catalogue(std::string_view json);

// The other way: the functions of a catalogue in notation -> a JSON array of definitions
// {"name","description","parameters"}.
Expected<std::string, Error> catalogue_to_definitions(std::string_view notation);

// check_calls: the calls of an agent's reply checked against a catalogue, as
// {"calls":[{"function":NAME,"arguments":{...}}]} or {"error":TEXT}. Fails only when a text is not
// UTF-8 or the catalogue does not read: every fault of the reply is an answer for the agent.
Expected<std::string, Error> check_calls_json(std::string_view catalogue, std::string_view reply);

// read_answers: the Result blocks of notation text (a Toolbox's answers) as a JSON array of
// {"status","error","rows"}, typed as calls/read_answers.hpp says, by the catalogue's output types
// where one is given (notation; empty for none). Fails when a text is not UTF-8 or does not read.
Expected<std::string, Error> answers_json(std::string_view text, std::string_view catalogue = {});

// grammar: the grammar of the calls of a catalogue in notation, or of JSON Schema definitions
// (json_schema), in the syntax named "gbnf" or "lark" (UnknownSyntax for another name).
Expected<std::string, Error> catalogue_to_grammar(std::string_view catalogue, std::string_view syntax,
                                                  bool json_schema, bool prose);

}  // namespace tarnwick
