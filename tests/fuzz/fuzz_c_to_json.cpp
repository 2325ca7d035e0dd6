// tarnwick_to_json on any bytes: NULL or UTF-8, and a document that the library's own JSON reader
// accepts (the export's nesting bound keeps it within the reader's depth limit) as an object.
#include "fuzz_checks.h"
#include "json_text/json_reader.hpp"
#include "parser/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::c_string_of(data, size);
  const std::optional<std::string> result = fuzz::take_c_result(tarnwick_to_json(input.c_str()));

  if (!tarnwick::is_valid_utf8(input) || !tarnwick::parse_messages(input)) {
    FUZZ_CHECK(!result);
    return 0;
  }
  if (!result) return 0;  // past the output limit
  const auto document = tarnwick::read_json(*result);
  FUZZ_CHECK(document && document->is_object());
  return 0;
}
