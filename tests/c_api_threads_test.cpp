// The C functions called from 8 threads at once, each thread starting on a different input:
// every result must equal the one expected, and results released on another thread must free
// cleanly. Run under ThreadSanitizer by scripts/tsan.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "c_api_result.h"

namespace {

using c_api_test::Entry;

// Calls the C functions from eight threads and compares every result with text known beforehand.
// The first two tests share one table of rows: a single-threaded pass shows that the expectations
// hold, then the threads walk the same rows, each from its own start. The last test shares one
// toolbox and takes its expected text from a run made before the threads start. Threads report
// through atomic counters, and the main thread joins them before it reads those counters or frees
// what they used.
struct Row {
  const char* name;
  Entry entry;
  // Owns its text because one row is built by joining strings. The functions take it through
  // c_str(), so an input must not contain a NUL.
  std::string input;
  const char* expected;  // nullptr: the call must return NULL
};

// Successes and failures are mixed, so error paths run at the same time as normal ones. The table
// is constant and threads only read it, so it needs no lock.
const Row kRows[] = {
    {"parse_call", tarnwick_parse, "[CALL]\n[get_user]\nuser_id:1\n",
     R"([{"Call":{"function_name":"get_user","arguments":[["user_id","1"]]}}])"},
    {"parse_schema_mismatch", tarnwick_parse, "[SCHEMA:T]\na:int|b:int\n[DATA]\n1\n", nullptr},
    {"serialize_schema", tarnwick_serialize, R"({"Schema":{"id":3,"label":"User","fields":[["ID","Int"]]}})",
     "[SCHEMA:User]\nID:int\n"},
    {"serialize_refused", tarnwick_serialize, R"({"Call":{"function_name":"f","arguments":[["a:b","c"]]}})", nullptr},
    {"to_json_nested", tarnwick_to_json,
     "[SCHEMA:User]\nID:int|tier:@Tier.code\n[DATA]\n1|g\n[SCHEMA:Tier]\ncode:str|d:float\n[DATA]\ng|0.5\n",
     R"({"User":[{"ID":1,"tier":{"code":"g","d":0.5}}]})"},
    {"to_json_bad_utf8", tarnwick_to_json, "[CALL]\n[\xc0\xaf]\n", nullptr},
    {"from_json_call", tarnwick_from_json, R"({"call":{"function":"f","arguments":{"b":2.5,"a":"x"}}})",
     "[CALL]\n[f]\na:x\nb:2.5\n\n"},
    {"from_json_too_deep", tarnwick_from_json, std::string(128, '[') + std::string(128, ']'), nullptr},
    {"check_calls_row", c_api_test::check_calls_of_get_user,
     "[SCHEMA:User]\nID:int|name:str\n[DATA]\n1|Ann\n[CALL]\n[get_user]\nuser_id:1\nwho:1\n",
     R"({"calls":[{"function":"get_user","arguments":{"user_id":1,"who":{"ID":1,"name":"Ann"}}}]})"},
    {"check_calls_error", c_api_test::check_calls_of_get_user, "[CALL]\n[get_user]\n",
     R"({"error":"get_user: argument user_id: expected an integer (optional sign and digits, within 64 bits) )"
     R"((required), found none"})"},
    {"from_json_generic", tarnwick_from_json, R"({"owner":"Ann","items":[{"n":1},{"n":2}]})",
     "[SCHEMA:items_parent]\nID:int|owner:str\n\n[DATA]\n1|Ann\n\n"
     "[SCHEMA:items]\nID:int|@items_parent.ID:int|n:int\n\n[DATA]\n1|1|1\n2|1|2\n\n"},
};

constexpr std::size_t kRowCount = std::size(kRows);
// Kept below the number of rows, 11 at present, so that no two threads start on the same one.
constexpr int kThreads = 8;
constexpr int kRounds = 1000;

// Tells a wrong expectation from a threading fault: a row that fails here is wrong without any
// concurrency.
TEST(CApiThreads, ExpectedResultsSingleThreaded) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    char* result = row.entry(row.input.c_str());
    EXPECT_TRUE(c_api_test::result_is(result, row.expected)) << (result ? result : "NULL");
    tarnwick_free_string(result);
  }
}

