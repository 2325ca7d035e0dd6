// The stream reader: cuts pieces into lines and feeds them to the line reader. A line that spans
// pieces is gathered in partial_; lines inside one piece are read where they lie, uncopied.
#include "parser/stream_reader.hpp"

#include <cstring>
#include <utility>

#include "base/unicode.hpp"

namespace tarnwick {

std::optional<Error> StreamReader::feed(std::string_view chunk) {
  if (finished_) return Error{ErrorCode::ReaderClosed};
  while (!error_ && !chunk.empty()) {
    const void* lf = std::memchr(chunk.data(), '\n', chunk.size());
    if (lf == nullptr) {
      partial_.append(chunk);
      break;
    }
    const auto length = static_cast<std::size_t>(static_cast<const char*>(lf) - chunk.data());
    if (partial_.empty()) {
      take_line(chunk.substr(0, length));
    } else {
      partial_.append(chunk.substr(0, length));
      take_line(partial_);
      partial_.clear();
    }
    chunk.remove_prefix(length + 1);
  }
  return error_;
}

std::optional<Error> StreamReader::finish() {
  if (finished_) return Error{ErrorCode::ReaderClosed};
  finished_ = true;
  if (!error_ && !partial_.empty()) take_line(partial_);  // the last line, without LF
  partial_ = std::string();
  if (!error_) error_ = reader_.finish();
  return error_;
}

void StreamReader::take_line(std::string_view line) {
  ++lines_;
  if (check_utf8_) {
    const std::size_t bad = first_invalid_utf8(line);
    if (bad != std::string_view::npos) {
      error_ = Error(ErrorCode::InvalidUtf8, {}, lines_, line_start_ + bad);
      return;
    }
  }
  error_ = reader_.read_line(line);
  line_start_ += line.size() + 1;
}

Expected<std::vector<AgentMessage>, Error> MessageStreamReader::feed(std::string_view chunk) {
  return hand_out(reader_.feed(chunk));
}

Expected<std::vector<AgentMessage>, Error> MessageStreamReader::finish() { return hand_out(reader_.finish()); }

Expected<std::vector<AgentMessage>, Error> MessageStreamReader::hand_out(std::optional<Error> error) {
  if (error) {
    collector_.completed.clear();
    return unexpected(std::move(*error));
  }
  return std::exchange(collector_.completed, {});
}

}  // namespace tarnwick
