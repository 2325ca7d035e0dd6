/*
 * Tests the way from JSON tool definitions to the catalogue notation and back, and the checking of
 * calls against the schemas in those definitions. Tables of rows drive the parameterised tests:
 * one set compares the function lines written for a definition, the other the outcome of a call.
 * The call tests share one path: read_definitions, then schema_tools_catalogue, which takes the
 * tools over, then check_calls on a reply, and calls_json_text to turn calls or an error into one
 * comparable string. Separate tests build very large, deep or circular schemas and expect an exact
 * result or a refusal.
 */
#include "calls/json_schema.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "calls/reply_check.hpp"
#include "convert/conversions.hpp"
#include "parser/reader.hpp"

namespace tarnwick {
namespace {

// The catalogue text of a definition, or "error: " and the error's text.
std::string catalogue_of(std::string_view json) {
  // Folding success and failure into one string lets a table row expect either in the same column,
  // and value() is reached only when there is one.
  auto text = definitions_to_catalogue(json);
  return text ? text.value() : "error: " + text.error().text();
}

// The catalogue's one Functions block: its four lines of the first tool.
std::string function_lines(std::string_view json) {
  // Schema blocks come before the functions in the text, so they are skipped by searching for the
  // block's heading.
  const std::string text = catalogue_of(json);
  const std::size_t start = text.find("[FUNCTIONS]\n");
  // An error text has no such heading and is handed back whole, which is how the rows that expect
  // a refusal see their message.
  if (start == std::string::npos) return text;
  // The heading with its line feed is 12 characters long, so the lines begin at start + 12. They
  // end before the first blank line, which closes the first tool; the length is that position less
  // start and 12.
  return text.substr(start + 12, text.find("\n\n", start) - start - 12);
}

// The views point at string literals, which live as long as the program, so rows can be copied
// freely into the test parameters.
struct Row {
  // Becomes part of the test's name: letters, digits and underscores only, and unique within its
  // own table.
  std::string_view name;
  std::string_view definition;
  std::string_view lines;  // the function's lines, or "error: ..."
};

// A star marks a required input, and a tool without usable outputs gets result:any. In
// property_order the "required" list stands beside "parameters" and not inside it, so m carries no
// star. In output_name_not_writable the colon in "a:b" would clash with the one between name and
// type, and the whole output falls back to result:any.
const Row kShapes[] = {
    // Every shape a definition comes in gives the same tool.
    {"plain", R"({"name":"f","description":"Do it","parameters":{"type":"object","properties":{"a":{"type":"integer"}},"required":["a"]}})",
     "[f]\nDESC[Do it]\nIN[a:int*]\nOUT[result:any]"},
    {"function_wrapper",
     R"({"type":"function","function":{"name":"f","description":"Do it","parameters":{"properties":{"a":{"type":"integer"}},"required":["a"]}}})",
     "[f]\nDESC[Do it]\nIN[a:int*]\nOUT[result:any]"},
    {"input_schema", R"({"name":"f","description":"Do it","input_schema":{"properties":{"a":{"type":"integer"}},"required":["a"]}})",
     "[f]\nDESC[Do it]\nIN[a:int*]\nOUT[result:any]"},
    {"mcp_input_schema", R"({"name":"f","description":"Do it","inputSchema":{"properties":{"a":{"type":"integer"}},"required":["a"]}})",
     "[f]\nDESC[Do it]\nIN[a:int*]\nOUT[result:any]"},
    {"no_parameters_no_description", R"({"name":"ping"})", "[ping]\nDESC[]\nIN[]\nOUT[result:any]"},
    {"null_parameters", R"({"name":"ping","description":null,"parameters":null})", "[ping]\nDESC[]\nIN[]\nOUT[result:any]"},
    // Inputs in the order of the properties, not sorted.
    {"property_order", R"({"name":"f","parameters":{"properties":{"z":{"type":"string"},"a":{"type":"number"},"m":{}}},"required":["m"]})",
     "[f]\nDESC[]\nIN[z:str|a:float|m:any]\nOUT[result:any]"},
    {"mcp_output_schema",
     R"({"name":"q","inputSchema":{},"outputSchema":{"type":"object","properties":{"price":{"type":"number"},"n":{"type":"integer"},)"
     R"("tags":{"type":"array"}},"required":["price"]}})",
     "[q]\nDESC[]\nIN[]\nOUT[price:float*|n:int|tags:any]"},
    {"output_schema_without_properties", R"({"name":"q","outputSchema":{"type":"string"}})", "[q]\nDESC[]\nIN[]\nOUT[result:any]"},
    {"output_name_not_writable", R"({"name":"q","outputSchema":{"properties":{"a:b":{"type":"string"}}}})",
     "[q]\nDESC[]\nIN[]\nOUT[result:any]"},
};

// The notation has int, float and str; other types become any, and a note in DESC keeps what is
// lost, as "b bool" does. A null in a type list or anyOf is dropped: integer with null is int,
// while integer with string is any. An object with fields becomes a reference, named after its
// "$defs" key (Pt) or after tool and input (f_o). The lookup of "#/definitions/Pt" finds nothing
// under "$defs", so b is any.
const Row kDialects[] = {
    {"json_schema_words",
     R"({"name":"f","parameters":{"properties":{"i":{"type":"integer"},"n":{"type":"number"},"s":{"type":"string"},)"
     R"("b":{"type":"boolean"},"l":{"type":"array"},"o":{"type":"object"},"z":{"type":"null"}}}})",
     "[f]\nDESC[b bool; l array; o object]\nIN[i:int|n:float|s:str|b:any|l:any|o:any|z:any]\nOUT[result:any]"},
    {"python_words",
     R"({"name":"f","parameters":{"properties":{"i":{"type":"int"},"n":{"type":"float"},"s":{"type":"str"},)"
     R"("b":{"type":"bool"},"l":{"type":"list"},"t":{"type":"tuple"},"d":{"type":"dict"},"x":{"type":"any"}}}})",
     "[f]\nDESC[b bool; l array; t array; d object]\nIN[i:int|n:float|s:str|b:any|l:any|t:any|d:any|x:any]\nOUT[result:any]"},
    {"type_lists_with_null",
     R"({"name":"f","parameters":{"properties":{"a":{"type":["integer","null"]},"b":{"type":["null","string"]},)"
     R"("c":{"type":["integer","string"]}}}})",
     "[f]\nDESC[]\nIN[a:int|b:str|c:any]\nOUT[result:any]"},
    {"any_of_with_null",
     R"({"name":"f","parameters":{"properties":{"a":{"anyOf":[{"type":"integer"},{"type":"null"}],"default":null},)"
     R"("b":{"oneOf":[{"type":"integer"},{"type":"string"}]},"c":{"allOf":[{"type":"number"}]}}}})",
     "[f]\nDESC[]\nIN[a:int|b:any|c:float]\nOUT[result:any]"},
    {"types_inferred",
     R"({"name":"f","parameters":{"properties":{"o":{"properties":{"x":{"type":"integer"}}},"l":{"items":{"type":"string"}},)"
     R"("e":{"enum":["a","b"]}}}})",
     "[f]\nDESC[l array of str; e a/b]\nIN[o:@f_o.ID|l:any|e:str]\nOUT[result:any]"},
    // The fields of an array's object items are named, with their types, and described.
    {"object_items_named",
     R"({"name":"f","parameters":{"properties":{"timeline":{"type":"array","items":{"$ref":"#/$defs/Step"}}},)"
     R"("$defs":{"Step":{"type":"object","required":["at"],"properties":{"at":{"type":"string","description":"ISO time"},)"
     R"("what":{"type":"string"},"n":{"type":"integer","description":"a  count"}}}}}})",
     "[f]\nDESC[timeline array of objects {at:str*, what:str, n:int}; timeline[].at: ISO time; timeline[].n: a count]\n"
     "IN[timeline:any]\nOUT[result:any]"},
    {"unknown_type_words", R"({"name":"f","parameters":{"properties":{"a":{"type":"date"},"b":{"type":7},"c":true}}})",
     "[f]\nDESC[]\nIN[a:any|b:any|c:any]\nOUT[result:any]"},
    {"refs_to_defs",
     R"({"name":"f","parameters":{"$defs":{"Pt":{"type":"object","properties":{"x":{"type":"number"},"y":{"type":"number"}}}},)"
     R"("properties":{"a":{"$ref":"#/$defs/Pt"},"b":{"$ref":"#/definitions/Pt"},"c":{"$ref":"http://x/y"}}}})",
     "[f]\nDESC[]\nIN[a:@Pt.ID|b:any|c:any]\nOUT[result:any]"},
};

// Notes follow the description after a full stop, which is not doubled when the description has
// one, as in "Go. n =1". An input with nothing to tell, like plain, gets no note. Choices are
// joined by "/", or by "|" when one of them holds a slash: text/plain|a b. In control_bytes_folded
// each run of white space and control bytes becomes one space, so that "[CALL]" cannot come to
// stand at the start of a line and read as a block.
const Row kNotes[] = {
    {"description_then_notes",
     R"({"name":"f","description":"Find  things\n in a place","parameters":{"properties":{"q":{"type":"string","description":"What to find"},)"
     R"("unit":{"type":"string","enum":["c","f"],"default":"c","description":"Unit"},"n":{"type":"integer","default":10},)"
     R"("plain":{"type":"string"}}}})",
     "[f]\nDESC[Find things in a place. q: What to find; unit c/f =c: Unit; n =10]\nIN[q:str|unit:str|n:int|plain:str]\nOUT[result:any]"},
    {"description_ending_in_stop", R"({"name":"f","description":"Go.","parameters":{"properties":{"n":{"type":"integer","default":1}}}})",
     "[f]\nDESC[Go. n =1]\nIN[n:int]\nOUT[result:any]"},
    {"choices_with_slashes_and_json_values",
     R"({"name":"f","parameters":{"properties":{"m":{"enum":["text/plain","a b"]},"k":{"enum":[1,true,null,{"x":1}]},)"
     R"("d":{"type":"object","default":{"a":[1]}},"e":{"type":"string","default":""}}}})",
     R"([f]
DESC[m text/plain|a b; k 1/true/null/{"x":1}; d object ={"a":[1]}; e =""]
IN[m:str|k:any|d:any|e:str]
OUT[result:any])"},
    {"nested_fields_by_path",
     R"({"name":"f","parameters":{"properties":{"to":{"type":"object","description":"Where",)"
     R"("properties":{"city":{"type":"string","description":"City"},"zip":{"type":"integer"}}}}}})",
     "[f]\nDESC[to: Where; to.city: City]\nIN[to:@f_to.ID]\nOUT[result:any]"},
    {"control_bytes_folded", "{\"name\":\"f\",\"description\":\"a\\r\\n[CALL]\\t\\u0001b\"}", "[f]\nDESC[a [CALL] b]\nIN[]\nOUT[result:any]"},
};

// The refused names are those that would change how the notation reads: ":" and "|" separate the
// parts of an IN line, a line break would end it, and a tool called DATA would give the heading
// [DATA]. Messages count definitions from 1, so the second of two equal names is "definition 2",
// and they name the tool once its name is known.
const Row kRefused[] = {
    {"not_an_object", "[1]", "error: Invalid tool definition: definition 1: expected a JSON object"},
    {"no_name", R"({"description":"x"})", R"(error: Invalid tool definition: expected "name" to be a string)"},
    {"name_not_string", R"({"name":5})", R"(error: Invalid tool definition: expected "name" to be a string)"},
    {"description_not_string", R"({"name":"f","description":["x"]})",
     R"(error: Invalid tool definition: "f": expected "description" to be a string)"},
    {"parameters_not_object", R"({"name":"f","parameters":"x"})",
     R"(error: Invalid tool definition: "f": expected the input schema to be a JSON object)"},
    {"properties_not_object", R"({"name":"f","parameters":{"properties":[]}})",
     R"(error: Invalid tool definition: "f": expected "properties" to be a JSON object)"},
    {"required_not_names", R"({"name":"f","parameters":{"required":[1]}})",
     R"(error: Invalid tool definition: "f": expected "required" to be an array of names)"},
    {"two_tools_one_name", R"([{"name":"f"},{"name":"f"}])", R"(error: Invalid tool definition: definition 2: two tools are named "f")"},
    {"name_with_line_break", R"({"name":"a\nb"})",
     R"(error: Invalid tool definition: the tool name "a\nb" holds a line break or another control character)"},
    {"name_in_brackets", R"({"name":"[x]"})", R"(error: Invalid tool definition: the tool name "[x]" begins with "[" or ends with "]")"},
    {"name_opens_block", R"({"name":"DATA"})", R"(error: Invalid tool definition: the tool name "DATA" would open a block)"},
    {"name_with_space_around", R"({"name":" f"})", R"(error: Invalid tool definition: the tool name " f" begins or ends with white space)"},
    {"input_with_colon", R"({"name":"f","parameters":{"properties":{"a:b":{}}}})",
     R"(error: Invalid tool definition: "f": the input name "a:b" holds ":" or "|")"},
    {"input_with_bar", R"({"name":"f","parameters":{"properties":{"a|b":{}}}})",
     R"(error: Invalid tool definition: "f": the input name "a|b" holds ":" or "|")"},
    {"input_like_line_start", R"({"name":"f","parameters":{"properties":{"IN[x":{}}}})",
     R"(error: Invalid tool definition: "f": the input name "IN[x" begins with "[", "IN[" or "OUT[")"},
    {"input_empty", R"({"name":"f","parameters":{"properties":{"":{}}}})",
     R"(error: Invalid tool definition: "f": the input name "" is empty)"},
    {"not_json", R"({"name":)", "error: Invalid JSON (or nested deeper than 127 levels)"},
};

// Objects with field names the notation cannot carry are offered as any, not refused.
const Row kFallbacks[] = {
    {"field_named_like_identifier", R"({"name":"f","parameters":{"properties":{"o":{"properties":{"ID":{}}}}}})",
     "[f]\nDESC[o object]\nIN[o:any]\nOUT[result:any]"},
    {"field_with_colon", R"({"name":"f","parameters":{"properties":{"o":{"properties":{"a:b":{}}}}}})",
     "[f]\nDESC[o object]\nIN[o:any]\nOUT[result:any]"},
    {"empty_object", R"({"name":"f","parameters":{"properties":{"o":{"type":"object","properties":{}}}}})",
     "[f]\nDESC[o object]\nIN[o:any]\nOUT[result:any]"},
};

// One fixture serves all five tables; they differ only in the prefix given when they are
// instantiated below.
class Definitions : public ::testing::TestWithParam<Row> {};
// The same comparison covers accepted and refused definitions, because function_lines passes an
// error text through unchanged.
TEST_P(Definitions, GiveTheirFunctionLines) { EXPECT_EQ(function_lines(GetParam().definition), GetParam().lines); }
// The name is copied into a std::string because GoogleTest wants that type from a name generator.
// The first row runs as Shapes/Definitions.GiveTheirFunctionLines/plain.
INSTANTIATE_TEST_SUITE_P(Shapes, Definitions, ::testing::ValuesIn(kShapes), [](const auto& i) { return std::string(i.param.name); });
INSTANTIATE_TEST_SUITE_P(Dialects, Definitions, ::testing::ValuesIn(kDialects), [](const auto& i) { return std::string(i.param.name); });
INSTANTIATE_TEST_SUITE_P(Notes, Definitions, ::testing::ValuesIn(kNotes), [](const auto& i) { return std::string(i.param.name); });
// A separate prefix keeps the refusals apart, so they can be run or filtered on their own.
INSTANTIATE_TEST_SUITE_P(Refused, Definitions, ::testing::ValuesIn(kRefused), [](const auto& i) { return std::string(i.param.name); });
INSTANTIATE_TEST_SUITE_P(Fallbacks, Definitions, ::testing::ValuesIn(kFallbacks), [](const auto& i) { return std::string(i.param.name); });

// A block is shared only if its fields agree, not by name alone. Tool b's Pt has the same field as
// tool a's and reuses that block; tool c's Pt holds y instead of x and gets the free name Pt2.
TEST(DefinitionSchemas, NestedObjectsBecomeSchemaBlocksNamedOnce) {
  // A "$defs" entry that refers to itself, one shared by two tools, and an inline object.
  const std::string text = catalogue_of(R"([
    {"name":"a","parameters":{"$defs":{"Node":{"type":"object","properties":{"v":{"type":"integer"},"next":{"$ref":"#/$defs/Node"}}},
                                       "Pt":{"properties":{"x":{"type":"number"}}}},
                              "properties":{"head":{"$ref":"#/$defs/Node"},"at":{"$ref":"#/$defs/Pt"},
                                            "box":{"type":"object","properties":{"corner":{"$ref":"#/$defs/Pt"},"w":{"type":"number"}}}}}},
    {"name":"b","parameters":{"$defs":{"Pt":{"properties":{"x":{"type":"number"}}}},"properties":{"p":{"$ref":"#/$defs/Pt"}}}},
    {"name":"c","parameters":{"$defs":{"Pt":{"properties":{"y":{"type":"string"}}}},"properties":{"p":{"$ref":"#/$defs/Pt"}}}}
  ])");
  // Blocks stand in the order of first use: head brings Node, at brings Pt, and box brings a_box,
  // whose corner finds Pt already written. Node refers to itself by name, which is what ends the
  // recursion. Each block starts with an ID column that the definitions do not have, since
  // references point at it.
  EXPECT_EQ(text,
            "[SCHEMA:Node]\nID:int|v:int|next:@Node.ID\n\n"
            "[SCHEMA:Pt]\nID:int|x:float\n\n"
            "[SCHEMA:a_box]\nID:int|corner:@Pt.ID|w:float\n\n"
            "[SCHEMA:Pt2]\nID:int|y:str\n\n"
            "[FUNCTIONS]\n"
            "[a]\nDESC[]\nIN[head:@Node.ID|at:@Pt.ID|box:@a_box.ID]\nOUT[result:any]\n\n"
            "[b]\nDESC[]\nIN[p:@Pt.ID]\nOUT[result:any]\n\n"
            "[c]\nDESC[]\nIN[p:@Pt2.ID]\nOUT[result:any]\n\n");
}

// Hostile definitions: each ends in a catalogue that reads back, or one error, quickly.
TEST(DefinitionSchemas, HostileShapesReadBack) {
  // A hundred thousand inputs in one tool, so any step that compares each name with all the others
  // would show in the running time.
  std::string many = R"({"name":"f","parameters":{"properties":{)";
  // The comma goes before every entry but the first, which keeps the list valid JSON without
  // trimming.
  for (int i = 0; i < 100000; ++i) many += (i ? ",\"p" : "\"p") + std::to_string(i) + R"(":{"type":"integer"})";
  many += "}}}";
  // Sixty objects inside one another. Three braces open before them, each level opens two and the
  // innermost value one: 3 + 120 + 1 = 124, just within the 127 levels the JSON reader takes.
  std::string deep = R"({"name":"f","parameters":{"properties":{"a":)";
  for (int i = 0; i < 60; ++i) deep += R"({"type":"object","properties":{"a":)";
  deep += "{}";
  // Two braces for each level, one for "properties" and one for the object around it.
  for (int i = 0; i < 60; ++i) deep += "}}";
  deep += "}}}";
  // Each def refers twice to the next: 2^40 paths, 40 Schema blocks.
  std::string chain = R"({"name":"f","parameters":{"properties":{"a":{"$ref":"#/$defs/D0"}},"$defs":{)";
  // Defines D0 to D39. The last of them refers to D40, so that one has to be added after the loop.
  for (int i = 0; i < 40; ++i) {
    const std::string next = "#/$defs/D" + std::to_string(i + 1);
    chain += (i ? ",\"D" : "\"D") + std::to_string(i) + R"(":{"properties":{"l":{"$ref":")" + next + R"("},"r":{"$ref":")" + next +
             R"("}}})";
  }
  // The chain ends in a plain integer, so every reference in it can be resolved.
  chain += R"(,"D40":{"type":"integer"}}}})";
  // A refers straight to itself and never reaches a type, so following references has to stop by
  // some other rule than arriving at one.
  const std::string ref_loop = R"({"name":"f","parameters":{"properties":{"a":{"$ref":"#/$defs/A"}},"$defs":{"A":{"$ref":"#/$defs/A"}}}})";
  for (const std::string& definition : {many, deep, chain, ref_loop}) {
    // Only the first 80 characters are shown on failure, because the texts are up to megabytes
    // long.
    SCOPED_TRACE(definition.substr(0, 80));
    auto text = definitions_to_catalogue(definition);
    // The text is dereferenced below, so the test must not go on without it.
    ASSERT_TRUE(text) << text.error().text();
    // The notation's own reader must accept what was written; a name or note that broke a line or
    // opened a block would show up here.
    auto messages = parse_messages(*text);
    ASSERT_TRUE(messages) << messages.error().text();
    // Goes the other way round, by reading the tools first and writing them afterwards, and must
    // arrive at the same bytes.
    auto again = schema_tools_text(*read_definitions(definition));
    EXPECT_EQ(*again, *text);
  }
  // Each level that becomes a Schema block is referred to exactly once, in IN or in the block
  // above it, so the number of "@" is the number of levels written out: 32 of the 60.
  const std::string deep_text = *definitions_to_catalogue(deep);
  EXPECT_EQ(std::count(deep_text.begin(), deep_text.end(), '@'), 32) << "nesting stops at its bound";
}

// Calls are checked by the schema, beyond the notation's types.
TEST(DefinitionCalls, AreTypedByTheSchema) {
  // The inputs cover what the notation can only call any or str: enums of mixed type, booleans,
  // arrays, plain objects and values that may be null.
  auto tools = read_definitions(R"({"name":"f","parameters":{"properties":{
      "unit":{"type":"string","enum":["c","f"]},"level":{"enum":[1,2,"max"]},"on":{"type":"boolean"},
      "tags":{"type":"array"},"opts":{"type":"object"},"to":{"type":"object","properties":{"city":{"type":"string"}}},
      "n":{"type":["integer","null"]},"s":{"anyOf":[{"type":"string"},{"type":"null"}]}}}})");
  ASSERT_TRUE(tools);
  // The tools are moved into the catalogue, so the variable must not be read after this point.
  const Catalogue catalogue = schema_tools_catalogue(std::move(tools).value());
  // Both columns are plain text: the reply as a model would write it, and the JSON that
  // calls_json_text gives for the calls or for the error.
  struct Case {
    std::string_view reply;
    std::string_view json;
  };
  // The schema decides how a bare word is read: TRUE becomes true for a boolean, None becomes null
  // where null is allowed, 2 is a number and max a text in the same enum. An object can be written
  // in place or as the ID of a row in the reply's own DATA: to:3 finds the row 3|Oslo and passes
  // {"city":"Oslo"}, without the ID.
  const Case cases[] = {
      {"[CALL]\n[f]\nunit: f\nlevel:2\non:TRUE\ntags:[1]\nopts:{}\nn:null\ns:None\n",
       R"({"calls":[{"function":"f","arguments":{"unit":"f","level":2,"on":true,"tags":[1],"opts":{},"n":null,"s":null}}]})"},
      {"[CALL]\n[f]\nlevel:max\nto:{\"city\":\"Oslo\"}\n", R"({"calls":[{"function":"f","arguments":{"level":"max","to":{"city":"Oslo"}}}]})"},
      {"[SCHEMA:f_to]\nID:int|city:str\n[DATA]\n3|Oslo\n[CALL]\n[f]\nto:3\n",
       R"({"calls":[{"function":"f","arguments":{"to":{"city":"Oslo"}}}]})"},
      {"[CALL]\n[f]\nunit:kelvin\n", R"({"error":"f: argument unit: expected one of c, f, found \"kelvin\""})"},
      // 2.0 is 2, as JSON Schema compares numbers; it reaches the tool as written.
      {"[CALL]\n[f]\nlevel:2.0\n", R"({"calls":[{"function":"f","arguments":{"level":2.0}}]})"},
      {"[CALL]\n[f]\nlevel:2.5\n", R"({"error":"f: argument level: expected one of 1, 2, max, found 2.5"})"},
      {"[CALL]\n[f]\non:yes\n", R"({"error":"f: argument on: expected true or false, found \"yes\""})"},
      {"[CALL]\n[f]\nn:x\n", R"({"error":"f: argument n: expected an integer (optional sign and digits, within 64 bits) or null, found \"x\""})"},
      {"[CALL]\n[f]\nother:1\n",
       R"({"error":"f: argument \"other\": expected one of the inputs (unit, level, on, tags, opts, to, n, s), found an unknown name"})"},
  };
  for (const Case& c : cases) {
    // Names the reply in any failure below, since all cases share the same comparison.
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(calls_json_text(check_calls(catalogue, c.reply)), c.json);
  }
}

