// A schema and a value on any bytes (the schema's JSON, a line break, the value's JSON): the
// check ends, and the reply road agrees with it. A value the check accepts, written as the one
// argument of a tool with that schema, reaches the tool as it is; a value it refuses is refused,
// or read another way (as text, say) into a value the check accepts.
#include "calls/json_schema.hpp"
#include "calls/reply_check.hpp"
#include "calls/schema_check.hpp"
#include "convert/conversions.hpp"
#include "fuzz_checks.h"
#include "json_text/json_reader.hpp"
#include "json_text/json_writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::bytes_of(data, size);
  const std::size_t cut = input.find('\n');
  if (cut == std::string_view::npos) return 0;
  const std::string_view schema = input.substr(0, cut);
  auto value = tarnwick::read_json_exact(input.substr(cut + 1));
  if (!value) return 0;
  auto tools = tarnwick::read_definitions(R"({"name":"f","parameters":{"type":"object","properties":{"v":)" +
                                          std::string(schema) + R"(},"required":["v"]}})");
  if (!tools || tools->tools.size() != 1 || tools->tools[0].spec.params.size() != 1) return 0;
  const tarnwick::ValueCheck check = tools->tools[0].spec.params[0].type.check;
  FUZZ_CHECK(check.schema != nullptr);
  const bool valid = !tarnwick::check_value(check, *value);
  FUZZ_CHECK(valid == !tarnwick::check_value(check, *value));  // the same verdict every time

  std::string reply = "[CALL]\n[f]\nv:";
  tarnwick::append_json(reply, *value);
  reply += '\n';
  const tarnwick::Catalogue catalogue = tarnwick::schema_tools_catalogue(std::move(*tools));
  const auto calls = tarnwick::check_calls(catalogue, reply);
  if (!calls) {
    FUZZ_CHECK(!valid);
    return 0;
  }
  FUZZ_CHECK(calls->size() == 1 && (*calls)[0].arguments.size() == 1);
  const tarnwick::JsonValue& got = (*calls)[0].arguments[0].second;
  if (valid) {
    FUZZ_CHECK(got == *value);
  } else {
    FUZZ_CHECK(!(got == *value) && !tarnwick::check_value(check, got));
  }
  return 0;
}
