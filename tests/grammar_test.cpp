// The grammar's text: the rules a catalogue makes in each syntax, names and values escaped, and
// the refusals. Whether engines accept the language it describes is tested in
// tests/python/test_grammar.py, with Lark and llama.cpp.
#include "calls/grammar.hpp"

#include <gtest/gtest.h>

#include "convert/conversions.hpp"

namespace tarnwick {
namespace {

// Fails the running test if the text does not read or no grammar comes back. A failed grammar
// yields an empty string, so the caller's comparison fails as well. With prose set, the grammar
// lets free text come before the calls.
std::string grammar_of(std::string_view notation, GrammarSyntax syntax, bool prose = false) {
  auto catalogue = read_catalogue_text(notation);
  EXPECT_TRUE(catalogue);
  auto grammar = catalogue_grammar(*catalogue, syntax, prose);
  // EXPECT and not ASSERT: ASSERT returns without a value, which a function returning a string
  // cannot do.
  EXPECT_TRUE(grammar) << grammar.error().text();
  return grammar ? *grammar : std::string();
}

// The rules before the fixed prelude, which starts with the int rule.
std::string head_of(const std::string& grammar, std::string_view prelude_start) {
  // Cuts at the first match, so the marker must not occur in the catalogue's own rules. If it is
  // not found, the whole grammar is returned and the comparison shows it.
  return grammar.substr(0, grammar.find(prelude_start));
}

// The second name holds quotes and a backslash before an n, which a grammar literal would read as
// a line break if it were left unescaped.
constexpr std::string_view kCatalogue =
    "[FUNCTIONS]\n"
    "[get_user]\nDESC[Look up.]\nIN[user_id:int*|name:str|ratio:float]\nOUT[result:any*]\n\n"
    "[say \"hi\"\\now]\nDESC[Quotes.]\nIN[a b:any*]\nOUT[]\n\n"
    "[get_user]\nDESC[A second tool of one name: calls go to the first.]\nIN[other:int*]\nOUT[]\n";

TEST(Grammar, RulesOfEachSyntax) {
  // Rules are numbered by tool and then input, so arg-0-2 is the third input of the first tool.
  // Only inputs without the star get a "?". The repeated get_user makes no call-2.
  EXPECT_EQ(head_of(grammar_of(kCatalogue, GrammarSyntax::Gbnf), "int ::="),
            "root ::= calls\n"
            "calls ::= call (\"\\n\" \"\\n\"? call)* \"\\n\"?\n"
            "call ::= call-0 | call-1\n"
            "arg-0-0 ::= (\"\\nuser_id:\" int)\n"
            "arg-0-1 ::= (\"\\nname:\" text)?\n"
            "arg-0-2 ::= (\"\\nratio:\" float)?\n"
            "call-0 ::= \"[CALL]\\n[get_user]\" arg-0-0 arg-0-1 arg-0-2\n"
            "arg-1-0 ::= (\"\\na b:\" text)\n"
            "call-1 ::= \"[CALL]\\n[say \\\"hi\\\"\\\\now]\" arg-1-0\n");
  // The same rules with underscores for hyphens and INT and FLOAT in capitals. PROSE_LINE refuses
  // "[" as the first character after blanks, so a "[CALL]" line cannot be taken as prose.
  EXPECT_EQ(head_of(grammar_of(kCatalogue, GrammarSyntax::Lark, true), "INT:"),
            "start: prose calls\n"
            "prose: (PROSE_LINE? \"\\n\")*\n"
            "PROSE_LINE: /[ \\t]*[^\\[`~ \\t\\n\\r][^\\n\\r]*/\n"
            "calls: call (\"\\n\" \"\\n\"? call)* \"\\n\"?\n"
            "call: call_0 | call_1\n"
            "arg_0_0: (\"\\nuser_id:\" INT)\n"
            "arg_0_1: (\"\\nname:\" text)?\n"
            "arg_0_2: (\"\\nratio:\" FLOAT)?\n"
            "call_0: \"[CALL]\\n[get_user]\" arg_0_0 arg_0_1 arg_0_2\n"
            "arg_1_0: (\"\\na b:\" text)\n"
            "call_1: \"[CALL]\\n[say \\\"hi\\\"\\\\now]\" arg_1_0\n");
}

TEST(Grammar, ValuesFromJsonSchema) {
  // Choices as they are where the reader keeps them so, and as JSON strings; nullable kinds take
  // null; an object's members in key order, the required ones present.
  const auto grammar = catalogue_to_grammar(
      R"({"name":"f","parameters":{"type":"object","properties":{
           "mode":{"enum":["a b"," lead",""]},
           "n":{"type":["integer","null"]},
           "at":{"type":"object","properties":{"zip":{"type":"integer"},"city":{"type":"string"}},"required":["zip"]},
           "ids":{"type":"array","items":{"type":"integer"},"minItems":1,"maxItems":3}}}})",
      "gbnf", true, false);
  ASSERT_TRUE(grammar) << grammar.error().text();
  // No input is listed as required, so each argument is optional. One to three ids become one item
  // and {0,2} more. The comma before city sits inside its optional rule, so zip alone leaves no
  // trailing comma.
  EXPECT_EQ(head_of(*grammar, "int ::="),
            "root ::= calls\n"
            "calls ::= call (\"\\n\" \"\\n\"? call)* \"\\n\"?\n"
            "call ::= call-0\n"
            "arg-0-0 ::= (\"\\nmode:\" (\"a b\" | \"\\\"a b\\\"\" | \"\\\" lead\\\"\" | \"\\\"\\\"\"))?\n"
            "arg-0-1 ::= (\"\\nn:\" (int | \"null\"))?\n"
            "arg-0-2 ::= (\"\\nat:\" o-0-2)?\n"
            "arg-0-3 ::= (\"\\nids:\" a-0-5)?\n"
            "call-0 ::= \"[CALL]\\n[f]\" arg-0-0 arg-0-1 arg-0-2 arg-0-3\n"
            "a-0-5 ::= \"[\" ws v-0-6 ws (\",\" ws v-0-6 ws){0,2} \"]\"\n"
            "v-0-6 ::= json-int\n"
            // members in their declared order
            "o-0-2-t1 ::= (\",\" ws \"\\\"city\\\"\" ws \":\" ws v-0-4 ws)?\n"
            "o-0-2 ::= \"{\" ws (\"\\\"zip\\\"\" ws \":\" ws v-0-3 ws o-0-2-t1) \"}\"\n"
            "v-0-4 ::= string\n"
            "v-0-3 ::= json-int\n");
}