// An empty schema allows every value, so "{}" must act like true; only false closes the list of
// arguments.
TEST(DefinitionCalls, AdditionalPropertiesTakeOtherArguments) {
  // The first element spells out std::pair so that the list's type is deduced from it; the bare
  // braces after it then convert to that type.
  for (const auto& [extra, takes] : {std::pair{"true", true}, {"{}", true}, {"false", false}}) {
    auto tools = read_definitions(std::string(R"({"name":"f","parameters":{"properties":{},"additionalProperties":)") + extra + "}}");
    ASSERT_TRUE(tools);
    EXPECT_EQ(tools->tools[0].spec.takes_other_arguments, takes) << extra;
  }
}

// With 100,000 choices and 20,000 calls, a scan from the front would take about 50,000 comparisons
// a call, a thousand million in all.
TEST(DefinitionCalls, ManyChoicesAreSearched) {
  std::string definition = R"({"name":"f","parameters":{"properties":{"c":{"enum":[)";
  for (int i = 0; i < 100000; ++i) definition += (i ? ",\"v" : "\"v") + std::to_string(i) + "\"";
  definition += "]}}}}";
  const Catalogue catalogue = schema_tools_catalogue(*read_definitions(definition));
  std::string reply;
  // Every fifth choice is asked for. The highest is 19,999 * 5 = 99,995, still below 100,000, so
  // each call names a choice that exists.
  for (int i = 0; i < 20000; ++i) reply += "[CALL]\n[f]\nc:v" + std::to_string(i * 5) + "\n";
  const auto calls = check_calls(catalogue, reply);
  ASSERT_TRUE(calls);
  // One call comes out for each [CALL] block, so none was dropped or merged.
  EXPECT_EQ(calls->size(), 20000u);
  const auto refused = check_calls(catalogue, "[CALL]\n[f]\nc:w\n");
  ASSERT_FALSE(refused);
  // The message lists the first twenty choices, v0 to v19, and then dots, so it stays short
  // however long the enum is.
  EXPECT_NE(refused.error().text().find("v18, v19, ..., found"), std::string::npos) << refused.error().text();
}

