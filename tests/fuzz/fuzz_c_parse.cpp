// tarnwick_parse on any bytes: NULL or UTF-8, the core's value-form text exactly, and JSON that
// reads back as an array with one element per message.
#include "fuzz_checks.h"
#include "json_text/json_reader.hpp"
#include "parser/reader.hpp"
#include "parser/value_form.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::c_string_of(data, size);
  const std::optional<std::string> result = fuzz::take_c_result(tarnwick_parse(input.c_str()));

  if (!tarnwick::is_valid_utf8(input)) {
    FUZZ_CHECK(!result);
    return 0;
  }
  const auto messages = tarnwick::parse_messages(input);
  std::optional<std::string> core_text;
  if (messages) core_text = tarnwick::messages_to_json_text(messages.value());
  fuzz::check_c_result_matches(result, core_text);
  if (!result) return 0;

  const auto json = tarnwick::read_json(*result);
  FUZZ_CHECK(json && json->as_array() != nullptr);
  FUZZ_CHECK(json->as_array()->size() == messages.value().size());
  return 0;
}