TEST(CApiThreads, EightThreadsAtOnceOnDifferentInputs) {
  // Counts the threads that have arrived; each one spins until all eight have, so that their calls
  // overlap.
  std::atomic<int> ready{0};
  std::atomic<int> mismatches{0};
  // Each thread hands its last result of every row to the main thread, which frees it.
  std::vector<std::vector<char*>> handed_over(kThreads, std::vector<char*>(kRowCount, nullptr));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it. The rest is captured by
    // reference, so the threads must be joined before these locals go away.
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();  // start together
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t k = 0; k < kRowCount; ++k) {
          // Wraps round the table: thread 7 at k = 5 takes row 12 % 11 = 1. Every thread still
          // visits each row once per round.
          const std::size_t i = (static_cast<std::size_t>(t) + k) % kRowCount;  // a different input per thread
          char* result = kRows[i].entry(kRows[i].input.c_str());
          if (!c_api_test::result_is(result, kRows[i].expected)) mismatches.fetch_add(1);
          if (round + 1 == kRounds) {
            // No lock is needed: each thread writes only to its own inner vector, and both levels
            // got their full size before the threads began.
            handed_over[t][i] = result;
          } else {
            tarnwick_free_string(result);
          }
        }
      }
    });
  }
  // Joining also makes the threads' writes to handed_over visible to the main thread.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  for (std::size_t i = 0; i < kRowCount; ++i) {
    for (int t = 0; t < kThreads; ++t) {
      SCOPED_TRACE(kRows[i].name);
      // Compares again after the threads have gone, which shows that a result does not depend on
      // the thread that made it and was not overwritten by later calls.
      EXPECT_TRUE(c_api_test::result_is(handed_over[t][i], kRows[i].expected));
      tarnwick_free_string(handed_over[t][i]);
    }
  }
}

// One toolbox shared by 8 threads, each reading replies whole and in pieces and writing answers:
// what a thread gets must equal what one thread alone gets.
TEST(CApiThreads, OneToolboxSharedByEightThreads) {
  const std::string definitions =
      R"({"name":"get_weather","inputSchema":{"type":"object","properties":{"city":{"type":"string","pattern":"^[A-Z]"},)"
      R"("unit":{"enum":["C","F"]},"days":{"type":"integer","minimum":1}},"required":["city"]},)"
      R"("outputSchema":{"type":"object","properties":{"temp":{"type":"number"},"at":{"type":"object","properties":{"city":{}}}}}})";
  tarnwick_error err{};
  tarnwick_toolbox* box = tarnwick_toolbox_new(definitions.data(), definitions.size(), &err);
  // Stops the test here if there is no toolbox, before a thread or a stream could use it.
  ASSERT_NE(box, nullptr) << err.message;
  // The first reply satisfies the definition. The second has a city that fails the pattern, then a
  // call without its required city and with a unit outside the enum. The third has days below the
  // minimum of 1.
  const std::string replies[] = {
      "[CALL]\n[get_weather]\ncity:Oslo\nunit:C\ndays:3\n",
      "Sure.\n```\n[CALL]\n[get_weather]\ncity:oslo\n\n[CALL]\n[get_weather]\nunit:K\n```\n",
      "[CALL]\n[get_weather]\ncity:\"Zürich\"\ndays:0\n",
  };
  const std::string value = R"([{"temp":21.5,"at":{"city":"Oslo"}},{"temp":-3}])";
  // Everything a thread does with the toolbox, as one text.
  auto run = [&](std::size_t piece) {
    std::string out;
    auto take = [&](char* s) {
      // A NULL is recorded as a word, so a call that fails in one run and succeeds in another
      // makes the texts differ.
      out += s != nullptr ? s : "NULL";
      out += '\n';
      tarnwick_free_string(s);
    };
    for (const std::string& reply : replies) {
      take(tarnwick_toolbox_calls(box, reply.data(), reply.size(), nullptr));
      // The stream belongs to this run alone and serves one reply; only the toolbox behind it is
      // shared.
      tarnwick_call_stream* stream = tarnwick_toolbox_stream(box);
      for (std::size_t at = 0; at < reply.size(); at += piece) {
        // The last piece may be short: the second reply has 74 bytes, so with pieces of 3 the one
        // at 72 has 2.
        take(tarnwick_call_stream_feed(stream, reply.data() + at, std::min(piece, reply.size() - at), nullptr));
      }
      take(tarnwick_call_stream_finish(stream, nullptr));
      tarnwick_call_stream_free(stream);
    }
    take(tarnwick_toolbox_answer(box, "get_weather", value.data(), value.size(), nullptr));
    take(tarnwick_toolbox_grammar(box, "gbnf", 1, nullptr));
    return out;
  };
  // Made before the threads exist and only read by them afterwards. They use the same piece size,
  // so the texts can be compared whole.
  const std::string alone = run(3);
  // Guards the comparison itself: if every call returned NULL, the runs would still agree with one
  // another. The lower-case city in the second reply must show up as this error.
  EXPECT_NE(alone.find(R"("code":"PatternMismatch","path":"city")"), std::string::npos) << alone;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 50; ++round) {
        if (run(3) != alone) mismatches.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  // Comes after the joins, since the threads use the toolbox up to their last round.
  tarnwick_toolbox_free(box);
}

}  // namespace