// Arguments are checked by their schema all the way down: the first mismatch names its place.
struct DeepCase {
  // Part of the test's name, so it must be unique in the table and hold only letters, digits and
  // underscores.
  std::string_view name;
  std::string_view parameters;  // the tool's input schema
  // Either argument lines for tool f alone, or a whole reply that begins with "[" and brings its
  // own blocks; the test tells them apart by that character.
  std::string_view reply;
  std::string_view outcome;     // calls_json_text of the checked reply
};

// Array places count from 0, so items[2].qty is the third item's, and a key that is no plain word
// is quoted, as in o."b c". Numbers compare by value: 2.0 is an integer and 1.0 equals the const
// 1. Beyond 64 bits they stay exact: 99999999999999999998 is a multiple of 7 and
// 99999999999999999997 is not, though as doubles both would be 1e20. Lengths count characters, so
// "éé" fits a maxLength of 2 with its four bytes. A found value is cut after 40 characters.
const DeepCase kDeep[] = {
    {"nested_enum", R"({"properties":{"filter":{"type":"object","properties":{"state":{"enum":["open","closed"]}}}}})",
     "filter:{\"state\":\"pending\"}",
     R"({"error":"f: argument filter.state: expected one of open, closed, found \"pending\""})"},
    {"item_minimum",
     R"({"properties":{"items":{"type":"array","items":{"type":"object","properties":{"qty":{"type":"integer","minimum":1}}}}}})",
     "items:[{\"qty\":2},{\"qty\":1},{\"qty\":0}]",
     R"({"error":"f: argument items[2].qty: expected an integer >= 1, found 0"})"},
    {"integer_valued_float_is_an_integer", R"({"properties":{"l":{"type":"array","items":{"type":"integer"}}}})",
     "l:[1,2.0]", R"({"calls":[{"function":"f","arguments":{"l":[1,2.0]}}]})"},
    {"fraction_is_no_integer", R"({"properties":{"l":{"type":"array","items":{"type":"integer"}}}})", "l:[1,2.5]",
     R"({"error":"f: argument l[1]: expected an integer, found 2.5"})"},
    {"nested_required", R"({"properties":{"o":{"properties":{"a":{"type":"string"}},"required":["a"]}}})", "o:{}",
     R"({"error":"f: argument o.a: expected a text (required), found none"})"},
    {"additional_false", R"({"properties":{"o":{"properties":{"a":{}},"additionalProperties":false}}})",
     "o:{\"a\":1,\"b c\":2}", R"({"error":"f: argument o.\"b c\": expected one of the keys (a), found an unknown name"})"},
    {"additional_schema", R"({"properties":{"m":{"type":"object","additionalProperties":{"type":"number"}}}})",
     "m:{\"x\":1.5,\"y\":\"z\"}", R"({"error":"f: argument m.y: expected a number, found \"z\""})"},
    {"type_list", R"({"properties":{"l":{"type":"array","items":{"type":["string","null"]}}}})", "l:[\"a\",null,true]",
     R"({"error":"f: argument l[2]: expected a text or null, found true"})"},
    // Without a type, "items" says nothing of other values: the text that is no valid array is text.
    {"items_without_type", R"({"properties":{"l":{"items":{"type":["string","null"]}}}})", "l:[\"a\",null,true]",
     R"({"calls":[{"function":"f","arguments":{"l":"[\"a\",null,true]"}}]})"},
    {"const", R"({"properties":{"o":{"properties":{"v":{"const":1}}}}})", "o:{\"v\":1.0}",
     R"({"calls":[{"function":"f","arguments":{"o":{"v":1.0}}}]})"},
    {"exclusive_maximum", R"({"properties":{"o":{"properties":{"p":{"type":"number","exclusiveMaximum":1}}}}})",
     "o:{\"p\":1}", R"({"error":"f: argument o.p: expected a number < 1, found 1"})"},
    {"length_in_characters", R"({"properties":{"o":{"properties":{"s":{"maxLength":2}}}}})", "o:{\"s\":\"ééé\"}",
     R"({"error":"f: argument o.s: expected a text of at most 2 characters, found \"ééé\""})"},
    {"length_fits", R"({"properties":{"o":{"properties":{"s":{"maxLength":2}}}}})", "o:{\"s\":\"éé\"}",
     R"({"calls":[{"function":"f","arguments":{"o":{"s":"éé"}}}]})"},
    {"min_items", R"({"properties":{"l":{"type":"array","minItems":2}}})", "l:[1]",
     R"({"error":"f: argument l: expected a JSON array of at least 2 items, found [1]"})"},
    {"found_value_is_cut", R"({"properties":{"l":{"type":"array","maxItems":1}}})",
     "l:[\"aaaaaaaaaa\",\"bbbbbbbbbb\",\"cccccccccc\",\"dddddddddd\"]",
     R"({"error":"f: argument l: expected a JSON array of at most 1 items, found [\"aaaaaaaaaa\",\"bbbbbbbbbb\",\"cccccccccc\",..."})"},
    {"ref_to_defs", R"({"properties":{"o":{"$ref":"#/$defs/P"}},"$defs":{"P":{"properties":{"n":{"type":"integer"}}}}})",
     "o:{\"n\":\"x\"}", R"({"error":"f: argument o.n: expected an integer, found \"x\""})"},
    {"recursive_ref",
     R"({"properties":{"t":{"$ref":"#/definitions/T"}},"definitions":{"T":{"type":"object","properties":{)"
     R"("v":{"type":"integer"},"kids":{"type":"array","items":{"$ref":"#/definitions/T"}}}}}})",
     "t:{\"v\":1,\"kids\":[{\"v\":2,\"kids\":[{\"v\":\"three\"}]}]}",
     R"({"error":"f: argument t.kids[0].kids[0].v: expected an integer, found \"three\""})"},
    {"ref_cycle_is_refused", R"({"properties":{"a":{"$ref":"#/$defs/A"}},"$defs":{"A":{"$ref":"#/$defs/B"},"B":{"$ref":"#/$defs/A"}}})",
     "a:{\"x\":1}",
     R"({"error":"f: argument a: expected a schema whose references and combinators nest at most 64 deep around one )"
     R"(value (or end, not run in a circle), found {\"x\":1}"})"},
    {"nullable_nested", R"({"properties":{"o":{"properties":{"n":{"anyOf":[{"type":"integer","minimum":0},{"type":"null"}]}}}}})",
     "o:{\"n\":-1}", R"({"error":"f: argument o.n: expected an integer >= 0, found -1"})"},
    {"unknown_keywords_ignored", R"({"properties":{"o":{"properties":{"s":{"type":"string","format":"email","x-rank":"^x"}}}}})",
     "o:{\"s\":\"y\"}", R"({"calls":[{"function":"f","arguments":{"o":{"s":"y"}}}]})"},
    {"overflow_is_refused", R"({"properties":{"o":{"type":"object"}}})", "o:{\"a\":[1e400]}",
     R"({"error":"f: argument o: expected a finite number, found 1e400"})"},
    // The input schema as a whole: the arguments gathered into one object must fit it too.
    {"whole_dependent_required", R"({"properties":{"a":{"type":"integer"},"b":{"type":"integer"}},)"
     R"("dependentRequired":{"a":["b"]}})", "a:1",
     R"({"error":"f: argument b: expected a value (required with a), found none"})"},
    {"whole_nested_path", R"({"properties":{"o":{}},"allOf":[{"properties":{"o":{"properties":{"n":{"maximum":2}}}}}]})",
     "o:{\"n\":3}", R"({"error":"f: argument o.n: expected a number <= 2, found 3"})"},
    {"whole_bounds", R"({"properties":{"a":{},"b":{}},"maxProperties":1})", "a:1\nb:2",
     R"({"error":"f: arguments: expected a JSON object of at most 1 members, found {\"a\":1,\"b\":2}"})"},
    {"whole_fits", R"({"properties":{"a":{},"b":{}},"maxProperties":2})", "a:1\nb:2",
     R"({"calls":[{"function":"f","arguments":{"a":1,"b":2}}]})"},
    // Integers beyond 64 bits stay exact wherever a number may stand, compared by value; text
    // where only a text may.
    {"huge_integer_exact", R"({"properties":{"n":{},"i":{"type":"integer"},"a":{"type":"array"}}})",
     "n:123456789012345678901234567890\ni:-98765432109876543210\na:[18446744073709551616,1]",
     R"({"calls":[{"function":"f","arguments":{"n":123456789012345678901234567890,"i":-98765432109876543210,)"
     R"("a":[18446744073709551616,1]}}]})"},
    {"huge_integer_bounds", R"({"properties":{"n":{"type":"integer","maximum":1e20}}})", "n:100000000000000000001",
     R"({"error":"f: argument n: expected an integer <= 1e20, found 100000000000000000001"})"},
    {"huge_integer_at_bound", R"({"properties":{"n":{"type":"integer","maximum":1e20,"multipleOf":7}}})",
     "n:99999999999999999998",
     R"({"calls":[{"function":"f","arguments":{"n":99999999999999999998}}]})"},
    {"huge_integer_not_multiple", R"({"properties":{"n":{"type":"integer","multipleOf":7}}})", "n:99999999999999999997",
     R"({"error":"f: argument n: expected an integer that is a multiple of 7, found 99999999999999999997"})"},
    {"huge_integer_enum", R"({"properties":{"n":{"enum":[100000000000000000000]}}})", "n:100000000000000000000",
     R"({"calls":[{"function":"f","arguments":{"n":100000000000000000000}}]})"},
    // A long enum is looked up, by value as a short one is compared.
    {"long_enum_by_value",
     R"({"properties":{"a":{"type":"array","items":{"enum":[0,1.0,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,{"k":[1]},"x"]}}}})",
     "a:[1,2.0,{\"k\":[1.0]},\"x\"]",
     R"({"calls":[{"function":"f","arguments":{"a":[1,2.0,{"k":[1.0]},"x"]}}]})"},
    {"long_enum_refuses",
     R"({"properties":{"a":{"type":"array","items":{"enum":[0,1.0,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,{"k":[1]},"x"]}}}})",
     "a:[\"1\"]",
     R"({"error":"f: argument a[0]: expected one of 0, 1.0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, )"
     R"({\"k\":[1]}, x, found \"1\""})"},
    {"huge_integer_schema_literals_exact",
     R"({"properties":{"n":{"type":"integer","maximum":100000000000000000001},"e":{"enum":[100000000000000000001]}}})",
     "n:100000000000000000001\ne:100000000000000000000",
     R"({"error":"f: argument e: expected one of 100000000000000000001, found 100000000000000000000"})"},
    {"huge_integer_unique", R"({"properties":{"a":{"type":"array","uniqueItems":true}}})", "a:[100000000000000000000,1e20]",
     R"({"error":"f: argument a: expected a JSON array of unique items, found [100000000000000000000,1e20]"})"},
    {"huge_digits_as_text", R"({"properties":{"s":{"type":"string"}}})", "s:123456789012345678901234567890",
     R"({"calls":[{"function":"f","arguments":{"s":"123456789012345678901234567890"}}]})"},
    // The top level gets the checks its notation type leaves out.
    {"top_minimum", R"({"properties":{"n":{"type":"integer","minimum":1}}})", "n:0",
     R"({"error":"f: argument n: expected an integer >= 1, found 0"})"},
    {"top_min_length", R"({"properties":{"s":{"type":"string","minLength":3}}})", "s:ab",
     R"({"error":"f: argument s: expected a text of at least 3 characters, found \"ab\""})"},
    {"top_fits", R"({"properties":{"n":{"type":"number","maximum":2},"s":{"type":"string","minLength":1}}})", "n:2\ns:x",
     R"({"calls":[{"function":"f","arguments":{"n":2,"s":"x"}}]})"},
    // An object from a referenced row holds the declared keys only, empty cells left out.
    {"row_keeps_declared_keys",
     R"({"properties":{"o":{"properties":{"a":{"type":"string"},"b":{"type":"integer"},"c":{"type":"string"}}}}})",
     "[SCHEMA:f_o]\nID:int|a:str|b:int|c:str\n[DATA]\n7|x||\n[CALL]\n[f]\no:7",
     R"({"calls":[{"function":"f","arguments":{"o":{"a":"x"}}}]})"},
    // A column the agent added is judged as a member written on the line would be.
    {"row_column_not_declared_refused",
     R"({"properties":{"o":{"properties":{"a":{"type":"string"}},"additionalProperties":false}}})",
     "[SCHEMA:f_o]\nID:int|a:str|slack:str\n[DATA]\n7|x|@ann\n[CALL]\n[f]\no:7",
     R"({"error":"f: argument o.slack: expected one of the keys (a), found an unknown name"})"},
    {"row_column_allowed_passed", R"({"properties":{"o":{"properties":{"a":{"type":"string"}}}}})",
     "[SCHEMA:f_o]\nID:int|a:str|slack:str\n[DATA]\n7|x|@ann\n[CALL]\n[f]\no:7",
     R"({"calls":[{"function":"f","arguments":{"o":{"a":"x","slack":"@ann"}}}]})"},
    {"row_is_checked", R"({"properties":{"o":{"properties":{"a":{"type":"string"},"b":{"type":"integer"}},"required":["b"]}}})",
     "[SCHEMA:f_o]\nID:int|a:str|b:int\n[DATA]\n7|x|\n[CALL]\n[f]\no:7",
     R"({"error":"f: argument o.b: expected an integer (required), found none"})"},
};

