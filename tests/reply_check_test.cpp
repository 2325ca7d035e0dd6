/*
 * Checks the calls in an agent's reply against a catalogue and compares the outcome, typed
 * arguments or a one-line error, as exact JSON text. Three tables of replies go through
 * check_calls whole and then through ReplyCalls in small pieces, where feed hands out finished
 * calls and finish the rest; both routes must give the same text. The contract comes from
 * test_catalogue: functions parsed from notation, then some types set in code and one function
 * added that takes undeclared arguments. The remaining tests cover the moment a call is handed
 * out, one-line errors, large inputs, and calls judged one by one.
 */
#include "calls/reply_check.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "json_text/json_reader.hpp"
#include "parser/reader.hpp"

namespace tarnwick {
namespace {

using namespace std::string_literals;

// refined must stay the last function, since test_catalogue picks it with back(). The types of its
// parameters are replaced there by position, so adding or reordering one means changing the word
// list too. Only schemas are given, no rows: a call such as user:7 can be resolved only from DATA
// in the reply. The order of the functions also shows in the expected text of unknown_function.
constexpr std::string_view kCatalogue =
    "[SCHEMA:Address]\n"
    "ID:int|city:str|zip:int\n"
    "\n"
    "[SCHEMA:User]\n"
    "ID:int|name:str|age:int|home:@Address.ID\n"
    "\n"
    "[FUNCTIONS]\n"
    "[get_user]\n"
    "DESC[Look up a user]\n"
    "IN[user_id:int*|note:str]\n"
    "OUT[user:@User.ID]\n"
    "\n"
    "[set_temp]\n"
    "DESC[Set the temperature]\n"
    "IN[celsius:float*|why:any]\n"
    "OUT[]\n"
    "\n"
    "[save_user]\n"
    "DESC[Store a user]\n"
    "IN[user:@User.ID*]\n"
    "OUT[]\n"
    "\n"
    "[refined]\n"
    "DESC[Parameters a face refines]\n"
    "IN[flag:any|items:any|options:any|maybe:int|who:any]\n"
    "OUT[]\n"
    "\n";

// The catalogue above, with the refinements a Python face would add for `refined`.
Catalogue test_catalogue() {
  auto messages = parse_messages(kCatalogue);
  EXPECT_TRUE(messages);
  Catalogue catalogue = catalogue_from_messages(std::move(messages).value());
  // A reference into the vector; the push_back further down may move the elements, so refined must
  // not be used after it.
  ToolSpec& refined = catalogue.tools.back();
  // One word per parameter, in order: flag, items, options, maybe, who. The loop runs over the
  // parameters, so there must be at least as many words.
  const char* words[] = {"bool", "array", "object", "int?", "@User"};
  for (std::size_t i = 0; i < refined.params.size(); ++i) refined.params[i].type = *read_arg_type(words[i]);
  // open declares only a, yet takes other arguments as well: a:1 and b:2 give the integer 1 and
  // the text "2". get_user, by contrast, refuses an argument it does not declare.
  ToolSpec open{"open", {}, true, {}};
  open.params.push_back({"a", arg_type_of(Int{}), false});
  catalogue.tools.push_back(open);
  return catalogue;
}

// Success and failure both come out of calls_json_text as one JSON object, holding either calls or
// error, so a table row needs a single expected string.
std::string check(std::string_view reply) { return calls_json_text(check_calls(test_catalogue(), reply)); }

// User 7 has 1 in home, which names the Address row whose first cell is 1, so resolving 7 yields a
// user with Oslo nested inside. The closing line feed lets an appended [CALL] start a line of its
// own.
constexpr std::string_view kUserRows =
    "[SCHEMA:Address]\nID:int|city:str|zip:int\n[DATA]\n1|Oslo|150\n"
    "[SCHEMA:User]\nID:int|name:str|age:int|home:@Address.ID\n[DATA]\n7|Ann|31|1\n";

// reply owns its text because some rows are put together at run time, such as the one with 100000
// nines. One row holds a NUL byte and needs the s suffix; a plain literal converted to std::string
// would stop there.
struct Row {
  std::string_view name;
  std::string reply;
  std::string json;  // what calls_json_text gives
};

std::string user_rows_then(std::string_view call) { return std::string(kUserRows) + std::string(call); }

const Row kTyped[] = {
    {"no_call", "Nothing to do here.", R"({"calls":[]})"},
    {"int", "[CALL]\n[get_user]\nuser_id:7\n", R"({"calls":[{"function":"get_user","arguments":{"user_id":7}}]})"},
    {"int_signs_and_spaces", "[CALL]\n[get_user]\nuser_id: +7 \n[CALL]\n[get_user]\nuser_id:-9223372036854775808\n",
     R"({"calls":[{"function":"get_user","arguments":{"user_id":7}},)"
     R"({"function":"get_user","arguments":{"user_id":-9223372036854775808}}]})"},
    {"str_as_is", "[CALL]\n[get_user]\nuser_id:1\nnote: a:b|c \n",
     R"({"calls":[{"function":"get_user","arguments":{"user_id":1,"note":"a:b|c"}}]})"},  // plain text is trimmed
    {"arguments_in_reply_order", "[CALL]\n[get_user]\nnote:x\nuser_id:1\n",
     R"({"calls":[{"function":"get_user","arguments":{"note":"x","user_id":1}}]})"},
    {"float_forms", "[CALL]\n[set_temp]\ncelsius:+21.5\nwhy:\"warm\"\n[CALL]\n[set_temp]\ncelsius:3\n"
     "[CALL]\n[set_temp]\ncelsius:-1e-3\n",
     R"({"calls":[{"function":"set_temp","arguments":{"celsius":21.5,"why":"warm"}},)"
     R"({"function":"set_temp","arguments":{"celsius":3.0}},{"function":"set_temp","arguments":{"celsius":-0.001}}]})"},
    {"fenced_after_prose", "Sure, let me look that up.\n```\n[CALL]\n[get_user]\nuser_id:7\n```\nOne moment.",
     R"({"calls":[{"function":"get_user","arguments":{"user_id":7}}]})"},
    {"refined_kinds",
     "[CALL]\n[refined]\nflag:TRUE\nitems:[1,\"a\",null]\noptions: {\"k\": [true]} \nmaybe:null\n",
     R"({"calls":[{"function":"refined","arguments":{"flag":true,"items":[1,"a",null],"options":{"k":[true]},)"
     R"("maybe":null}}]})"},
    {"bool_digits_and_nullable_int", "[CALL]\n[refined]\nflag:0\nmaybe:12\n",
     R"({"calls":[{"function":"refined","arguments":{"flag":false,"maybe":12}}]})"},
    {"other_arguments_as_text", "[CALL]\n[open]\na:1\nb:2\n", R"({"calls":[{"function":"open","arguments":{"a":1,"b":"2"}}]})"},
    {"row_reference_nested", user_rows_then("[CALL]\n[save_user]\nuser:7\n"),
     R"({"calls":[{"function":"save_user","arguments":{"user":{"ID":7,"age":31,"home":{"ID":1,"city":"Oslo","zip":150},)"
     R"("name":"Ann"}}}]})"},
    {"json_object_instead_of_row", "[CALL]\n[save_user]\nuser:{\"name\":\"Bo\",\"age\":4}\n",
     R"({"calls":[{"function":"save_user","arguments":{"user":{"age":4,"name":"Bo"}}}]})"},
    // The reply says age is str; the catalogue's int is the contract.
    {"catalogue_types_the_rows",
     "[SCHEMA:User]\nID:str|name:str|age:str\n[DATA]\n7|Ann|31\n[CALL]\n[save_user]\nuser:7\n",
     R"({"calls":[{"function":"save_user","arguments":{"user":{"ID":7,"age":31,"name":"Ann"}}}]})"},
    // friend is the reply's own field, typed as the reply says.
    {"reference_cycle_cut",
     "[SCHEMA:User]\nID:int|name:str|age:int|home:@Address.ID|friend:@User.ID\n[DATA]\n1|A|1|_|2\n2|B|2|_|1\n"
     "[CALL]\n[save_user]\nuser:1\n",
     R"({"calls":[{"function":"save_user","arguments":{"user":{"ID":1,"age":1,"friend":{"ID":2,"age":2,"friend":"1",)"
     R"("home":"","name":"B"},"home":"","name":"A"}}}]})"},
    {"refined_row_reference", user_rows_then("[CALL]\n[refined]\nwho:7\n"),
     R"({"calls":[{"function":"refined","arguments":{"who":{"ID":7,"age":31,"home":{"ID":1,"city":"Oslo","zip":150},)"
     R"("name":"Ann"}}}]})"},
    {"nul_in_text", "[CALL]\n[get_user]\nuser_id:1\nnote:a\0b\n"s,
     R"({"calls":[{"function":"get_user","arguments":{"user_id":1,"note":"a\u0000b"}}]})"},
    // A JSON string literal is the text it holds: line breaks, bars, spaces at the ends.
    {"text_as_json_string", R"([CALL]
[get_user]
user_id:1
note: "Hi Ann,\nthe form is under Settings \u007c Security. " 
[CALL]
[open]
a:2
b:"_"
[CALL]
[set_temp]
celsius:1
why:"a \"and\" b"
)",
     R"({"calls":[{"function":"get_user","arguments":{"user_id":1,"note":"Hi Ann,\nthe form is under Settings | )"
     R"(Security. "}},{"function":"open","arguments":{"a":2,"b":"_"}},)"
     R"({"function":"set_temp","arguments":{"celsius":1.0,"why":"a \"and\" b"}}]})"},
    // Text that opens a literal but closes none is a slip, not text with a quote in it.
    {"unclosed_literal", "[CALL]\n[set_temp]\ncelsius:1\nwhy:\"a\" and \"b\"\n",
     R"({"error":"set_temp: argument why: expected a text, or a JSON string literal closed and escaped as JSON )"
     R"(writes it, found \"\\\"a\\\" and \\\"b\\\"\""})"},
    // Blocks ended by a blank line or the next header are complete; prose after them is no argument.
    {"blank_line_then_next_call_in_fence", "```\n[CALL]\n[get_user]\nuser_id:1\n\n[CALL]\n[get_user]\nuser_id:2\n```\n",
     R"({"calls":[{"function":"get_user","arguments":{"user_id":1}},{"function":"get_user","arguments":{"user_id":2}}]})"},
    {"prose_after_unfenced_call", "[CALL]\n[get_user]\nuser_id:1\n\nuser 1 is the one you asked for\n",
     R"({"calls":[{"function":"get_user","arguments":{"user_id":1}}]})"},
    {"notation_inside_and_outside_fences", "[CALL]\n[get_user]\nuser_id:1\n```\n[CALL]\n[get_user]\nuser_id:2\n```\n",
     R"({"calls":[{"function":"get_user","arguments":{"user_id":1}},{"function":"get_user","arguments":{"user_id":2}}]})"},
    {"fence_without_notation_is_prose", "```python\nprint('[call]')\n[x for x in y]\n```\n", R"({"calls":[]})"},
    {"json_about_a_call_beside_calls",
     "[CALL]\n[get_user]\nuser_id:1\n\n{\"name\": \"get_user\", \"arguments\": {}}\n",
     R"({"calls":[{"function":"get_user","arguments":{"user_id":1}}]})"},
};

