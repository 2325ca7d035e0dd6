// Tools held as JSON Schema definitions (MCP tool lists, function-calling APIs) offered in the
// notation, and a catalogue written back as such definitions. Definitions come from servers the
// application does not control: every input gives a catalogue that reads back, or one
// BadDefinition error, in time and memory linear in its size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "calls/catalogue.hpp"
#include "json_text/ordered_json.hpp"
#include "parser/model.hpp"

namespace tarnwick {

struct SchemaTool {
  FunctionDef function;    // as the catalogue offers it: the parameters' notes folded into DESC
  ToolSpec spec;           // how its calls are checked: the notation's types refined by the schema
  std::string definition;  // {"name","description","parameters"}: compact JSON, the input's own schema
  bool whole_result = true;  // no output schema: the one output result:any holds the whole value
};

struct SchemaTools {
  std::vector<SchemaBlock> schemas;  // each label once, in the order they were completed
  std::vector<SchemaTool> tools;
};

// One definition (a JSON object) or a JSON array of them, each in one of the shapes
//     {"name", "description", "parameters"}          {"type": "function", "function": {...}}
//     {"name", "description", "input_schema"}        {"name", "description", "inputSchema", "outputSchema"}
// Inputs follow the order of the properties: integer -> int, number -> float, string -> str, an
// object with properties -> a Schema block and a reference to it, anything else -> any; the
// dialects' words (int, float, str, dict, list, tuple, bool, any) and type lists with "null" are
// read too. The description line is the tool's description, then one note per parameter that has
// something to say:
//     NAME [bool | array [of T] | object] [A/B/C] [=DEFAULT][: DESCRIPTION]
// joined by "; ", every run of white space folded to one space. Outputs are the properties of an
// outputSchema, or one output result:any.
// Fails (BadDefinition) on a definition without a name, on keys of the wrong kind at the top
// level, on two tools with one name, and on names the notation cannot carry: a tool or input name
// that is empty, holds a control character, ":" or "|", begins with "[" (or IN[, OUT[), has white
// space at either end, or whose line would open a block. Nested objects whose field names cannot
// be written, and outputs that cannot, are offered as any instead.
Expected<SchemaTools, Error> tools_from_definitions(const OrderedJson& definitions);

// The catalogue text: each Schema block followed by an empty line, then one Functions block.
Expected<std::string, Error> schema_tools_text(const SchemaTools& tools);

// The catalogue that checks the calls of these tools.
Catalogue schema_tools_catalogue(SchemaTools tools);

// The functions of notation messages as a JSON array of {"name","description","parameters":
// {"type":"object","properties":{...},"required":[...]}}: int -> integer, float -> number,
// str -> string, any -> {}, a reference -> an object with the fields of its schema but the one
// it names (a schema met again inside itself, or missing, is a plain object). Fails with
// DocumentTooLarge when references nest into more than max(2^16, 32 x input_size) schema values.
Expected<std::string, Error> definitions_from_messages(const std::vector<AgentMessage>& messages,
                                                       std::size_t input_size);

}  // namespace tarnwick
