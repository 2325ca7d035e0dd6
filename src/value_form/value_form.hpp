// The value form: the message model one to one as JSON text, written compactly and read strictly,
// straight between text and model types with no tree in between.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/char_buffer.hpp"
#include "base/expected.hpp"
#include "parser/model.hpp"
#include "parser/reader.hpp"

namespace tarnwick {

// A JSON array of the messages, e.g. [{"Call":{"function_name":"f","arguments":[["k","v"]]}}].
std::string messages_to_json_text(const std::vector<AgentMessage>& messages);

// The same for every block of a notation text, written while it is read: data records go from
// the text to JSON without being copied into messages first.
Expected<CharBuffer, Error> notation_to_json_text(std::string_view notation);

// The value form of the blocks a reader hands over, written as they come: "[" at once, each
// message as it is read (rows as they arrive), and "]" from finish(). A caller that sends the
// text elsewhere while reading may take what output() holds and clear it between calls.
class ValueFormWriter final : public BlockSink {
 public:
  explicit ValueFormWriter(std::size_t capacity = 0);  // a first size for the output

  void finish();
  CharBuffer& output() { return out_; }

  // The messages completed so far as a JSON array, taken out of output(); the message being
  // written, if any, stays, and the writer goes on as if it had just begun. Cheap when nothing
  // is complete: the message being written is only moved when one before it is taken.
  CharBuffer take_completed();

  void on_block(AgentMessage message) override;
  void on_data_begin(std::optional<std::string_view> schema_label) override;
  void on_record(std::span<const std::string_view> values) override;
  void on_data_end() override;
  void on_functions_begin() override;
  void on_function(FunctionDef function) override;
  void on_functions_end() override;
  void on_call_begin(std::string_view function_name) override;
  void on_argument(std::string_view key, std::string_view value) override;
  void on_call_end() override;
  void on_result_begin(std::vector<FunctionParam> output_schema) override;
  void on_result_record(std::span<const std::string_view> values) override;
  void on_result_end(ResultStatus status, std::optional<std::string_view> error_message) override;

 private:
  void begin_message();
  void end_message(std::string_view closing);
  void separate_piece();
  void append_string(std::string_view text);
  void write_row(std::span<const std::string_view> values);

  CharBuffer out_;
  std::string scratch_;  // a piece written by the std::string writers, then appended
  bool first_message_ = true;
  bool first_piece_ = true;      // of the current message's rows, functions or arguments
  std::size_t message_end_ = 1;  // in out_: the end of the last complete message ("[" before the first)
};

// Exactly one message, object or positional form per record type, white space around it allowed.
// Anything else fails with NotOneMessage, or InvalidJson (and its offset) when it is not JSON.
Expected<AgentMessage, Error> message_from_json_text(std::string_view text);

}  // namespace tarnwick
