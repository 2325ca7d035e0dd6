// tarnwick_check_calls on any reply: NULL exactly when the reply is not UTF-8; otherwise JSON that
// the library's own reader takes, holding either one call per Call block of the reply's notation
// or one error line; the reply read in pieces gives the same calls, or the same error. Input
// "CATALOGUE\n=====\nREPLY" brings its own catalogue (NULL when it does not read); otherwise a fixed
// one that exercises every kind of argument. The input as a text argument, in its lossless form,
// comes back unchanged.
#include "calls/reply_check.hpp"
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

// What a reply gives: each call's outcome (its JSON, or its error's text) and the error of the
// reply as a whole. A stream may hand out calls before a later line refuses the reply.
struct Reading {
  std::vector<std::string> outcomes;
  std::optional<std::string> error;
};

void add(Reading& reading, tarnwick::Expected<std::vector<tarnwick::CallOutcome>, tarnwick::CallError> outcomes) {
  if (!outcomes) {
    reading.error = outcomes.error().text();
    return;
  }
  for (auto& outcome : outcomes.value()) {
    reading.outcomes.push_back(outcome ? tarnwick::calls_json_text(std::vector{std::move(outcome).value()})
                                       : outcome.error().text());
  }
}

Reading streamed(const tarnwick::Catalogue& catalogue, std::string_view reply, std::size_t piece) {
  tarnwick::ReplyCalls stream(catalogue);
  Reading reading;
  for (std::size_t at = 0; at < reply.size() && !reading.error; at += piece) add(reading, stream.feed(reply.substr(at, piece)));
  if (!reading.error) add(reading, stream.finish());
  return reading;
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
  Reading whole;
  add(whole, tarnwick::check_each_call(checker, reply));
  const Reading pieces = streamed(checker, reply, 1 + size % 13);
  FUZZ_CHECK(pieces.error == whole.error);
  if (!whole.error) FUZZ_CHECK(pieces.outcomes == whole.outcomes);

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
