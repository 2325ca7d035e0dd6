// The check of a reply's calls for the command line: the core's checker, a summary for success.
#include "cli/check_calls.hpp"

#include <utility>

#include "base/unicode.hpp"
#include "calls/check_calls.hpp"
#include "parser/reader.hpp"

namespace tarnwick::cli {

namespace {

// Names listed in the summary; the count says how many there are in all.
constexpr std::size_t kListedCalls = 8;

// The line holding the first byte that is not UTF-8, or 0 when there is none.
std::size_t first_invalid_utf8_line(std::string_view text) {
  for (std::size_t line = 1;; ++line) {
    const std::size_t lf = text.find('\n');
    if (!is_valid_utf8(text.substr(0, lf))) return line;
    if (lf == std::string_view::npos) return 0;
    text.remove_prefix(lf + 1);
  }
}

}  // namespace

Expected<Catalogue, CommandError> read_catalogue(std::string_view text) {
  if (const std::size_t line = first_invalid_utf8_line(text)) return unexpected(CommandError{line, "Invalid UTF-8"});
  auto messages = parse_messages(text);
  if (!messages) return unexpected(CommandError{messages.error().line, parse_error_text(messages.error())});
  return catalogue_from_messages(std::move(messages).value());
}

Expected<std::string, CommandError> check_reply(const Catalogue& catalogue, std::string_view reply) {
  if (const std::size_t line = first_invalid_utf8_line(reply)) return unexpected(CommandError{line, "Invalid UTF-8"});
  auto calls = check_calls(catalogue, reply);
  if (!calls) return unexpected(CommandError{0, calls.error().text});
  const std::vector<CheckedCall>& checked = calls.value();
  std::string summary = std::to_string(checked.size()) + (checked.size() == 1 ? " call" : " calls");
  for (std::size_t i = 0; i < checked.size(); ++i) {
    if (i == kListedCalls) {
      summary += ", ...";
      break;
    }
    summary += i == 0 ? ": " : ", ";
    summary += checked[i].function;
  }
  summary += '\n';
  return summary;
}

}  // namespace tarnwick::cli
