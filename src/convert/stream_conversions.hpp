// The conversions of notation for a text that arrives in pieces. Both check UTF-8 line by line and
// feed the one stream reader, so that what they give for a text fed piece by piece is what
// notation_to_value_form gives for it in one piece; and they stop at the first fault.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/char_buffer.hpp"
#include "base/error.hpp"
#include "base/expected.hpp"
#include "parser/stream_reader.hpp"
#include "value_form/value_form.hpp"

namespace tarnwick {

// Messages, each handed out once complete: every call gives the value form (a JSON array) of the
// messages its piece completed, "[]" when none, written as the rows arrive, so memory is bounded
// by the value form of the longest block. The first error ends the reading.
class ValueFormReader {
 public:
  Expected<CharBuffer, Error> feed(std::string_view chunk);
  Expected<CharBuffer, Error> finish();

 private:
  ValueFormWriter writer_;
  StreamReader reader_{writer_, /*check_utf8=*/true};
};

// parse and check as a pipe: the value form (for parse) is written row by row into output(), which
// the caller drains between pieces, so memory stays bounded by the longest line. The error is the
// first fault of the text in line order: for a text whose only fault is a reader error, or a byte
// that is not UTF-8, the one notation_to_value_form gives; where the text has both, the earlier.
class NotationPipe {
 public:
  enum class Output { ValueForm, Nothing };
  explicit NotationPipe(Output output);
  ~NotationPipe();

  std::optional<Error> feed(std::string_view chunk) { return reader_.feed(chunk); }
  // Closes the JSON array of the value form on success.
  std::optional<Error> finish();
  CharBuffer& output() { return writer_.output(); }  // for Output::ValueForm

 private:
  Output kind_;
  ValueFormWriter writer_;
  std::unique_ptr<BlockSink> discard_;  // check's sink: keeps nothing
  StreamReader reader_;
};

}  // namespace tarnwick