// Long input is cut in the error. unreadable_long_line_cut keeps 80 characters before the dots, 48
// of fixed wording and 32 of the 500 x. cut_keeps_whole_characters has 39 letters and two
// characters of two bytes each: the first is kept whole, the second dropped. Quoted values are
// escaped twice, first as a literal inside the error line, then with that line as a JSON string,
// which is why a quote in the input ends up behind three backslashes.
const Row kRefused[] = {
    {"unreadable", "[CALL]\nget_user\n", R"({"error":"Malformed line: Expected [FunctionName], found: get_user"})"},
    {"unreadable_long_line_cut", "[CALL]\n" + std::string(500, 'x') + "\n",
     R"({"error":"Malformed line: Expected [FunctionName], found: )" + std::string(32, 'x') + R"(..."})"},
    {"unknown_function", "[CALL]\n[frobnicate]\n",
     R"({"error":"\"frobnicate\": expected a function of the catalogue (get_user, set_temp, save_user, refined, open), )"
     R"(found an unknown name"})"},
    {"unknown_argument", "[CALL]\n[get_user]\nuser_id:1\ncolour:red\n",
     R"({"error":"get_user: argument \"colour\": expected one of the inputs (user_id, note), found an unknown name"})"},
    {"missing_required", "[CALL]\n[get_user]\nnote:x\n",
     R"({"error":"get_user: argument user_id: expected an integer (optional sign and digits, within 64 bits) (required), )"
     R"(found none"})"},
    {"given_twice", "[CALL]\n[get_user]\nuser_id:1\nuser_id:2\n",
     R"({"error":"get_user: argument user_id: expected one value, found a second one, \"2\""})"},
    {"other_argument_twice", "[CALL]\n[open]\nb:1\nb:2\n",
     R"({"error":"open: argument \"b\": expected one value, found a second one, \"2\""})"},
    {"int_fraction", "[CALL]\n[get_user]\nuser_id:7.0\n",
     R"({"error":"get_user: argument user_id: expected an integer (optional sign and digits, within 64 bits), found \"7.0\""})"},
    {"int_overflow_cut", "[CALL]\n[get_user]\nuser_id:" + std::string(100000, '9') + "\n",
     R"({"error":"get_user: argument user_id: expected an integer (optional sign and digits, within 64 bits), found )"
     R"(\"9999999999999999999999999999999999999999...\""})"},
    {"float_nan", "[CALL]\n[set_temp]\ncelsius:nan\n",
     R"({"error":"set_temp: argument celsius: expected a number (JSON syntax, finite), found \"nan\""})"},
    {"float_overflow", "[CALL]\n[set_temp]\ncelsius:1e400\n",
     R"({"error":"set_temp: argument celsius: expected a number (JSON syntax, finite), found \"1e400\""})"},
    {"float_not_json", "[CALL]\n[set_temp]\ncelsius:.5\n",
     R"({"error":"set_temp: argument celsius: expected a number (JSON syntax, finite), found \".5\""})"},
    {"float_plus_minus", "[CALL]\n[set_temp]\ncelsius:+-1\n",
     R"({"error":"set_temp: argument celsius: expected a number (JSON syntax, finite), found \"+-1\""})"},
    {"bool_word", "[CALL]\n[refined]\nflag:yes\n",
     R"({"error":"refined: argument flag: expected true or false, found \"yes\""})"},
    {"array_of_other_kind", "[CALL]\n[refined]\nitems:{}\n",
     R"({"error":"refined: argument items: expected a JSON array, found \"{}\""})"},
    {"object_too_deep", "[CALL]\n[refined]\noptions:" + std::string(100000, '[') + "\n",
     R"({"error":"refined: argument options: expected a JSON object, found \"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[...\""})"},
    {"nullable_int_word", "[CALL]\n[refined]\nmaybe:nil\n",
     R"({"error":"refined: argument maybe: expected an integer (optional sign and digits, within 64 bits) or null, )"
     R"(found \"nil\""})"},
    {"missing_row", user_rows_then("[CALL]\n[save_user]\nuser:8\n"),
     R"({"error":"save_user: argument user: expected a row of User (its first cell) or a JSON object, found \"8\""})"},
    // A call names rows given before it: a stream cannot wait for later ones, so neither does the whole.
    {"row_given_after_the_call", "[CALL]\n[save_user]\nuser:7\n" + std::string(kUserRows),
     R"({"error":"save_user: argument user: expected a row of User (its first cell) or a JSON object, found \"7\""})"},
    {"row_of_other_label", "[SCHEMA:Address]\nID:int|city:str|zip:int\n[DATA]\n7|Oslo|1\n[CALL]\n[save_user]\nuser:7\n",
     R"({"error":"save_user: argument user: expected a row of User (its first cell) or a JSON object, found \"7\""})"},
    // Reply order decides which error is reported, whichever pass finds it.
    {"row_error_before_value_error", "[CALL]\n[save_user]\nuser:8\n[CALL]\n[get_user]\nuser_id:x\n",
     R"({"error":"save_user: argument user: expected a row of User (its first cell) or a JSON object, found \"8\""})"},
    {"value_error_before_row_error", "[CALL]\n[get_user]\nuser_id:x\n[CALL]\n[save_user]\nuser:8\n",
     R"({"error":"get_user: argument user_id: expected an integer (optional sign and digits, within 64 bits), )"
     R"(found \"x\""})"},
    {"quotes_and_control_bytes_escaped", "[CALL]\n[get_user]\nuser_id:\"\x01\"\n",
     R"({"error":"get_user: argument user_id: expected an integer (optional sign and digits, within 64 bits), )"
     R"(found \"\\\"\\u0001\\\"\""})"},
    {"cut_keeps_whole_characters", "[CALL]\n[get_user]\nuser_id:" + std::string(39, 'a') + "\xc3\xa9\xc3\xa9\n",
     R"({"error":"get_user: argument user_id: expected an integer (optional sign and digits, within 64 bits), )"
     R"(found \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa)"
     "\xc3\xa9"
     R"(...\""})"},
};

