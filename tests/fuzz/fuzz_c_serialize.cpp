// tarnwick_serialize on any bytes: NULL or UTF-8, the core's notation text exactly (NULL when it
// would hold a NUL), and text that reads back, when it reads, as one block of the same kind.
#include "fuzz_checks.h"
#include "parser/reader.hpp"
#include "value_form/value_form.hpp"
#include "parser/writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::c_string_of(data, size);
  const std::optional<std::string> result = fuzz::take_c_result(tarnwick_serialize(input.c_str()));

  if (!tarnwick::is_valid_utf8(input)) {
    FUZZ_CHECK(!result);
    return 0;
  }
  const auto message = tarnwick::message_from_json_text(input);
  std::optional<std::string> core_text;
  if (message) {
    if (auto text = tarnwick::serialize_message(*message)) core_text = std::move(text).value();
  }
  fuzz::check_c_result_matches(result, core_text);
  if (!result) return 0;

  FUZZ_CHECK(!result->empty() && result->back() == '\n');
  const auto read_back = tarnwick::parse_messages(*result);
  if (read_back) {
    FUZZ_CHECK(read_back.value().size() == 1);
    FUZZ_CHECK(read_back.value()[0].index() == message->index());
  }
  return 0;
}
