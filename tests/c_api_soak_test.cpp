// Soak: 10^5 calls of each C function, successes and failures alternating, with every result
// checked and freed; the resident set size must stay flat once the allocator has warmed up.
// TARNWICK_SOAK_CALLS changes the count (scripts/valgrind.sh runs fewer calls under memcheck).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "c_api_result.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define TARNWICK_UNDER_VALGRIND() (RUNNING_ON_VALGRIND != 0)
#else
#define TARNWICK_UNDER_VALGRIND() false
#endif

namespace {

using c_api_test::Entry;

struct Call {
  const char* name;
  Entry entry;
  const char* input;
  const char* expected;  // nullptr: NULL
};

// For each function a success and a failure, taken in turn.
const Call kCalls[] = {
    {"parse", tarnwick_parse,
     "[SCHEMA:User]\nID:int|name:str\n[DATA]\n1|Ann\n[CALL]\n[get_user]\nuser_id:1\n",
     R"([{"Schema":{"id":0,"label":"User","fields":[{"name":"ID","field_type":"Int"},)"
     R"({"name":"name","field_type":"Str"}]}},{"Data":{"schema_label":"User","records":[["1","Ann"]]}},)"
     R"({"Call":{"function_name":"get_user","arguments":[["user_id","1"]]}}])"},
    {"parse_fails", tarnwick_parse, "[SCHEMA:User]\nID:int|name:str\n[DATA]\n1|Ann|extra\n", nullptr},
    {"serialize", tarnwick_serialize,
     R"({"Result":{"output_schema":[["n","Int",false]],"records":[["1"],["2"]],"status":"Success","error_message":null}})",
     "[RESULT]\n[n:int]\n1\n2\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n"},
    {"serialize_fails", tarnwick_serialize, R"({"Call":{"function_name":"f\u0000","arguments":[]}})", nullptr},
    {"to_json", tarnwick_to_json, "[SCHEMA:User]\nID:int|name:str\n[DATA]\n1|Ann\n2|Bob\n",
     R"({"User":[{"ID":1,"name":"Ann"},{"ID":2,"name":"Bob"}]})"},
    {"to_json_fails", tarnwick_to_json, "[RESULT]\n[n:int]\n1\n", nullptr},
    {"from_json", tarnwick_from_json, R"({"staff":[{"age":31,"name":"Ann"}],"company":"Acme"})",
     "[SCHEMA:staff_parent]\nID:int|company:str\n\n[DATA]\n1|Acme\n\n"
     "[SCHEMA:staff]\nID:int|@staff_parent.ID:int|age:int|name:str\n\n[DATA]\n1|1|31|Ann\n\n"},
    {"from_json_fails", tarnwick_from_json, R"({"staff":[{"age":31,"name":"Ann"}],})", nullptr},
    {"check_calls", c_api_test::check_calls_of_get_user,
     "Here:\n```\n[SCHEMA:User]\nID:int|name:str\n[DATA]\n1|Ann\n[CALL]\n[get_user]\nuser_id:1\nwho:1\n```\n",
     R"({"calls":[{"function":"get_user","arguments":{"user_id":1,"who":{"ID":1,"name":"Ann"}}}]})"},
    {"check_calls_fails", c_api_test::check_calls_of_get_user, "[CALL]\n[get_user]\n\xff\n", nullptr},
};

long calls_per_function() {
  const char* text = std::getenv("TARNWICK_SOAK_CALLS");
  return text != nullptr ? std::atol(text) : 100000;
}

// Resident set size in bytes, from the second field of /proc/self/statm (pages).
long resident_bytes() {
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return -1;
  long size = 0, resident = 0;
  const int read = std::fscanf(file, "%ld %ld", &size, &resident);
  std::fclose(file);
  return read == 2 ? resident * 4096 : -1;
}

// Runs `calls` calls of each function, half successes and half failures; counts wrong results.
long run_calls(long calls) {
  long wrong = 0;
  for (long i = 0; i < calls; ++i) {
    for (std::size_t pair = 0; pair < std::size(kCalls); pair += 2) {
      const Call& call = kCalls[pair + static_cast<std::size_t>(i % 2)];
      char* result = call.entry(call.input);
      if (!c_api_test::result_is(result, call.expected)) ++wrong;
      tarnwick_free_string(result);
    }
  }
  return wrong;
}

TEST(CApiSoak, EveryCallRightAndResidentSetFlat) {
  for (const Call& call : kCalls) {  // each expectation, named, before the loop hides which failed
    SCOPED_TRACE(call.name);
    char* result = call.entry(call.input);
    EXPECT_EQ(result == nullptr, call.expected == nullptr);
    if (result != nullptr && call.expected != nullptr) {
      EXPECT_STREQ(result, call.expected);
    }
    tarnwick_free_string(result);
  }

  const long calls = calls_per_function();
  const long warm_up = calls / 10;
  EXPECT_EQ(run_calls(warm_up), 0);
  const long before = resident_bytes();
  EXPECT_EQ(run_calls(calls - warm_up), 0);
  const long after = resident_bytes();
  ASSERT_GT(before, 0);
  std::printf("resident set: %ld KiB after warm-up, %ld KiB after %ld calls of each function\n", before / 1024,
              after / 1024, calls);

#if defined(__SANITIZE_ADDRESS__)
  // ASan keeps freed blocks in quarantine, so its resident set grows by design; LSan checks leaks.
  const bool measurable = false;
#else
  const bool measurable = !TARNWICK_UNDER_VALGRIND();  // memcheck holds freed blocks back as well
#endif
  if (measurable) {
    // Leaking every result (4.5 * 10^4 per function, each over 60 bytes) would add over 10 MB.
    EXPECT_LE(after - before, 1L << 20) << "resident set grew from " << before << " to " << after << " bytes";
  }
}

}  // namespace