// Replies that may not be what the agent meant are refused, never taken for a final answer or run
// as they stand.
const Row kDoubtful[] = {
    {"cut_inside_open_fence", "```\n[CALL]\n[get_user]\nuser_id:7\n[CALL]\n[set_temp]\ncelsius:15",
     R"({"error":"set_temp: the reply ended inside an open code fence, so the call may be cut; close the fence after it"})"},
    {"cut_after_blank_line_in_open_fence", "Sure:\n~~~\n[CALL]\n[set_temp]\ncelsius:15\n\n",
     R"({"error":"set_temp: the reply ended inside an open code fence, so the call may be cut; close the fence after it"})"},
    {"argument_after_blank_line_in_fence", "```\n[CALL]\n[set_temp]\ncelsius:15\n\nwhy:too cold\n```\n",
     R"({"error":"set_temp: expected every argument before the first blank line, found \"why:too cold\" after one"})"},
    {"header_and_name_on_one_line", "[CALL] get_user\nuser_id:7\n",
     R"({"error":"expected a call as [CALL] on a line of its own, then [FUNCTION] on the next, then one name:value line )"
     R"(per argument, found \"[CALL] get_user\""})"},
    {"header_in_other_case", "Sure.\n```\n[call]\n[get_user]\nuser_id:7\n```\n",
     R"({"error":"expected a call as [CALL] on a line of its own, then [FUNCTION] on the next, then one name:value line )"
     R"(per argument, found \"[call]\""})"},
    {"near_miss_beside_a_call", "[CALL]\n[get_user]\nuser_id:7\n[Call]\n[get_user]\nuser_id:8\n",
     R"({"error":"expected a call as [CALL] on a line of its own, then [FUNCTION] on the next, then one name:value line )"
     R"(per argument, found \"[Call]\""})"},
    {"json_call", "```json\n{\"name\": \"set_temp\",\n \"arguments\": {\"celsius\": 15}}\n```\n",
     R"({"error":"set_temp: expected a call in the notation ([CALL], then [set_temp], then one name:value line per )"
     R"(argument), found a JSON call"})"},
};

