// The streaming commands: input pieces go through the notation pipe, and its output is drained
// to the output stream whenever enough of it has gathered.
#include "cli/stream_command.hpp"

#include <cerrno>
#include <cstring>
#include <optional>

#include "cli/input.hpp"
#include "cli/pretty_json.hpp"
#include "convert/stream_conversions.hpp"

namespace tarnwick::cli {

namespace {

// Large enough that writes are few, small enough to keep memory flat.
constexpr std::size_t kDrainAt = std::size_t{1} << 16;

class Drain {
 public:
  Drain(CharBuffer& from, bool pretty, std::FILE* out) : from_(from), pretty_(pretty), out_(out) {}

  // Writes what has gathered when there is enough of it, or everything when final. False when
  // the output cannot be written.
  bool run(bool final) {
    if (!final && from_.size() < kDrainAt) return true;
    std::string_view text = from_.view();
    if (pretty_) {
      indented_.clear();
      indenter_.feed(text, indented_);
      if (final) indenter_.finish(indented_);
      text = indented_;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), out_) == text.size();
    from_.clear();
    return ok;
  }

 private:
  CharBuffer& from_;
  bool pretty_;
  std::FILE* out_;
  JsonIndenter indenter_;
  std::string indented_;
};

StreamOutcome failed(StreamOutcome::Kind kind, std::string reason) {
  StreamOutcome outcome;
  outcome.kind = kind;
  outcome.reason = std::move(reason);
  return outcome;
}

}  // namespace

bool streams(Command command) { return command == Command::Parse || command == Command::Check; }

StreamOutcome run_streaming(Command command, std::string_view path, bool pretty, std::FILE* out) {
  const bool writes = command == Command::Parse;
  NotationPipe pipe(writes ? NotationPipe::Output::ValueForm : NotationPipe::Output::Nothing);
  Drain drain(pipe.output(), pretty, out);
  std::optional<Error> error;
  bool write_failed = false;
  const auto read_failure = read_input_in_pieces(path, [&](std::string_view piece) {
    error = pipe.feed(piece);
    if (error) return false;  // the first fault ends the reading; what is not yet written is dropped
    write_failed = writes && !drain.run(false);
    return !write_failed;
  });
  if (write_failed) return failed(StreamOutcome::Kind::CannotWrite, std::strerror(errno));
  if (read_failure) return failed(StreamOutcome::Kind::CannotRead, *read_failure);
  if (!error) error = pipe.finish();
  if (error) {
    StreamOutcome outcome;
    outcome.kind = StreamOutcome::Kind::Invalid;
    outcome.error = std::move(*error);
    return outcome;
  }
  if (writes) {
    if (!drain.run(true) || std::fputc('\n', out) == EOF) {
      return failed(StreamOutcome::Kind::CannotWrite, std::strerror(errno));
    }
  }
  return {};
}

}  // namespace tarnwick::cli