class DeepChecks : public ::testing::TestWithParam<DeepCase> {};

// Wraps the row's schema in a tool named f, checks the reply against it and compares the outcome
// as text, so refusals and accepted calls go the same way.
TEST_P(DeepChecks, GiveTheirOutcome) {
  const DeepCase& c = GetParam();
  auto tools = read_definitions(R"({"name":"f","parameters":)" + std::string(c.parameters) + "}");
  // Shows the reader's own message if a row's schema is refused; without tools there would be
  // nothing to check.
  ASSERT_TRUE(tools) << tools.error().text();
  const Catalogue catalogue = schema_tools_catalogue(std::move(tools).value());
  std::string reply(c.reply);
  // Argument lines begin with a name, never with "[", so only they get the call heading. Rows with
  // SCHEMA and DATA blocks already contain it further down, after the data it refers to.
  if (!reply.starts_with('[')) reply = "[CALL]\n[f]\n" + reply;
  // The line feed ends the last argument line, which the rows leave open.
  EXPECT_EQ(calls_json_text(check_calls(catalogue, reply + "\n")), c.outcome);
}
INSTANTIATE_TEST_SUITE_P(JsonSchema, DeepChecks, ::testing::ValuesIn(kDeep), [](const auto& i) { return std::string(i.param.name); });