class TypedCalls : public ::testing::TestWithParam<Row> {};
TEST_P(TypedCalls, GiveTypedArguments) { EXPECT_EQ(check(GetParam().reply), GetParam().json); }
// Row names become test names, so they may hold only letters, digits and underscores and must be
// unique within their table.
INSTANTIATE_TEST_SUITE_P(Table, TypedCalls, ::testing::ValuesIn(kTyped),
                         [](const auto& info) { return std::string(info.param.name); });

class RefusedCalls : public ::testing::TestWithParam<Row> {};
// The match also fixes which of several faults is reported: with user:8 in the first call and
// user_id:x in the second, the missing row wins; with the calls swapped, the bad integer does.
TEST_P(RefusedCalls, GiveOneLineError) { EXPECT_EQ(check(GetParam().reply), GetParam().json); }
INSTANTIATE_TEST_SUITE_P(Table, RefusedCalls, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

class DoubtfulReplies : public ::testing::TestWithParam<Row> {};
// No call appears in these results, even where one was good: near_miss_beside_a_call starts with a
// complete call, yet only the error comes back.
TEST_P(DoubtfulReplies, AreRefused) { EXPECT_EQ(check(GetParam().reply), GetParam().json); }
INSTANTIATE_TEST_SUITE_P(Table, DoubtfulReplies, ::testing::ValuesIn(kDoubtful),
                         [](const auto& info) { return std::string(info.param.name); });

// A reply read as it arrives, in pieces of every size, gives what the whole of it gives.
TEST(ReplyCalls, AgreeWithTheWholeReply) {
  const Catalogue catalogue = test_catalogue();
  // The tables have different lengths and so different array types; spans give them one type to
  // loop over.
  for (const std::span<const Row> table :
       {std::span<const Row>(kTyped), std::span<const Row>(kRefused), std::span<const Row>(kDoubtful)}) {
    for (const Row& row : table) {
      // Size 1 cuts between every two bytes, also inside headers, fences and multi-byte
      // characters. For the 28 bytes of the row int, size 7 makes four pieces, the first ending
      // right after the [CALL] line, and size 64 passes it whole.
      for (const std::size_t size : {1, 2, 7, 64}) {
        SCOPED_TRACE(std::string(row.name) + " in pieces of " + std::to_string(size));
        ReplyCalls stream(catalogue);
        std::vector<CheckedCall> calls;
        std::optional<CallError> error;
        // Folds the outcomes of each feed and of finish into what check_calls would give: every
        // call, or the first error alone. An error can arrive on two levels, for the whole step or
        // for a single call among good ones.
        const auto take = [&](Expected<std::vector<CallOutcome>, CallError> outcomes) {
          if (error) return;
          if (!outcomes) {
            error = outcomes.error();
            return;
          }
          for (CallOutcome& outcome : outcomes.value()) {
            if (!outcome) {
              error = outcome.error();
              return;
            }
            calls.push_back(std::move(outcome).value());
          }
        };
        // substr shortens the last piece when fewer than size bytes are left. Feeding goes on
        // after an error, but take then ignores what comes back.
        for (std::size_t at = 0; at < row.reply.size(); at += size) take(stream.feed(std::string_view(row.reply).substr(at, size)));
        // Needed although all the text is in: a last call with no blank line after it is complete
        // only now, and only now is a fence that is still open known to be an error.
        take(stream.finish());
        // Calls collected before an error are left out, because check_calls gives either all the
        // calls or an error.
        const Expected<std::vector<CheckedCall>, CallError> got =
            error ? Expected<std::vector<CheckedCall>, CallError>(unexpected(*error)) : calls;
        EXPECT_EQ(calls_json_text(got), row.json);
      }
    }
  }
}

// A call is handed out as soon as it is known to be complete, not at the end of the reply.
TEST(ReplyCalls, HandOutEachCallOnceComplete) {
  const Catalogue catalogue = test_catalogue();
  // The pieces below form one reply in one stream, so each count depends on the feeds before it
  // and their order must stay.
  ReplyCalls stream(catalogue);
  EXPECT_EQ(stream.feed("[CALL]\n[get_user]\nuser_id:1\n").value().size(), 0u);  // more arguments may follow
  EXPECT_EQ(stream.feed("\n").value().size(), 1u);  // outside a fence a blank line ends it
  // A blank line settles nothing in a fence, because an argument line after it would turn the call
  // into an error.
  EXPECT_EQ(stream.feed("```\n[CALL]\n[get_user]\nuser_id:2\n\n").value().size(), 0u);  // in a fence it waits
  // The next header proves that the call with user_id 2 has no more arguments.
  EXPECT_EQ(stream.feed("[CALL]\n").value().size(), 1u);
  EXPECT_EQ(stream.feed("[get_user]\nuser_id:3\n```\n").value().size(), 1u);  // the fence closed
  // All three calls have been handed out already, and finish does not repeat them.
  EXPECT_EQ(stream.finish().value().size(), 0u);
}

// A catalogue's names reach the error text as they are, but never as a second line.
TEST(CheckCalls, ErrorsStayOneLineWhateverTheCatalogueHolds) {
  // A carriage return in the middle of a line does not end it for the parser, so it becomes part
  // of the function's name and of its required input's name.
  auto messages = parse_messages("[FUNCTIONS]\n[a\rb]\nDESC[d]\nIN[x\ry:int*]\nOUT[]\n");
  ASSERT_TRUE(messages);
  const Catalogue catalogue = catalogue_from_messages(std::move(messages).value());
  // Each reply draws catalogue names into the error in another way: an unknown function, whose
  // error lists the known ones; a required input left out; and an input that is not declared.
  for (const std::string_view reply : {"[CALL]\n[nope]\n", "[CALL]\n[a\rb]\n", "[CALL]\n[a\rb]\nz:1\n"}) {
    SCOPED_TRACE(reply);
    const auto checked = check_calls(catalogue, reply);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().text().find_first_of("\r\n"), std::string::npos) << checked.error().text();
  }
}

