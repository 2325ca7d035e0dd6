// Notation that arrives in pieces of any size: a piece may end inside a line, inside a CR LF pair
// or inside a UTF-8 character. Each complete line goes to the one LineReader as it arrives, so the
// blocks read, and every error with its line, are those parse_messages gives for the whole text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "parser/model.hpp"
#include "parser/reader.hpp"

namespace tarnwick {

// Hands the blocks to a sink as they are read: Data and Result rows one at a time, so memory is
// bounded by the longest line (a line is held until its LF arrives) plus what the sink keeps.
//
//   ValueFormWriter writer;
//   StreamReader reader(writer);
//   for (std::string_view chunk : chunks) if (auto e = reader.feed(chunk)) return *e;
//   if (auto e = reader.finish()) return *e;
class StreamReader {
 public:
  // With check_utf8, every line is checked before it is read, and a byte that is not UTF-8 is an
  // InvalidUtf8 error with its line and its offset in the whole text. The error is then the first
  // fault of the text in line order, a line's bytes checked before the line is read.
  explicit StreamReader(BlockSink& sink, bool check_utf8 = false) : reader_(sink), check_utf8_(check_utf8) {}
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  // Reads the lines the chunk completes. The error so far, if any; once there is one, the sink
  // gets nothing more.
  std::optional<Error> feed(std::string_view chunk);

  // The end of the text: reads its last line (one without LF) and completes the open block. After
  // it, feed and finish fail with ReaderClosed.
  std::optional<Error> finish();

 private:
  // Reads the line, or fails with InvalidUtf8 when bad (the offset of its first byte that is not
  // UTF-8) is not npos.
  void take_line(std::string_view line, std::size_t bad);

  LineReader reader_;
  bool check_utf8_;
  bool finished_ = false;
  std::string partial_;         // the bytes after the last LF, waiting for the rest of their line
  std::size_t lines_ = 0;       // complete lines taken
  std::size_t line_start_ = 0;  // offset in the whole text of the line partial_ begins
  std::optional<Error> error_;
};

// Whole messages from notation in pieces: each is handed out once it is complete, when the line
// after it shows that the block has ended, or at the end. Memory is bounded by the longest block.
class MessageStreamReader {
 public:
  explicit MessageStreamReader(bool check_utf8 = false) : reader_(collector_, check_utf8) {}

  // The messages this chunk completed, in order (often none), or the error.
  Expected<std::vector<AgentMessage>, Error> feed(std::string_view chunk);

  // The messages that the end of the text completed, or the error.
  Expected<std::vector<AgentMessage>, Error> finish();

 private:
  class Collector final : public BlockSink {
   public:
    void on_block(AgentMessage message) override { completed.push_back(std::move(message)); }
    std::vector<AgentMessage> completed;
  };

  Expected<std::vector<AgentMessage>, Error> hand_out(std::optional<Error> error);

  Collector collector_;  // before reader_, which keeps a reference to it
  StreamReader reader_;
};

}  // namespace tarnwick