// What a server's schema holds and a model's value meets, where only a bound keeps the check
// short: a pattern that backtracks elsewhere, a pattern no linear engine runs, a schema that
// doubles its work at each level, a reference to another document, a long array of unique items.
TEST(JsonSchemaHostile, ChecksStayBoundedAndNeverLetThrough) {
  // Checks one value for the input v of a tool whose schema and "$defs" are given as text. The
  // definitions sit beside "properties", where "#/$defs/..." looks for them.
  const auto outcome = [](const std::string& schema, const std::string& argument, const std::string& defs = "{}") {
    auto tools = read_definitions(R"({"name":"f","parameters":{"properties":{"v":)" + schema + R"(},"$defs":)" + defs + "}}");
    // An EXPECT, because ASSERT returns without a value and cannot be used in a lambda that
    // returns a string; the next line leaves by hand instead.
    EXPECT_TRUE(tools) << tools.error().text();
    if (!tools) return std::string();
    const Catalogue catalogue = schema_tools_catalogue(std::move(tools).value());
    return calls_json_text(check_calls(catalogue, "[CALL]\n[f]\nv:" + argument + "\n"));
  };
  const std::string many_a(100000, 'a');
  // Both alternatives match the same letter, so a backtracking engine would try 2^100000 ways
  // before the final "!" makes it give up. The expected result is an ordinary mismatch, with the
  // text cut after 40 letters.
  EXPECT_EQ(outcome(R"J({"type":"string","pattern":"^(a|a)*$"})J", many_a + "!"),
            R"J({"error":"f: argument v: expected a text matching ^(a|a)*$, found \")J" + std::string(40, 'a') + R"(...\""})");
  // The value "a" would satisfy this look-ahead, yet the call is refused: a pattern that cannot be
  // run must not count as passed. The raw string has its own delimiter J because the pattern holds
  // a parenthesis followed by a quote, which would end a plain one.
  EXPECT_EQ(outcome(R"J({"type":"string","pattern":"^(?=a)"})J", "a"),
            R"J({"error":"f: argument v: expected a value the tool's schema can check, but the schema's \"pattern\" )J"
            R"J(\"^(?=a)\" cannot be checked (invalid perl operator: (?=), found \"a\""})J");
  // Each of 24 levels tries both alternatives, and the innermost fails: 2^24 paths without the budget.
  std::string levels = R"({"l24":{"type":"integer","minimum":1})";
  // Adds l0 to l23, each an anyOf with the same reference twice. As l24 is already in the text,
  // every entry can begin with a comma.
  for (int i = 0; i < 24; ++i) {
    const std::string next = R"({"$ref":"#/$defs/l)" + std::to_string(i + 1) + R"("})";
    levels += R"(,"l)" + std::to_string(i) + R"(":{"anyOf":[)" + next + "," + next + "]}";
  }
  levels += "}";
  // The value 0 is below the minimum of 1, so no branch succeeds early and the budget runs out.
  // The message speaks of the budget and not of the minimum, because the check was never finished.
  EXPECT_EQ(outcome(R"({"$ref":"#/$defs/l0"})", "0", levels),
            R"({"error":"f: argument v: expected a value its schema can be checked against within a budget linear in )"
            R"(the value's size, found 0"})");
  // The same schema takes 5, for which the first alternative holds at every level. This shows that
  // the budget does not refuse a value just because its schema could be costly.
  EXPECT_EQ(outcome(R"({"$ref":"#/$defs/l0"})", "5", levels), R"({"calls":[{"function":"f","arguments":{"v":5}}]})");
  // A reference to another document leaves the schema unknown, so even a harmless 1 is refused
  // with the reason and not let through unchecked.
  EXPECT_EQ(outcome(R"({"$ref":"https://example.com/s.json"})", "1"),
            R"({"error":"f: argument v: expected a value the tool's schema can check, but the schema's \"$ref\" )"
            R"(\"https://example.com/s.json\" cannot be followed, found 1"})");
  std::string items = "[";
  // Leaves a comma at the end, which the final item added below needs.
  for (int i = 0; i < 50000; ++i) items += std::to_string(i) + ",";
  // The last item 1.0 equals the 1 near the front by value, so the array is not unique. Comparing
  // every pair of the 50,001 items would take about 1.25 thousand million steps.
  EXPECT_EQ(outcome(R"({"type":"array","uniqueItems":true})", items + "1.0]"),
            R"({"error":"f: argument v: expected a JSON array of unique items, found [0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,1..."})");
}

// Hostile definitions: a long "$ref" chain compiles without deep recursion, and many "$ref"s to
// one definition share its compiled node, so building and checking stay linear.
TEST(JsonSchemaHostile, LongRefChainsAndSharedDefinitions) {
  // Two inputs refer to d0, one directly and one through the items of an array, so the compiled
  // chain is reached by two ways.
  std::string definition = R"({"name":"f","parameters":{"properties":{"o":{"$ref":"#/$defs/d0"},"l":{"type":"array","items":{"$ref":"#/$defs/d0"}}},"$defs":{)";
  constexpr int kDefs = 100000;
  // The chain is long in references and not in braces: each definition names the next one by
  // "$ref", so the JSON itself is only six levels deep and stays far within the reader's bound.
  for (int i = 0; i < kDefs; ++i) {
    definition += "\"d" + std::to_string(i) + "\":{\"type\":\"object\",\"properties\":{\"n\":{\"$ref\":\"#/$defs/d" +
                  std::to_string(i + 1) + "\"}}},";
  }
  // Written after the loop without a comma, this closes the list and gives the last reference a
  // target.
  definition += "\"d" + std::to_string(kDefs) + "\":{\"type\":\"integer\"}}}}";
  auto tools = read_definitions(definition);
  ASSERT_TRUE(tools) << tools.error().text();
  const Catalogue catalogue = schema_tools_catalogue(std::move(tools).value());
  std::string reply = "[CALL]\n[f]\nl:[";
  // Ten thousand valid items, at places 0 to 9999. Each goes three definitions down the chain, and
  // n may be missing because nothing requires it.
  for (int i = 0; i < 10000; ++i) reply += i ? ",{\"n\":{\"n\":{}}}" : "{\"n\":{\"n\":{}}}";
  // The one wrong item comes last, so every item before it has to be checked first.
  reply += ",{\"n\":{\"n\":{\"n\":true}}}]\n";
  const auto refused = check_calls(catalogue, reply);
  ASSERT_FALSE(refused);
  // The item is at place 10000. Its three nested keys lead from d0 to d3, which is still an object
  // in the chain, so true is refused there.
  EXPECT_EQ(refused.error().text(), "f: argument l[10000].n.n.n: expected a JSON object, found true");
}

// The way back puts each referenced schema in place as an inline object and leaves out its ID
// column. A star becomes an entry in "required", and any becomes the empty schema.
TEST(DefinitionsBack, FromACatalogue) {
  const auto json = catalogue_to_definitions(
      "[SCHEMA:Node]\nID:int|v:float|next:@Node.ID|at:@Pt.ID\n"
      "[SCHEMA:Pt]\nID:int|x:str\n"
      "[FUNCTIONS]\n[f]\nDESC[Do it]\nIN[n:@Node.ID*|s:str|a:any*|i:int|m:@Missing.ID]\nOUT[]\n");
  ASSERT_TRUE(json) << json.error().text();
  // Node refers to itself through next, and an inline form of that would never end, so the inner
  // reference becomes a bare object. The reference to Missing, which has no block, becomes one
  // too.
  EXPECT_EQ(*json,
            R"([{"name":"f","description":"Do it","parameters":{"type":"object","properties":{)"
            R"("n":{"type":"object","properties":{"v":{"type":"number"},"next":{"type":"object"},)"
            R"("at":{"type":"object","properties":{"x":{"type":"string"}}}}},)"
            R"("s":{"type":"string"},"a":{},"i":{"type":"integer"},"m":{"type":"object"}},"required":["n","a"]}}])");
  // Definitions made back into a catalogue give the same inputs.
  const auto again = definitions_to_catalogue(*json);
  ASSERT_TRUE(again);
  // The inputs keep their order, types and stars, with two differences. The name Node is gone once
  // its fields are inline, so the new block is named f_n after tool and input; and m, an object
  // without known fields, comes back as any.
  EXPECT_NE(again->find("IN[n:@f_n.ID*|s:str|a:any*|i:int|m:any]"), std::string::npos) << *again;
}

TEST(DefinitionsBack, NestingBeyondTheBoundIsRefused) {
  // Each schema refers to the next twice: the inline form would double 30 times.
  std::string notation;
  // Writes S0 to S29. The last one refers to S30, which has no block; the size is in the doubling,
  // as 30 levels give 2^30 inline objects from about 30 short blocks.
  for (int i = 0; i < 30; ++i) {
    notation += "[SCHEMA:S" + std::to_string(i) + "]\nID:int|a:@S" + std::to_string(i + 1) + ".ID|b:@S" + std::to_string(i + 1) + ".ID\n";
  }
  notation += "[FUNCTIONS]\n[f]\nDESC[]\nIN[x:@S0.ID]\nOUT[]\n";
  const auto json = catalogue_to_definitions(notation);
  // Must stop here if a text came back, since there would be no error to read.
  ASSERT_FALSE(json);
  // The code is checked and not only the failure, so that a refusal for another reason, such as a
  // misread block, does not pass for the bound at work.
  EXPECT_EQ(json.error().code, ErrorCode::DocumentTooLarge);
}

}  // namespace
}  // namespace tarnwick