// Every result is JSON the library's own reader takes back.
TEST(CheckCalls, ResultsReadBackAsJson) {
  for (const std::span<const Row> table : {std::span<const Row>(kTyped), std::span<const Row>(kRefused)}) {
    for (const Row& row : table) {
      SCOPED_TRACE(row.name);
      const auto value = read_json(check(row.reply));
      // This holds for refusals too, since an error is also wrapped in an object.
      ASSERT_TRUE(value && value->is_object());
    }
  }
}

// Hostile replies of a size that must stay linear; the work is the point, the output is checked.
TEST(CheckCalls, ManyCallsAndLongTexts) {
  std::string reply;
  // No blank line separates the calls: each header ends the call before it, and the end of the
  // reply ends the last.
  for (int i = 0; i < 100000; ++i) reply += "[CALL]\n[get_user]\nuser_id:" + std::to_string(i) + "\n";
  const auto many = check_calls(test_catalogue(), reply);
  ASSERT_TRUE(many);
  ASSERT_EQ(many.value().size(), 100000u);
  // The numbers start at 0, so the last of 100000 is 99999, and it has to be an integer value, not
  // a text.
  EXPECT_EQ(many.value().back().arguments.front().second, JsonValue(std::int64_t{99999}));

  const std::string long_note(5 << 20, 'n');
  const auto long_text = check_calls(test_catalogue(), "[CALL]\n[get_user]\nuser_id:1\nnote:" + long_note + "\n");
  ASSERT_TRUE(long_text);
  // Index 1, because arguments keep the order of the reply and user_id comes first.
  EXPECT_EQ(long_text.value()[0].arguments[1].second, JsonValue(long_note));
}

