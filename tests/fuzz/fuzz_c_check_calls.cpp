// tarnwick_check_calls on any reply: NULL exactly when the reply is not UTF-8; otherwise JSON that
// the library's own reader takes, holding either one call per Call block of the reply's notation
// or one error line, and the same JSON as the reply read in pieces. Input "CATALOGUE\n=====\nREPLY"
// brings its own catalogue (NULL when it does not read); otherwise a fixed one that exercises every
// kind of argument. The input as a text argument, in its lossless form, comes back unchanged.
#include "calls/check_calls.hpp"
#include "calls/find_notation.hpp"
#include "calls/lossless_text.hpp"
#include "fuzz_checks.h"
#include "json_text/json_reader.hpp"
#include "parser/reader.hpp"

namespace {

constexpr std::string_view kCatalogue =
    "[SCHEMA:Address]\nID:int|city:str|zip:int\n"
    "[SCHEMA:User]\nID:int|name:str|home:@Address.ID|friend:@User.ID\n"
    "[FUNCTIONS]\n"
    "[get_user]\nDESC[d]\nIN[user_id:int*|note:str]\nOUT[user:@User.ID]\n"
    "[set_temp]\nDESC[d]\nIN[celsius:float*|why:any]\nOUT[]\n"
    "[save_user]\nDESC[d]\nIN[user:@User.ID*|home:@Address.ID]\nOUT[]\n";

constexpr std::string_view kSeparator = "\n=====\n";

std::size_t call_blocks(std::string_view reply) {
  std::string scratch;
  const auto messages = tarnwick::parse_messages(tarnwick::find_notation(reply, scratch));
  FUZZ_CHECK(messages);
  std::size_t calls = 0;
  for (const auto& message : messages.value()) calls += std::holds_alternative<tarnwick::CallBlock>(message);
  return calls;
}

// The calls of reply fed in pieces of one size, as calls_json_text writes them.
std::string streamed(const tarnwick::Catalogue& catalogue, std::string_view reply, std::size_t piece) {
  tarnwick::ReplyCalls stream(catalogue);
  std::vector<tarnwick::CheckedCall> calls;
  const auto take = [&](auto outcomes) -> std::optional<tarnwick::Error> {
    if (!outcomes) return outcomes.error();
    for (auto& outcome : outcomes.value()) {
      if (!outcome) return outcome.error();
      calls.push_back(std::move(outcome).value());
    }
    return std::nullopt;
  };
  std::optional<tarnwick::Error> error;
  for (std::size_t at = 0; at < reply.size() && !error; at += piece) error = take(stream.feed(reply.substr(at, piece)));
  if (!error) error = take(stream.finish());
  if (error) return tarnwick::calls_json_text(tarnwick::unexpected(*error));
  return tarnwick::calls_json_text(calls);
}

tarnwick::Catalogue catalogue_of(std::string_view text) {
  return tarnwick::catalogue_from_messages(tarnwick::parse_messages(text).value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input = fuzz::c_string_of(data, size);
  std::string catalogue(kCatalogue);
  std::string reply = input;
  if (const std::size_t cut = input.find(kSeparator); cut != std::string::npos) {
    catalogue = input.substr(0, cut);
    reply = input.substr(cut + kSeparator.size());
  }
  const std::optional<std::string> result =
      fuzz::take_c_result(tarnwick_check_calls(catalogue.c_str(), reply.c_str()));

  if (!tarnwick::is_valid_utf8(input) || !tarnwick::parse_messages(catalogue)) {
    FUZZ_CHECK(!result);
    return 0;
  }
  FUZZ_CHECK(result);
  const tarnwick::Catalogue checker = catalogue_of(catalogue);
  FUZZ_CHECK(streamed(checker, reply, 1 + size % 13) == *result);

  if (catalogue == kCatalogue) {
    const std::string note = "[CALL]\n[get_user]\nuser_id:1\nnote:" + tarnwick::lossless_text(input) + "\n";
    const auto calls = tarnwick::check_calls(checker, note);
    FUZZ_CHECK(calls && calls->size() == 1 && calls->front().arguments.size() == 2);
    FUZZ_CHECK(calls->front().arguments[1].second == tarnwick::JsonValue(input));
  }

  const auto answer = tarnwick::read_json(*result);
  FUZZ_CHECK(answer && answer->is_object());
  const tarnwick::JsonObject& object = *answer->as_object();
  FUZZ_CHECK(object.size() == 1);
  if (const auto* error = object.find("error")) {
    const std::string* text = error->as_string();
    FUZZ_CHECK(text != nullptr && !text->empty());
    for (const char c : *text) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20);  // one line
    return 0;
  }
  const auto* calls = object.find("calls");
  FUZZ_CHECK(calls != nullptr && calls->as_array() != nullptr);
  FUZZ_CHECK(calls->as_array()->size() == call_blocks(reply));
  return 0;
}
