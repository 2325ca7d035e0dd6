#include "parser/message_views.hpp"

#include <functional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "parser/reader.hpp"

namespace tarnwick {

namespace {

class ViewSink final : public BlockSink {
 public:
  ViewSink(std::string_view text, MessageViews& out) : text_(text), out_(out) {}

  // Schema, Functions and Call blocks, which are small, arrive whole and are kept as they are.
  void on_block(AgentMessage message) override {
    std::visit(
        [&](auto&& block) {
          using Block = std::decay_t<decltype(block)>;
          if constexpr (!std::is_same_v<Block, DataBlock> && !std::is_same_v<Block, ResultBlock>) {
            out_.messages.emplace_back(std::move(block));
          }
        },
        std::move(message));
  }

  void on_data_begin(std::optional<std::string_view> schema_label) override {
    BasicDataBlock<RecordView> block;
    if (schema_label) block.schema_label = std::string(*schema_label);
    out_.messages.emplace_back(std::move(block));
  }
  void on_record(std::span<const std::string_view> values) override {
    std::get<BasicDataBlock<RecordView>>(out_.messages.back()).records.push_back(keep(values));
  }
  void on_data_end() override {}

  void on_result_begin(std::vector<FunctionParam> output_schema) override {
    BasicResultBlock<RecordView> block;
    block.output_schema = std::move(output_schema);
    out_.messages.emplace_back(std::move(block));
  }
  void on_result_record(std::span<const std::string_view> values) override {
    std::get<BasicResultBlock<RecordView>>(out_.messages.back()).records.push_back(keep(values));
  }
  void on_result_end(ResultStatus status, std::optional<std::string_view> error_message) override {
    auto& block = std::get<BasicResultBlock<RecordView>>(out_.messages.back());
    block.status = status;
    if (error_message) block.error_message = std::string(*error_message);
  }

 private:
  // Whether the cell needs no copy: it is empty ("_" reads as a null view) or lies in the text.
  bool in_text(std::string_view cell) const {
    if (cell.empty()) return true;
    const std::less<const char*> before;  // orders pointers into different objects too
    return !before(cell.data(), text_.data()) && !before(text_.data() + text_.size(), cell.data() + cell.size());
  }

  // The values outlive the call: views into the text stay, the rest are copied. The whole-text
  // reader hands views into the record's line, in the text, so one look at the line mostly does.
  RecordView keep(std::span<const std::string_view> values) {
    std::vector<std::string_view>& cells = out_.cells;
    if (cells.capacity() - cells.size() < values.size()) throw std::length_error("more cells than the text holds");
    const std::size_t start = cells.size();
    cells.insert(cells.end(), values.begin(), values.end());
    if (!in_text(record_line())) {
      for (auto cell = cells.begin() + static_cast<std::ptrdiff_t>(start); cell != cells.end(); ++cell) {
        if (!in_text(*cell)) *cell = out_.decoded.emplace_back(*cell);
      }
    }
    return RecordView(cells.data() + start, values.size());
  }

  std::string_view text_;
  MessageViews& out_;
};

// Every record is one line and has one cell more than its line has "|".
std::size_t most_cells(std::string_view text) {
  std::size_t count = 1;
  // Counted in blocks of 255 bytes into a byte, which the compiler can do many bytes at a time.
  for (std::size_t at = 0; at < text.size(); at += 255) {
    unsigned char block = 0;
    for (const char c : text.substr(at, 255)) block = static_cast<unsigned char>(block + (c == '|') + (c == '\n'));
    count += block;
  }
  return count;
}

}  // namespace

Expected<MessageViews, Error> parse_message_views(std::string_view text) {
  MessageViews views;
  views.cells.reserve(most_cells(text));  // address space only: pages are touched as cells arrive
  ViewSink sink(text, views);
  if (auto failure = read_notation(text, sink)) return unexpected(std::move(*failure));
  return views;
}

}  // namespace tarnwick
