// The notation reader: text in, messages or one Error out. The reader is a machine fed one
// line at a time, so a whole text (parse_messages) and a text that arrives in pieces
// (stream_reader.hpp) go through the same code. Lines and pieces are views into the input and only
// kept texts are copied.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Receives the blocks of a text in order as they are read. The blocks that can grow without bound
// arrive in pieces: Data and Result rows one at a time as views (valid during the call only), a
// Functions block function by function, a Call argument by argument. A sink that overrides one
// kind's begin, piece and end calls (all three) streams that kind; by default the pieces are put
// together and the whole block arrives through on_block, which always receives Schema blocks.
// After a failure the sink holds a partial result to discard.
class BlockSink {
 public:
  virtual ~BlockSink() = default;
  virtual void on_block(AgentMessage message) = 0;

  virtual void on_data_begin(std::optional<std::string_view> schema_label);
  virtual void on_record(std::span<const std::string_view> values);
  virtual void on_data_end();

  virtual void on_functions_begin();
  virtual void on_function(FunctionDef function);
  virtual void on_functions_end();

  virtual void on_call_begin(std::string_view function_name);
  virtual void on_argument(std::string_view key, std::string_view value);
  virtual void on_call_end();

  virtual void on_result_begin(std::vector<FunctionParam> output_schema);
  virtual void on_result_record(std::span<const std::string_view> values);
  virtual void on_result_end(ResultStatus status, std::optional<std::string_view> error_message);

  // A non-blank line between blocks that opens none, which the reader skips.
  virtual void on_skipped_line(std::string_view line);

  // The line, trimmed, that the record being handed to on_record or on_result_record was split
  // from (its values are views into it), and whether none of its bytes is one that JSON escapes
  // ('"', '\\', below 0x20). The reader learns both while splitting, so a JSON writer may copy the
  // values as they are, into room bounded by the line's length.
  std::string_view record_line() const { return record_line_; }
  bool record_is_plain() const { return record_is_plain_; }

 private:
  friend class LineReader;

  AgentMessage building_;  // the block the default calls put together
  std::string_view record_line_;
  bool record_is_plain_ = false;
};

// The reader behind parse_messages, feeding a sink. Returns the error, if any.
std::optional<Error> read_notation(std::string_view text, BlockSink& sink);

// The reader itself, fed the lines of a text in order. It keeps no line once it has returned, so
// its memory is bounded by the longest line (plus what the sink keeps).
class LineReader {
 public:
  explicit LineReader(BlockSink& sink) : sink_(sink) {}

  // One line, without its LF (a CR before the LF may stay: trimming drops it). The error when the
  // line does not fit where it stands; the reader must not be fed after an error.
  std::optional<Error> read_line(std::string_view line);

  // The end of the text: completes the open block, or fails with UnexpectedEof when the block
  // needed more lines.
  std::optional<Error> finish();

  std::size_t lines_read() const { return line_number_; }

 private:
  // Where the next line goes: between blocks, or the line a block expects next.
  enum class State : std::uint8_t {
    Top,
    SchemaFields,
    DataRows,
    Functions,  // between function entries
    Description,
    Inputs,
    Outputs,
    CallName,
    Arguments,
    ResultHeader,
    ResultRows,
    Status,
    ErrorHeader,
    ErrorMessage,
  };

  std::optional<Error> at_top(std::string_view line);
  std::optional<Error> schema_fields(std::string_view line);
  std::optional<Error> data_row(std::string_view line);
  std::optional<Error> function_line(std::string_view line);
  std::optional<Error> call_line(std::string_view line);
  std::optional<Error> result_line(std::string_view line);

  BlockSink& sink_;
  State state_ = State::Top;
  std::size_t line_number_ = 0;  // of the line being read, 1-based
  std::string schema_label_;     // of a Schema header waiting for its field line
  // The most recent schema: Data blocks take its label and are checked against its width.
  std::optional<std::string> current_schema_label_;
  std::size_t current_schema_width_ = 0;
  FunctionDef function_;  // the entry being read in a Functions block
  ResultStatus status_ = ResultStatus::Success;
  std::vector<std::string_view> values_;  // the record being read; its capacity is reused
};

}  // namespace tarnwick
