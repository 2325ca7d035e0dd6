// The strict JSON reader and writer: a value that reads is written, read again to an equal value
// and written again to the same bytes; whatever the tree reader accepts, the skipping reader
// (which has no depth limit and keeps nothing) accepts too.
#include "fuzz_checks.h"
#include "json_text/json_reader.hpp"
#include "json_text/json_writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick;
  const std::string_view input = fuzz::bytes_of(data, size);
  const auto value = read_json(input);
  JsonCursor skipper(input);
  const bool skipped = skipper.skip_value() && skipper.at_end();
  if (!value) return 0;
  FUZZ_CHECK(skipped);

  const std::string written = write_json(*value);
  const auto reread = read_json(written);
  FUZZ_CHECK(reread && *reread == *value);
  FUZZ_CHECK(write_json(*reread) == written);
  return 0;
}
