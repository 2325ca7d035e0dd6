// The stream reader against the one-shot reader: the first eight bytes choose where the rest is
// cut (a seed for the cut points, and how many), the rest is the text. Fed piece by piece it must
// give the messages parse_messages gives, the same value-form bytes, or the same error and line;
// checked for UTF-8 on the way, the first fault of the text in line order; and the messages the
// value-form writer hands out piece by piece, joined, are the one-shot value form.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "convert/conversions.hpp"
#include "fuzz_checks.h"
#include "parser/stream_reader.hpp"
#include "value_form/value_form.hpp"

namespace {

using namespace tarnwick;

std::vector<std::string_view> cut(std::string_view text, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<std::size_t> cuts = {0, text.size()};
  const std::size_t count = seed % 4 == 0 ? text.size() : random() % 16;  // one byte at a time, or a few pieces
  for (std::size_t i = 0; i < count && !text.empty(); ++i) cuts.push_back(random() % (text.size() + 1));
  std::sort(cuts.begin(), cuts.end());
  std::vector<std::string_view> pieces;
  for (std::size_t i = 1; i < cuts.size(); ++i) pieces.push_back(text.substr(cuts[i - 1], cuts[i] - cuts[i - 1]));
  return pieces;
}

void check_same_error(const Error& whole, const Error& pieces) {
  FUZZ_CHECK(whole.text() == pieces.text());
  FUZZ_CHECK(whole.line == pieces.line);
  FUZZ_CHECK(whole.offset == pieces.offset);
}

Expected<std::vector<AgentMessage>, Error> read_pieces(const std::vector<std::string_view>& pieces, bool check_utf8) {
  MessageStreamReader reader(check_utf8);
  std::vector<AgentMessage> all;
  for (std::string_view piece : pieces) {
    auto messages = reader.feed(piece);
    if (!messages) return messages;
    for (AgentMessage& message : *messages) all.push_back(std::move(message));
  }
  auto rest = reader.finish();
  if (!rest) return rest;
  for (AgentMessage& message : *rest) all.push_back(std::move(message));
  return all;
}

void check_messages(const Expected<std::vector<AgentMessage>, Error>& whole,
                    const Expected<std::vector<AgentMessage>, Error>& pieces) {
  FUZZ_CHECK(whole.has_value() == pieces.has_value());
  if (whole) {
    FUZZ_CHECK(*whole == *pieces);
  } else {
    check_same_error(whole.error(), pieces.error());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::uint64_t seed = 0;
  std::memcpy(&seed, data, 8);
  const std::string_view text = fuzz::bytes_of(data + 8, size - 8);
  const auto pieces = cut(text, seed);

  check_messages(parse_messages(text), read_pieces(pieces, false));

  // Checked line by line: an invalid byte wins over a reader error on a later line, or its own.
  const auto bad_utf8 = check_utf8(text);
  auto expected = parse_messages(text);
  if (bad_utf8 && (expected || bad_utf8->line <= expected.error().line)) expected = unexpected(*bad_utf8);
  check_messages(expected, read_pieces(pieces, true));

  // The value form as the CLI writes it: drained between pieces.
  ValueFormWriter writer;
  StreamReader reader(writer);
  std::string streamed;
  std::optional<Error> error;
  for (std::string_view piece : pieces) {
    if ((error = reader.feed(piece))) break;
    streamed += writer.output().view();
    writer.output().clear();
  }
  if (!error) error = reader.finish();
  const auto whole = notation_to_json_text(text);
  FUZZ_CHECK(whole.has_value() == !error);
  if (whole) {
    writer.finish();
    streamed += writer.output().view();
    FUZZ_CHECK(whole->view() == streamed);
  } else {
    check_same_error(whole.error(), *error);
  }

  // Whole messages taken from the writer after each piece, as the C reader hands them out.
  ValueFormWriter taker;
  StreamReader taking(taker);
  std::string joined;
  auto take = [&] {
    const CharBuffer taken = taker.take_completed();
    const std::string_view inside = taken.view().substr(1, taken.size() - 2);
    if (!inside.empty() && !joined.empty()) joined += ',';
    joined += inside;
  };
  error.reset();
  for (std::string_view piece : pieces) {
    if ((error = taking.feed(piece))) break;
    take();
  }
  if (!error) error = taking.finish();
  FUZZ_CHECK(whole.has_value() == !error);
  if (whole) {
    take();
    FUZZ_CHECK(whole->view() == "[" + joined + "]");
  }
  return 0;
}
