// tarnwick_parse on any bytes: NULL or UTF-8, the core's value-form text exactly, and JSON that
// reads back as an array with one element per message. tarnwick_parse_n on the same bytes agrees,
// and on failure fills its error with the core's code, line and text, cut to a UTF-8 string.
#include <cstring>

#include "convert/conversions.hpp"
#include "fuzz_checks.h"
#include "json_text/json_reader.hpp"
#include "parser/reader.hpp"
#include "value_form/value_form.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::c_string_of(data, size);
  const std::optional<std::string> result = fuzz::take_c_result(tarnwick_parse(input.c_str()));

  tarnwick_error error{};
  const std::optional<std::string> counted = fuzz::take_c_result(tarnwick_parse_n(input.data(), input.size(), &error));
  FUZZ_CHECK(counted == result);
  if (!counted) {
    const std::size_t length = strnlen(error.message, sizeof error.message);
    FUZZ_CHECK(length < sizeof error.message && tarnwick::is_valid_utf8(std::string_view(error.message, length)));
    const auto core = tarnwick::notation_to_value_form(input);
    FUZZ_CHECK(!core && error.code == static_cast<int>(core.error().code) + 1 && error.line == core.error().line);
    FUZZ_CHECK(core.error().text().starts_with(std::string_view(error.message, length)));
  }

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
