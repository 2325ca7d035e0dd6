// Hostile shapes through the C face: deep nesting, huge lines, a million blocks, NUL, broken
// UTF-8, lone CRs, reference and link cycles, exponential fan-out, long chains and numbers at the
// 64-bit limits. Each ends in its exact result or a clean NULL; ctest's timeout catches a hang.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>

#include "json_text/json_reader.hpp"
#include "c_api_result.h"

namespace {

using c_api_test::Entry;

struct Expect {
  enum class Kind { Null, Text, Check } kind;
  std::string text;  // Text: the whole result; Check: what the check asserts
  std::function<bool(std::string_view)> check;
};

Expect null_result() { return {Expect::Kind::Null, {}, {}}; }
Expect exactly(std::string text) { return {Expect::Kind::Text, std::move(text), {}}; }
Expect satisfies(std::string what, std::function<bool(std::string_view)> check) {
  return {Expect::Kind::Check, std::move(what), std::move(check)};
}

struct Hostile {
  const char* name;
  Entry entry;
  std::function<std::string()> input;  // built when the row runs: some inputs are large
  Expect expect;
  // When set, the call must take at most this much CPU time in a release build (scaled up under
  // sanitizers, and by TARNWICK_CPU_SCALE for slower tools such as valgrind).
  double max_cpu_seconds = 0;
};

double cpu_scale() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  double scale = 50;  // the sanitizer build is also unoptimised
#else
  double scale = 1;
#endif
  if (const char* factor = std::getenv("TARNWICK_CPU_SCALE")) scale *= std::atof(factor);
  return scale;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Inputs the fuzzers found, kept with their seeds.
std::string fuzz_input(const char* target, const char* name) {
  const std::string text = read_file(std::string(TARNWICK_FUZZ_CORPUS) + "/" + target + "/" + name);
  EXPECT_FALSE(text.empty()) << "missing " << target << "/" << name;
  return text;
}

void PrintTo(const Hostile& row, std::ostream* out) { *out << row.name; }

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

std::string nest(std::string_view open, std::string_view inner, std::string_view close, std::size_t n) {
  return repeat(open, n) + std::string(inner) + repeat(close, n);
}

std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Deepest nesting of brackets and braces outside strings; cells here hold no brackets.
std::size_t depth_of(std::string_view json) {
  std::size_t depth = 0, deepest = 0;
  for (char c : json) {
    if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
    if (c == ']' || c == '}') --depth;
  }
  return deepest;
}

constexpr std::size_t kMillion = 1000000;
const std::string kHundredMegabytes(100 * kMillion, 'x');

// S0 .. S39, each referencing the next twice: 2^40 nested objects if nothing stops it.
std::string reference_fan_out() {
  std::string text = "[SCHEMA:T]\nID:int|s:@S0.ID\n[DATA]\n1|1\n";
  for (int i = 0; i < 40; ++i) {
    const std::string self = std::to_string(i);
    const std::string next = std::to_string(i + 1);
    for (std::string_view piece : {std::string_view("[SCHEMA:S"), std::string_view(self),
                                   std::string_view("]\nID:int|a:@S"), std::string_view(next),
                                   std::string_view(".ID|b:@S"), std::string_view(next),
                                   std::string_view(".ID\n[DATA]\n1|1|1\n")}) {
      text += piece;  // appended piece by piece: g++ 12 warns falsely about "literal" + string
    }
  }
  return text + "[SCHEMA:S40]\nID:int\n[DATA]\n1\n";
}

// L0 is top-level; every record of L1 .. L40 links to record 1 of the level above, two per level.
std::string link_fan_out() {
  std::string text = "[SCHEMA:L0]\nID:int\n[DATA]\n1\n";
  for (int i = 1; i <= 40; ++i) {
    text += "[SCHEMA:L" + std::to_string(i) + "]\nID:int|@L" + std::to_string(i - 1) + ".ID:int\n[DATA]\n1|1\n1|1\n";
  }
  return text;
}

// Record i of C references record i + 1.
std::string reference_chain(std::size_t records) {
  std::string text = "[SCHEMA:T]\nID:int|c:@C.ID\n[DATA]\n1|1\n[SCHEMA:C]\nID:int|next:@C.ID\n[DATA]\n";
  for (std::size_t i = 1; i <= records; ++i) text += std::to_string(i) + '|' + std::to_string(i + 1) + '\n';
  return text;
}

// Record i of C is the child of record i - 1, reached from a result row.
std::string link_chain(std::size_t records) {
  std::string text = "[SCHEMA:C]\nID:int|@C.ID:int\n[DATA]\n";
  for (std::size_t i = 1; i <= records; ++i) text += std::to_string(i) + '|' + std::to_string(i - 1) + '\n';
  return text + "[RESULT]\n[c:@C.ID]\n1\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n";
}

// Plain members holding text, and beside them arrays of one object each: every array's table
// repeats all the plain members in a parent record of its own.
std::string members_beside_arrays(std::size_t members, std::size_t arrays, const std::string& text) {
  std::string json = "{";
  for (std::size_t i = 0; i < members; ++i) {
    json += "\"m" + std::to_string(i) + "\":\"";
    json += text;
    json += "\",";
  }
  for (std::size_t i = 0; i < arrays; ++i) json += "\"a" + std::to_string(i) + "\":[{\"x\":1}],";
  json.back() = '}';
  return json;
}

const std::string kEmptyData = R"({"Data":{"schema_label":null,"records":[]}})";
const std::string kEmptyFunctions = R"({"Functions":{"functions":[]}})";

// The value form of a million messages of one kind.
std::string million_of(const std::string& message) {
  std::string out = "[";
  out += repeat(message + ",", kMillion);
  out.back() = ']';
  return out;
}

const Hostile kRows[] = {
    // MARK: nesting a million levels deep
    {"parse_line_of_nested_brackets", tarnwick_parse, [] { return nest("[", "", "]", kMillion); }, exactly("[]")},
    {"parse_call_named_in_nested_brackets", tarnwick_parse,
     [] { return "[CALL]\n" + nest("[", "f", "]", kMillion) + "\n"; },
     exactly(R"([{"Call":{"function_name":"f","arguments":[]}}])")},
    {"to_json_line_of_nested_brackets", tarnwick_to_json, [] { return nest("[", "", "]", kMillion); }, exactly("{}")},
    {"serialize_nested_arrays", tarnwick_serialize, [] { return nest("[", "", "]", kMillion); }, null_result()},
    {"serialize_nested_objects", tarnwick_serialize, [] { return nest(R"({"Call":)", "null", "}", kMillion); },
     null_result()},
    // A member nobody reads is skipped at any depth.
    {"serialize_nested_skipped_member", tarnwick_serialize,
     [] { return R"({"Call":{"function_name":"f","arguments":[],"note":)" + nest("[", "", "]", kMillion) + "}}"; },
     exactly("[CALL]\n[f]\n")},
    {"serialize_unclosed_skipped_member", tarnwick_serialize,
     [] { return R"({"Call":{"function_name":"f","arguments":[],"note":)" + repeat(R"({"a":[)", kMillion); },
     null_result()},
    {"from_json_nested_arrays", tarnwick_from_json, [] { return nest("[", "", "]", kMillion); }, null_result()},
    {"from_json_nested_objects", tarnwick_from_json, [] { return nest(R"({"a":)", "1", "}", kMillion); },
     null_result()},

    // MARK: a single line of 100 MB
    {"parse_100_mb_stray_line", tarnwick_parse, [] { return kHundredMegabytes; }, exactly("[]")},
    {"parse_100_mb_argument", tarnwick_parse, [] { return "[CALL]\n[f]\nk:" + kHundredMegabytes; },
     exactly(R"([{"Call":{"function_name":"f","arguments":[["k",")" + kHundredMegabytes + R"("]]}}])")},
    {"serialize_100_mb_argument", tarnwick_serialize,
     [] { return R"({"Call":{"function_name":"f","arguments":[["k",")" + kHundredMegabytes + R"("]]}})"; },
     exactly("[CALL]\n[f]\nk:" + kHundredMegabytes + "\n")},
    {"to_json_100_mb_cell", tarnwick_to_json, [] { return "[SCHEMA:T]\na:str\n[DATA]\n" + kHundredMegabytes; },
     exactly(R"({"T":[{"a":")" + kHundredMegabytes + R"("}]})")},
    {"from_json_100_mb_string", tarnwick_from_json,
     [] { return R"({"call":{"function":"f","arguments":{"k":")" + kHundredMegabytes + R"("}}})"; },
     exactly("[CALL]\n[f]\nk:" + kHundredMegabytes + "\n\n")},

    // MARK: a million blocks
    {"parse_million_empty_data_blocks", tarnwick_parse, [] { return repeat("[DATA]\n", kMillion); },
     exactly(million_of(kEmptyData))},
    {"parse_million_empty_functions_blocks", tarnwick_parse, [] { return repeat("[FUNCTIONS]\n", kMillion); },
     exactly(million_of(kEmptyFunctions))},
    {"to_json_million_empty_data_blocks", tarnwick_to_json,
     [] { return "[SCHEMA:T]\na:int\n" + repeat("[DATA]\n", kMillion); }, exactly(R"({"T":[]})")},

    // MARK: NUL, which no C string can carry
    {"serialize_nul_in_record", tarnwick_serialize,
     [] { return std::string(R"({"Data":{"schema_label":null,"records":[["a\u0000b"]]}})"); }, null_result()},
    {"serialize_nul_in_error_message", tarnwick_serialize,
     [] {
       return std::string(R"({"Result":{"output_schema":[],"records":[],"status":"Error","error_message":"\u0000"}})");
     },
     null_result()},
    {"serialize_nul_in_schema_label", tarnwick_serialize,
     [] { return std::string(R"({"Schema":{"id":0,"label":"\u0000","fields":[]}})"); }, null_result()},
    {"from_json_nul_in_argument", tarnwick_from_json,
     [] { return std::string(R"({"call":{"function":"f","arguments":{"k":"a\u0000b"}}})"); }, null_result()},
    {"from_json_nul_in_table_key", tarnwick_from_json,
     [] { return std::string(R"({"items":[{"a\u0000":1}]})"); }, null_result()},
    // Only a NUL that reaches the output matters.
    {"from_json_nul_in_ignored_member", tarnwick_from_json,
     [] { return std::string(R"({"call":{"function":"f"},"other":"\u0000"})"); }, exactly("[CALL]\n[f]\n\n")},

    // MARK: surrogates
    {"from_json_lone_high_surrogate", tarnwick_from_json, [] { return std::string(R"("\ud800")"); },
     null_result()},
    {"from_json_lone_low_surrogate", tarnwick_from_json,
     [] { return std::string(R"({"call":{"function":"\udc00"}})"); }, null_result()},
    {"from_json_surrogates_reversed", tarnwick_from_json,
     [] { return std::string(R"({"call":{"function":"\udc00\ud800"}})"); }, null_result()},
    {"from_json_high_surrogate_then_letter", tarnwick_from_json,
     [] { return std::string(R"({"call":{"function":"\ud800\u0041"}})"); }, null_result()},
    {"from_json_surrogate_pair", tarnwick_from_json,
     [] { return std::string(R"({"call":{"function":"\ud83d\ude00"}})"); }, exactly("[CALL]\n[\xf0\x9f\x98\x80]\n\n")},
    {"serialize_lone_surrogate_in_text", tarnwick_serialize,
     [] { return std::string(R"({"Call":{"function_name":"\ud800","arguments":[]}})"); }, null_result()},
    {"serialize_lone_surrogate_in_skipped_member", tarnwick_serialize,
     [] { return std::string(R"({"Call":{"function_name":"f","arguments":[],"x":"\ud800"}})"); },
     exactly("[CALL]\n[f]\n")},
    {"parse_surrogate_bytes", tarnwick_parse, [] { return std::string("[CALL]\n[\xed\xa0\x80]\n"); }, null_result()},
    {"to_json_surrogate_bytes", tarnwick_to_json, [] { return std::string("[SCHEMA:\xed\xbf\xbf]\na:int\n"); },
     null_result()},
    {"serialize_surrogate_bytes", tarnwick_serialize,
     [] { return std::string("{\"Call\":{\"function_name\":\"\xed\xa0\x80\",\"arguments\":[]}}"); }, null_result()},
    {"from_json_surrogate_bytes", tarnwick_from_json, [] { return std::string("\"\xed\xa0\x80\""); },
     null_result()},

    // MARK: overlong and other malformed UTF-8
    {"parse_overlong_slash", tarnwick_parse, [] { return std::string("[CALL]\n[\xc0\xaf]\n"); }, null_result()},
    {"to_json_overlong_three_bytes", tarnwick_to_json, [] { return std::string("[CALL]\n[\xe0\x80\xaf]\n"); },
     null_result()},
    {"serialize_overlong_four_bytes", tarnwick_serialize,
     [] { return std::string("{\"Call\":{\"function_name\":\"\xf0\x80\x80\xaf\",\"arguments\":[]}}"); },
     null_result()},
    {"from_json_overlong_nul", tarnwick_from_json, [] { return std::string("\"\xc0\x80\""); }, null_result()},
    {"parse_above_unicode", tarnwick_parse, [] { return std::string("[CALL]\n[\xf4\x90\x80\x80]\n"); },
     null_result()},
    {"parse_truncated_sequence", tarnwick_parse, [] { return std::string("[CALL]\n[f]\nk:\xe2\x82"); },
     null_result()},
    // A space before a 2-byte character at the end of a value stays before it (fuzz_c_parse).
    {"parse_space_before_two_byte_tail", tarnwick_parse, [] { return std::string("[DATA]\ng|x\v\xda\x9e\n"); },
     exactly("[{\"Data\":{\"schema_label\":null,\"records\":[[\"g\",\"x\\u000b\xda\x9e\"]]}}]")},

    // MARK: CR without LF
    {"parse_cr_only_breaks", tarnwick_parse, [] { return std::string("[CALL]\r[f]\rk:v\r"); }, exactly("[]")},
    {"parse_cr_inside_value", tarnwick_parse, [] { return std::string("[CALL]\n[f]\nk:a\rb\n"); },
     exactly(R"([{"Call":{"function_name":"f","arguments":[["k","a\rb"]]}}])")},
    {"serialize_folds_cr", tarnwick_serialize,
     [] { return std::string(R"({"Call":{"function_name":"f","arguments":[["k","a\rb\r"]]}})"); },
     exactly("[CALL]\n[f]\nk:a b \n")},
    {"from_json_folds_cr_before_header", tarnwick_from_json,
     [] { return std::string(R"({"call":{"function":"f","arguments":{"k":"a\r[CALL]"}}})"); },
     exactly("[CALL]\n[f]\nk:a [CALL]\n\n")},
    {"to_json_cr_inside_cell", tarnwick_to_json, [] { return std::string("[SCHEMA:T]\r\na:str\r\n[DATA]\r\nx\ry\r\n"); },
     exactly(R"({"T":[{"a":"x\ry"}]})")},

    // MARK: cycles: the record already being built is written as its cell, or left out
    {"to_json_self_reference", tarnwick_to_json,
     [] { return std::string("[SCHEMA:A]\nID:int|next:@A.ID\n[DATA]\n1|1\n[SCHEMA:T]\nID:int|a:@A.ID\n[DATA]\n7|1\n"); },
     exactly(R"({"T":[{"ID":7,"a":{"ID":1,"next":"1"}}]})")},
    {"to_json_two_schema_reference_cycle", tarnwick_to_json,
     [] {
       return std::string(
           "[SCHEMA:A]\nID:int|b:@B.ID\n[DATA]\n1|2\n[SCHEMA:B]\nID:int|a:@A.ID\n[DATA]\n2|1\n"
           "[SCHEMA:T]\nID:int|a:@A.ID\n[DATA]\n7|1\n");
     },
     exactly(R"({"T":[{"ID":7,"a":{"ID":1,"b":{"ID":2,"a":"1"}}}]})")},
    {"to_json_link_cycle", tarnwick_to_json,
     [] {
       return std::string(
           "[SCHEMA:A]\nID:int|@B.ID:int\n[DATA]\n1|1\n[SCHEMA:B]\nID:int|@A.ID:int\n[DATA]\n1|1\n"
           "[RESULT]\n[x:@A.ID]\n1\n[STATUS:str]\nSUCCESS\n[ERROR:str]\n");
     },
     exactly(R"({"result":{"data":[{"x":{"@B.ID":"1","B":[{"@A.ID":"1","ID":1}],"ID":1}}],"error":null,)"
             R"("status":"SUCCESS"}})")},
    {"to_json_self_link", tarnwick_to_json,
     [] { return std::string("[SCHEMA:C]\nID:int|@C.ID:int\n[DATA]\n1|1\n[RESULT]\n[@C.ID:int]\n1\n[STATUS:str]\nERROR\n[ERROR:str]\n"); },
     exactly(R"({"result":{"data":[{"C":{"@C.ID":"1","ID":1}}],"error":null,"status":"ERROR"}})")},

    // MARK: exponential fan-out stops at the output limit (64 MiB here), within seconds
    {"to_json_reference_fan_out", tarnwick_to_json, reference_fan_out, null_result(), 2},
    {"to_json_link_fan_out", tarnwick_to_json, link_fan_out, null_result(), 2},
    // One record with a 1 MB text referenced by 10^5 rows: 1.4 MB of notation, 100 GB of JSON.
    {"to_json_long_text_referenced_by_many_rows", tarnwick_to_json,
     [] {
       return "[SCHEMA:P]\nID:int|text:str\n[DATA]\n1|" + kHundredMegabytes.substr(0, kMillion) +
              "\n[SCHEMA:R]\np:@P.ID\n[DATA]\n" + repeat("1\n", 100000);
     },
     null_result(), 0.5},
    // Sub-kilobyte inputs whose records link and refer to each other on many paths: the first
    // would write far more than 64 MiB and stops there (about 0.5 s of CPU in a release build),
    // the second writes 11.5 MB, within the limit.
    {"fuzz_c_to_json_timeout_208d6bfb", tarnwick_to_json,
     [] { return fuzz_input("fuzz_c_to_json", "timeout_208d6bfb.twk"); }, null_result(), 2},
    {"fuzz_c_to_json_slow_unit_3daadd7d", tarnwick_to_json,
     [] { return fuzz_input("fuzz_c_to_json", "slow_unit_3daadd7d.twk"); },
     satisfies("a document of 11.5 MB that reads back",
               [](std::string_view json) { return json.size() == 11548642 && tarnwick::read_json(json).has_value(); }),
     0.5},

    // Without a limit on the import, 75 KB of JSON here took 52 s and 2.8 GB to write 128 MB of
    // notation (now about 0.02 s to fail at 64 MiB); and one long text beside many arrays is copied into every
    // parent record.
    {"from_json_members_beside_arrays", tarnwick_from_json, [] { return members_beside_arrays(3000, 3000, "v"); },
     null_result(), 0.5},
    {"from_json_long_text_beside_arrays", tarnwick_from_json,
     [] { return members_beside_arrays(1, 3000, std::string(kMillion, 'x')); },
     null_result(), 0.5},

    // MARK: long chains stop at the nesting bound
    {"to_json_reference_chain_200000", tarnwick_to_json, [] { return reference_chain(200000); },
     satisfies("T's record and 59 records of C nested, the 60th written as its cell",
               [](std::string_view json) {
                 return json.starts_with(R"({"T":[{"ID":1,"c":{"ID":1,"next":{"ID":2,"next":)") &&
                        count(json, "\"ID\":") == 60 && json.find(R"({"ID":59,"next":"60"})") != std::string_view::npos &&
                        tarnwick::read_json(json).has_value();
               })},
    {"to_json_link_chain_200000", tarnwick_to_json, [] { return link_chain(200000); },
     satisfies("60 records of C nested as children, within the JSON reader's depth limit",
               [](std::string_view json) {
                 return json.starts_with(R"({"result":{"data":[{"c":{"@C.ID":"0","C":[{"@C.ID":"1","C":[)") &&
                        count(json, "\"ID\":") == 60 && depth_of(json) <= tarnwick::kMaxJsonDepth &&
                        tarnwick::read_json(json).has_value();
               })},

    // MARK: numbers at and beyond the 64-bit limits
    {"from_json_numbers_at_limits", tarnwick_from_json,
     [] {
       return std::string(
           R"({"call":{"function":"f","arguments":{"a":9223372036854775807,"b":9223372036854775808,)"
           R"("c":18446744073709551616,"d":-9223372036854775809,"e":1e400,"f":-0,"g":-9223372036854775808,)"
           R"("h":18446744073709551615,"i":1e-400,"j":-1e400}}})");
     },
     exactly("[CALL]\n[f]\na:9223372036854775807\nb:9223372036854775808\nc:1.8446744073709552e19\n"
             "d:-9.223372036854776e18\ne:null\nf:-0.0\ng:-9223372036854775808\nh:18446744073709551615\ni:0.0\n"
             "j:null\n\n")},
    {"from_json_numbers_in_table", tarnwick_from_json,
     [] { return std::string(R"({"rows":[{"a":9223372036854775808,"b":-0,"c":1e400,"d":-9223372036854775809}]})"); },
     exactly("[SCHEMA:rows]\nID:int|a:int|b:float|c:str|d:float\n\n[DATA]\n1|9223372036854775808|-0.0|null|"
             "-9.223372036854776e18\n\n")},
    {"to_json_int_cells_at_limits", tarnwick_to_json,
     [] {
       return std::string(
           "[SCHEMA:N]\nname:str|v:int\n[DATA]\nmax|9223372036854775807\nover|9223372036854775808\n"
           "umax|18446744073709551616\nmin|-9223372036854775808\nunder|-9223372036854775809\nneg0|-0\n");
     },
     exactly(R"({"N":[{"name":"max","v":9223372036854775807},{"name":"over","v":"9223372036854775808"},)"
             R"({"name":"umax","v":"18446744073709551616"},{"name":"min","v":-9223372036854775808},)"
             R"({"name":"under","v":"-9223372036854775809"},{"name":"neg0","v":0}]})")},
    {"to_json_float_cells_at_limits", tarnwick_to_json,
     [] {
       return std::string(
           "[SCHEMA:F]\nname:str|v:float\n[DATA]\nhuge|1e400\nneg0|-0\nbig|18446744073709551616\n"
           "max|9223372036854775807\ntiny|1e-400\nnegtiny|-1e-400\n");
     },
     exactly(R"({"F":[{"name":"huge","v":null},{"name":"neg0","v":-0.0},{"name":"big","v":1.8446744073709552e19},)"
             R"({"name":"max","v":9.223372036854776e18},{"name":"tiny","v":0.0},{"name":"negtiny","v":-0.0}]})")},
};

class CApiHostile : public ::testing::TestWithParam<Hostile> {};

TEST_P(CApiHostile, EndsInTheRightResultOrNull) {
  const Hostile& row = GetParam();
  char* result = nullptr;
  {
    const std::string input = row.input();
    const std::clock_t start = std::clock();
    result = row.entry(input.c_str());
    const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    if (row.max_cpu_seconds > 0) {
      EXPECT_LE(seconds, row.max_cpu_seconds * cpu_scale());
    }
  }
  const std::string_view text = result != nullptr ? std::string_view(result) : std::string_view();
  switch (row.expect.kind) {
    case Expect::Kind::Null:
      EXPECT_EQ(result, nullptr) << text.substr(0, 200);
      break;
    case Expect::Kind::Text:
      ASSERT_NE(result, nullptr);
      if (text.size() < 1000) {
        EXPECT_EQ(text, row.expect.text);
      } else {  // keep a failure readable
        EXPECT_TRUE(text == row.expect.text) << "sizes " << text.size() << " and " << row.expect.text.size();
      }
      break;
    case Expect::Kind::Check:
      ASSERT_NE(result, nullptr);
      EXPECT_TRUE(row.expect.check(text)) << row.expect.text << "\n" << text.substr(0, 300);
      break;
  }
  tarnwick_free_string(result);
}

INSTANTIATE_TEST_SUITE_P(Table, CApiHostile, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