// Every call references the same row, which references further rows: the output grows with
// the reply, never with the product of the two.
TEST(CheckCalls, SharedRowsStayWithinTheBudget) {
  // The reply adds friend to the catalogue's User so that rows can form a chain; home is left
  // empty in each of them.
  std::string reply = "[SCHEMA:User]\nID:int|name:str|age:int|home:@Address.ID|friend:@User.ID\n[DATA]\n";
  // Row 0 names row 1 and so on, so one reference to row 0 pulls in 60 rows with 1000 bytes of
  // name each, about 60 KB.
  for (int i = 0; i < 60; ++i) reply += std::to_string(i) + "|" + std::string(1000, 'x') + "|1|_|" + std::to_string(i + 1) + "\n";
  // Expanded in full, 20000 such calls would come to about 1.2 GB from a reply of less than 1 MB,
  // which is what the budget has to stop.
  for (int i = 0; i < 20000; ++i) reply += "[CALL]\n[save_user]\nuser:0\n";
  const auto checked = check_calls(test_catalogue(), reply);
  ASSERT_FALSE(checked);
  // Worded like the error for a missing row up to "found", then naming the size budget, so the two
  // causes can be told apart.
  EXPECT_EQ(checked.error().text(),
            "save_user: argument user: expected a row of User (its first cell) or a JSON object, found rows that nest "
            "beyond the size budget");
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// Each call stands on its own: a refused call, or a missing row, spoils no other call.
TEST(CheckEachCall, RefusesOnlyTheFaultyCalls) {
  // Four calls in turn: user 8 is not among the rows, get_user is fine, nope is unknown, and user
  // 7 exists. check_calls would give only the first error for this reply.
  const auto outcomes = check_each_call(
      test_catalogue(), user_rows_then("[CALL]\n[save_user]\nuser:8\n[CALL]\n[get_user]\nuser_id:1\n"
                                       "[CALL]\n[nope]\n[CALL]\n[save_user]\nuser:7\n"));
  ASSERT_TRUE(outcomes);
  const auto& calls = outcomes.value();
  // Refused calls keep their place, so an index here is the call's position in the reply.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_FALSE(calls[0]);
  ASSERT_TRUE(calls[1]);
  EXPECT_EQ(calls[1].value().function, "get_user");
  EXPECT_FALSE(calls[2]);
  ASSERT_TRUE(calls[3]);
  // An object and not the text 7: the row was resolved although the lookup of row 8 failed
  // earlier.
  EXPECT_TRUE(calls[3].value().arguments[0].second.is_object());
}

}  // namespace
}  // namespace tarnwick
