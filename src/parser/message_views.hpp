// The messages of a text with their Data and Result records read in place: a cell is a view into
// the text where the text holds it as it is, and a copy kept beside the messages otherwise. For a
// caller that reads the records once, while the text lives, and wants neither a string per cell
// nor a second copy of every cell.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "parser/model.hpp"

namespace tarnwick {

// Valid while the text they were read from lives; moving it keeps every view valid.
struct MessageViews {
  std::vector<MessageView> messages;
  // The cells of every record, which the records' spans point into. Reserved up front for as many
  // cells as the text can hold, so it never moves.
  std::vector<std::string_view> cells;
  std::deque<std::string> decoded;  // cells the text does not hold as they are
};

// parse_messages, with the records read in place: the same messages, or the same error.
Expected<MessageViews, Error> parse_message_views(std::string_view text);

}  // namespace tarnwick
