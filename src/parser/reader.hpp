// The notation reader: text in, messages or one Error out. Single pass, one line of look-ahead;
// lines and pieces are views into the input and only kept texts are copied.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "parser/model.hpp"

namespace tarnwick {

// Reads every block of text (UTF-8, LF or CR LF line breaks). All or nothing: on the first error
// no message is returned. The error's line is the 1-based line the reader stopped at, one past the
// last line for an early end.
Expected<std::vector<AgentMessage>, Error> parse_messages(std::string_view text);

// Receives the blocks of a text in order as they are read. Data records, the bulk of most texts,
// arrive one at a time as views into the text (valid during the call only), so a sink that writes
// them straight out copies nothing. After a failure the sink holds a partial result to discard.
class BlockSink {
 public:
  virtual ~BlockSink() = default;
  virtual void on_block(AgentMessage message) = 0;  // every kind of block but Data
  virtual void on_data_begin(std::optional<std::string_view> schema_label) = 0;
  virtual void on_record(std::span<const std::string_view> values) = 0;
  virtual void on_data_end() = 0;
};

// The reader behind parse_messages, feeding a sink. Returns the error, if any.
std::optional<Error> read_notation(std::string_view text, BlockSink& sink);

}  // namespace tarnwick