TEST(Grammar, Refusals) {
  // A catalogue with only a schema reads without error; the refusal comes from making the grammar.
  auto empty = read_catalogue_text("[SCHEMA:T]\nID:int\n");
  ASSERT_TRUE(empty);
  const auto none = catalogue_grammar(*empty, GrammarSyntax::Gbnf, false);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "Invalid tool definition: the catalogue offers no tool to call");
  // This catalogue has tools, so the syntax name alone causes the refusal.
  const auto syntax = catalogue_to_grammar(kCatalogue, "ebnf", false, false);
  ASSERT_FALSE(syntax);
  EXPECT_EQ(syntax.error().text(), "Unknown grammar syntax: ebnf (expected gbnf or lark)");
}

TEST(Grammar, ThousandsOfToolsInLinearSize) {
  std::string catalogue = "[FUNCTIONS]\n";
  for (int i = 0; i < 5000; ++i) {
    catalogue += "[tool_" + std::to_string(i) + "]\nDESC[x]\nIN[id:int*|label:str]\nOUT[]\n\n";
  }
  const std::string grammar = grammar_of(catalogue, GrammarSyntax::Gbnf);
  // The catalogue is about 244,000 bytes, so the limit is near 732,000. Rules that repeated every
  // tool's name for each tool would go far past it.
  EXPECT_LT(grammar.size(), 3 * catalogue.size());
}

}  // namespace
}  // namespace tarnwick
