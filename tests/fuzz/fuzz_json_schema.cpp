// JSON Schema tool definitions on any bytes: either one error (not JSON, not UTF-8, or a
// definition the notation cannot carry), or a catalogue that reads back as exactly the tools and
// schemas made, whose calls are checked by the same names. The catalogue written back as
// definitions reads again as tools of the same names and inputs. A call to each tool is checked
// without fault, and the grammar of the calls is made.
#include <algorithm>

#include "calls/reply_check.hpp"
#include "calls/grammar.hpp"
#include "calls/json_schema.hpp"
#include "convert/conversions.hpp"
#include "fuzz_checks.h"
#include "parser/reader.hpp"

namespace {

std::vector<std::string> input_names(const tarnwick::FunctionDef& function) {
  std::vector<std::string> names;
  for (const auto& input : function.inputs) names.push_back(input.name);
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::bytes_of(data, size);
  auto tools = tarnwick::read_definitions(input);
  if (!tools) {
    const auto code = tools.error().code;
    FUZZ_CHECK(code == tarnwick::ErrorCode::InvalidJson || code == tarnwick::ErrorCode::InvalidUtf8 ||
               code == tarnwick::ErrorCode::BadDefinition);
    return 0;
  }
  const auto text = tarnwick::schema_tools_text(*tools);
  FUZZ_CHECK(text);  // every name was checked before: the writer never refuses
  const auto messages = tarnwick::parse_messages(*text);
  FUZZ_CHECK(messages);

  std::vector<tarnwick::SchemaBlock> schemas;
  const tarnwick::FunctionsBlock* functions = nullptr;
  for (const auto& message : *messages) {
    if (const auto* schema = std::get_if<tarnwick::SchemaBlock>(&message)) schemas.push_back(*schema);
    if (const auto* block = std::get_if<tarnwick::FunctionsBlock>(&message)) {
      FUZZ_CHECK(functions == nullptr);
      functions = block;
    }
  }
  FUZZ_CHECK(schemas == tools->schemas);
  FUZZ_CHECK(functions != nullptr && functions->functions.size() == tools->tools.size());
  for (std::size_t i = 0; i < tools->tools.size(); ++i) {
    const tarnwick::SchemaTool& tool = tools->tools[i];
    FUZZ_CHECK(functions->functions[i] == tool.function);
    FUZZ_CHECK(tool.spec.name == tool.function.name && tool.spec.params.size() == tool.function.inputs.size());
    for (std::size_t j = 0; j < tool.spec.params.size(); ++j) FUZZ_CHECK(tool.spec.params[j].name == tool.function.inputs[j].name);
    FUZZ_CHECK(tarnwick::read_ordered_json(tool.definition));
  }

  // A call to each tool, every input given one nested value: the check ends in typed calls or one
  // BadCall line, whatever the schema.
  const tarnwick::Catalogue catalogue = tarnwick::schema_tools_catalogue(*tools);
  for (const tarnwick::ToolSpec& spec : catalogue.tools) {
    std::string reply = "[CALL]\n[" + spec.name + "]\n";
    for (const auto& param : spec.params) reply += param.name + ":[{\"a\":[1,2.5,\"x\",null,{}]},-1,\"\",true]\n";
    const auto calls = tarnwick::check_calls(catalogue, reply);
    FUZZ_CHECK(calls || (calls.error().code == tarnwick::ErrorCode::BadCall &&
                         calls.error().text().find('\n') == std::string::npos));
  }

  // The grammar of the calls, in both syntaxes: made for any catalogue with a tool, in size linear
  // in the definitions.
  for (const auto syntax : {tarnwick::GrammarSyntax::Gbnf, tarnwick::GrammarSyntax::Lark}) {
    const auto grammar = tarnwick::catalogue_grammar(catalogue, syntax, true);
    FUZZ_CHECK(grammar || (catalogue.tools.empty() && grammar.error().code == tarnwick::ErrorCode::BadDefinition));
    FUZZ_CHECK(!grammar || grammar->size() <= 4096 + 64 * input.size());
  }

  const auto back = tarnwick::catalogue_to_definitions(*text);
  if (!back) {
    FUZZ_CHECK(back.error().code == tarnwick::ErrorCode::DocumentTooLarge);
    return 0;
  }
  auto again = tarnwick::read_definitions(*back);
  FUZZ_CHECK(again && again->tools.size() == tools->tools.size());
  for (std::size_t i = 0; i < tools->tools.size(); ++i) {
    FUZZ_CHECK(again->tools[i].function.name == tools->tools[i].function.name);
    FUZZ_CHECK(input_names(again->tools[i].function) == input_names(tools->tools[i].function));
  }
  return 0;
}
