// The toolbox: each call's fault as data (kind and path), the stream cut anywhere (inside a UTF-8
// sequence too), answers written from JSON values, and ERROR answers on one line.
#include <gtest/gtest.h>

#include <string>

#include "convert/toolbox.hpp"

namespace tarnwick {
namespace {

// Checks the toolbox in both directions: model replies go in through calls(), or piece by piece
// through stream(), feed() and finish(), and JSON values come out as text through answer() and
// error_answer(). Results have two levels: the outer one fails when the whole reply is refused,
// while each inner outcome holds a call or its own CallError. The stream tests use calls() on the
// same bytes as their yardstick, for every piece size from one byte to the whole reply. The limits
// on book feed the refusal table; ping has no output schema, which the answer test relies on.
constexpr std::string_view kDefinitions = R"([
  {"name":"book","description":"Books a room.","inputSchema":{"type":"object","properties":{
    "room":{"type":"string","pattern":"^[A-Z][0-9]+$","maxLength":4},
    "size":{"enum":["S","M","L"]},
    "nights":{"type":"integer","minimum":1,"maximum":30,"multipleOf":1},
    "guests":{"type":"array","items":{"type":"object","properties":{"name":{"type":"string"},"age":{"type":"integer"}},
                                     "required":["name"],"additionalProperties":false},"uniqueItems":true},
    "note":{"not":{"const":"x"}}},
    "required":["room"]},
   "outputSchema":{"type":"object","properties":{"ok":{"type":"boolean"},"room":{"type":"object","properties":{"floor":{}}}}}},
  {"name":"ping","parameters":{"type":"object","properties":{}}}
])";

// Each test parses the definitions anew and so shares no toolbox with another. The check is an
// EXPECT because ASSERT returns without a value, which does not compile in a function that returns
// one.
std::shared_ptr<const Toolbox> toolbox() {
  auto box = Toolbox::from_definitions(kDefinitions);
  EXPECT_TRUE(box) << (box ? "" : box.error().text());
  return *box;
}

TEST(Toolbox, EachRefusedCallNamesItsKindAndPath) {
  struct Case {
    std::string_view arguments;  // lines of a call of book
    std::string_view kind;
    std::string_view path;
  };
  // Each row breaks one rule, so the expected kind does not hang on which check runs first. Rows
  // about other arguments carry a valid room:A1, or the missing room would be a fault too. A1234
  // matches the pattern but has five characters against a maxLength of 4, while a1 is short enough
  // and fails only the pattern. Paths count array items from zero: the second guest lacks a name,
  // hence guests[1].name.
  const Case cases[] = {
      {"size:S", "MissingArgument", "room"},
      {"room:A1\nroom:A2", "RepeatedArgument", "room"},
      {"room:A1\nfloor:2", "UnknownArgument", "floor"},
      {"room:a1", "PatternMismatch", "room"},
      {"room:A1234", "WrongLength", "room"},
      {"room:A1\nsize:XL", "NotInEnum", "size"},
      {"room:A1\nnights:0", "OutOfRange", "nights"},
      {"room:A1\nnights:two", "WrongType", "nights"},
      {R"(room:A1
guests:[{"name":"Ann"},{"age":3}])", "MissingArgument", "guests[1].name"},
      {R"(room:A1
guests:[{"name":"Ann","pet":"cat"}])", "UnknownArgument", "guests[0].pet"},
      {R"(room:A1
guests:[{"name":"Ann"},{"name":"Ann"}])", "NotUnique", "guests"},
      {"room:A1\nnote:x", "NoAlternative", "note"},
  };
  const auto box = toolbox();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto outcomes = box->calls("[CALL]\n[book]\n" + std::string(c.arguments) + "\n");
    ASSERT_TRUE(outcomes);
    ASSERT_EQ(outcomes->size(), 1u);
    // The reply was accepted above; here the single call inside it must be the one refused.
    ASSERT_FALSE(outcomes->front());
    const CallError& error = outcomes->front().error();
    EXPECT_EQ(call_fault_name(error.fault), c.kind) << error.text();
    EXPECT_EQ(error.path, c.path) << error.text();
    EXPECT_EQ(error.function, "book");
  }
}

TEST(Toolbox, GoodCallsAnswerBesideRefusedOnes) {
  const auto box = toolbox();
  const auto outcomes = box->calls("[CALL]\n[book]\nroom:B12\nnights:2\n\n[CALL]\n[nope]\n\n[CALL]\n[ping]\n");
  ASSERT_TRUE(outcomes);
  // Outcomes keep the order of the reply, with the refused call in its place between the good
  // ones. The schema decides how a value is written: nights is an integer and appears as 2 without
  // quotes.
  EXPECT_EQ(call_outcomes_json(*outcomes),
            R"({"calls":[{"function":"book","arguments":{"room":"B12","nights":2}},)"
            R"({"function":"nope","error":{"code":"UnknownFunction","path":"","message":)"
            R"("\"nope\": expected a function of the catalogue (book, ping), found an unknown name"}},)"
            R"({"function":"ping","arguments":{}}]})");
  // A fault of the reply as a whole refuses it.
  const auto doubtful = box->calls("[call]\n[ping]\n");
  ASSERT_FALSE(doubtful);
  EXPECT_EQ(doubtful.error().code, ErrorCode::BadCall);
  // An opening fence that never closes spoils only the call: the reply is still accepted, and the
  // fault sits in the outcome.
  const auto cut = box->calls("```\n[CALL]\n[book]\nroom:A1\n");
  ASSERT_TRUE(cut);
  EXPECT_EQ(call_fault_name(cut->front().error().fault), "CutCall");
}

