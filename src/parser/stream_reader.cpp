// The stream reader: cuts pieces into lines and feeds them to the line reader. A line that spans
// pieces is gathered in partial_; lines inside one piece are read where they lie, uncopied.
#include "parser/stream_reader.hpp"

#include <utility>

#include "base/unicode.hpp"
#include "parser/reader_split.hpp"

namespace tarnwick {

// The lines that lie whole in the chunk are checked for UTF-8 in one pass, not one call per line:
// no character holds a LF, so the first bad byte of that stretch is the first bad byte of the first
// line that has one, at the same offset.
std::optional<Error> StreamReader::feed(std::string_view chunk) {
  if (finished_) return Error{ErrorCode::ReaderClosed};
  const char* bad = nullptr;  // in chunk: the first byte not UTF-8 of its whole lines, once checked
  bool checked = !check_utf8_;
  while (!error_ && !chunk.empty()) {
    const std::size_t length = find_line_feed(chunk);
    if (length == chunk.size()) {
      partial_.append(chunk);
      break;
    }
    if (partial_.empty()) {
      if (!checked) {
        const std::string_view whole = chunk.substr(0, chunk.rfind('\n'));
        const std::size_t at = first_invalid_utf8(whole);
        if (at != std::string_view::npos) bad = whole.data() + at;
        checked = true;
      }
      const std::string_view line = chunk.substr(0, length);
      const bool bad_here = bad != nullptr && bad < line.data() + line.size();
      take_line(line, bad_here ? static_cast<std::size_t>(bad - line.data()) : std::string_view::npos);
    } else {
      partial_.append(chunk.substr(0, length));
      take_line(partial_, check_utf8_ ? first_invalid_utf8(partial_) : std::string_view::npos);
      partial_.clear();
    }
    chunk.remove_prefix(length + 1);
  }
  return error_;
}

std::optional<Error> StreamReader::finish() {
  if (finished_) return Error{ErrorCode::ReaderClosed};
  finished_ = true;
  if (!error_ && !partial_.empty()) {  // the last line, without LF
    take_line(partial_, check_utf8_ ? first_invalid_utf8(partial_) : std::string_view::npos);
  }
  partial_ = std::string();
  if (!error_) error_ = reader_.finish();
  return error_;
}

void StreamReader::take_line(std::string_view line, std::size_t bad) {
  ++lines_;
  if (bad != std::string_view::npos) {
    error_ = Error(ErrorCode::InvalidUtf8, {}, lines_, line_start_ + bad);
    return;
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
