// The streaming conversions: the stream reader with the UTF-8 check on, and a sink per output.
#include "convert/stream_conversions.hpp"

#include <utility>

namespace tarnwick {

namespace {

// check: every piece is read and dropped at once, so no block is ever held.
class Discard final : public BlockSink {
 public:
  void on_block(AgentMessage) override {}
  void on_data_begin(std::optional<std::string_view>) override {}
  void on_record(std::span<const std::string_view>) override {}
  void on_data_end() override {}
  void on_functions_begin() override {}
  void on_function(FunctionDef) override {}
  void on_functions_end() override {}
  void on_call_begin(std::string_view) override {}
  void on_argument(std::string_view, std::string_view) override {}
  void on_call_end() override {}
  void on_result_begin(std::vector<FunctionParam>) override {}
  void on_result_record(std::span<const std::string_view>) override {}
  void on_result_end(ResultStatus, std::optional<std::string_view>) override {}
};

}  // namespace

Expected<CharBuffer, Error> ValueFormReader::feed(std::string_view chunk) {
  if (auto error = reader_.feed(chunk)) return unexpected(std::move(*error));
  return writer_.take_completed();
}

Expected<CharBuffer, Error> ValueFormReader::finish() {
  if (auto error = reader_.finish()) return unexpected(std::move(*error));
  return writer_.take_completed();
}

NotationPipe::NotationPipe(Output output)
    : kind_(output),
      discard_(output == Output::Nothing ? std::make_unique<Discard>() : nullptr),
      reader_(discard_ ? *discard_ : static_cast<BlockSink&>(writer_), /*check_utf8=*/true) {}

NotationPipe::~NotationPipe() = default;

std::optional<Error> NotationPipe::finish() {
  auto error = reader_.finish();
  if (!error && kind_ == Output::ValueForm) writer_.finish();
  return error;
}

}  // namespace tarnwick