TEST(Toolbox, StreamCutAnywhereGivesTheWholeReplysCalls) {
  const auto box = toolbox();
  // The two bytes of the u-umlaut lie at offsets 34 and 35, so pieces of 5 bytes, for one, end
  // between them. That room also fails the pattern, so the comparison covers a refused call as
  // well as good ones.
  const std::string reply =
      "Booking now.\n[CALL]\n[book]\nroom:\"Z\xc3\xbcrich\"\nsize:M\n\n[CALL]\n[ping]\n\n[CALL]\n[book]\nroom:C3\n";
  const std::string whole = call_outcomes_json(*box->calls(reply));
  for (std::size_t piece = 1; piece <= reply.size(); ++piece) {
    SCOPED_TRACE(piece);
    const auto stream = box->stream();
    std::vector<CallOutcome> outcomes;
    for (std::size_t at = 0; at < reply.size(); at += piece) {
      auto some = stream->feed(std::string_view(reply).substr(at, piece));
      ASSERT_TRUE(some) << some.error().text();
      for (auto& outcome : *some) outcomes.push_back(std::move(outcome));
    }
    // What feed() still holds at the end comes out here; leaving finish() out could lose the last
    // call.
    auto rest = stream->finish();
    ASSERT_TRUE(rest);
    for (auto& outcome : *rest) outcomes.push_back(std::move(outcome));
    EXPECT_EQ(call_outcomes_json(outcomes), whole);
  }
}

TEST(Toolbox, StreamRefusesBytesThatAreNotUtf8WhereverThePieceEnds) {
  const auto box = toolbox();
  // In the first reply a lead byte is followed by "(", which cannot continue it. The second stops
  // two bytes into a three-byte sequence, so the fault may not show until finish() says that
  // nothing follows.
  for (const std::string_view reply : {std::string_view("[CALL]\n[ping]\n\xc3(\n"), std::string_view("[CALL]\n[ping]\n\xe2\x82")}) {
    const auto whole = box->calls(reply);
    ASSERT_FALSE(whole);
    EXPECT_EQ(whole.error().code, ErrorCode::InvalidUtf8);
    for (std::size_t piece = 1; piece <= reply.size(); ++piece) {
      const auto stream = box->stream();
      std::optional<Error> failed;
      for (std::size_t at = 0; at < reply.size() && !failed; at += piece) {
        if (auto some = stream->feed(reply.substr(at, piece)); !some) failed = some.error();
      }
      if (!failed) {
        if (auto rest = stream->finish(); !rest) failed = rest.error();
      }
      ASSERT_TRUE(failed) << piece;
      EXPECT_EQ(failed->code, ErrorCode::InvalidUtf8);
      // Positions count from the start of the reply, not of the piece, so they must equal those of
      // the uncut reading.
      EXPECT_EQ(failed->offset, whole.error().offset) << piece;
      EXPECT_EQ(failed->line, whole.error().line) << piece;
    }
  }
}

TEST(Toolbox, AnswersAreWrittenFromJsonValues) {
  const auto box = toolbox();
  RowCounters counters;
  const auto first = box->answer("book", R"({"ok":true,"room":{"floor":"2|3"}})", counters);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(*first,
            "[SCHEMA:book_room]\nID:int|floor:any\n[DATA]\n1|\"2\\u007c3\"\n\n"
            "[RESULT]\n[ok:any|room:@book_room.ID]\ntrue|1\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n\n");
  // The answers to one reply go on numbering nested rows.
  const auto second = box->answer("book", R"([{"room":{"floor":1}},null])", counters);
  ASSERT_TRUE(second);
  // The first answer used row 1 of the same counters, so this floor lands in row 2; fresh counters
  // would give two rows the same ID.
  EXPECT_NE(second->find("[DATA]\n2|1\n"), std::string::npos) << *second;
  // Without an output schema the whole value is one cell, member order and literals as given.
  const auto whole = box->answer("ping", R"({"b":1.50,"a":[null,"x"]})", counters);
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, "[RESULT]\n[result:any]\n{\"b\":1.50,\"a\":[null,\"x\"]}\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n\n");

  EXPECT_EQ(box->answer("nope", "1", counters).error().code, ErrorCode::BadCall);
  EXPECT_EQ(box->answer("ping", "{", counters).error().code, ErrorCode::InvalidJson);
  EXPECT_EQ(box->answer("ping", "\"\xff\"", counters).error().code, ErrorCode::InvalidUtf8);
}

TEST(Toolbox, ErrorAnswersStayOnOneLine) {
  // A CR LF pair gives one space, two separate breaks give two, and a break at the end is dropped,
  // which leaves "\n" as empty as "". A message opening with "[" gets a prefix so that its line
  // cannot pass for a header. The NUL row states its length because a plain literal would end at
  // that byte.
  const struct {
    std::string_view message;
    std::string_view line;
  } cases[] = {
      {"boom", "boom"},
      {"one\r\ntwo\nthree\n", "one two three"},
      {"a\n\nb", "a  b"},
      {"[x] went wrong", "Error: [x] went wrong"},
      {"", "error"},
      {"\n", "error"},
      {std::string_view("nul\0here", 8), "nul\xef\xbf\xbdhere"},
      {"stray \xff byte", "stray \xef\xbf\xbd byte"},
      {"sep\xe2\x80\xa8" "arated", "sep arated"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_answer(c.message),
              "[RESULT]\n[]\n[STATUS:str]\nERROR\n[ERROR:str]\n" + std::string(c.line) + "\n\n")
        << c.message;
  }
}

}  // namespace
}  // namespace tarnwick
