// tarnwick_from_json on any bytes: NULL or UTF-8, NULL for text the JSON reader rejects, blocks
// each followed by an empty line, and text that tarnwick_parse can be given in turn.
#include "fuzz_checks.h"
#include "json_text/json_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::c_string_of(data, size);
  const std::optional<std::string> result = fuzz::take_c_result(tarnwick_from_json(input.c_str()));

  if (!tarnwick::is_valid_utf8(input) || !tarnwick::read_json(input)) {
    FUZZ_CHECK(!result);
    return 0;
  }
  if (!result) return 0;  // a message the writer refuses, or a NUL in a text
  FUZZ_CHECK(result->empty() || result->ends_with("\n\n"));
  fuzz::take_c_result(tarnwick_parse(result->c_str()));
  return 0;
}
