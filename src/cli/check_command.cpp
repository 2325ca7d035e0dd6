// The check of a reply's calls for the command line: the core's checker, a summary for success.
#include "cli/check_command.hpp"

#include <utility>

#include "calls/reply_check.hpp"
#include "convert/conversions.hpp"

namespace tarnwick::cli {

namespace {

// Names listed in the summary; the count says how many there are in all.
constexpr std::size_t kListedCalls = 8;

}  // namespace

Expected<std::string, Error> check_reply(const Catalogue& catalogue, std::string_view reply) {
  if (auto bad = check_utf8(reply)) return unexpected(std::move(*bad));
  auto calls = check_calls(catalogue, reply);
  if (!calls) return unexpected(Error(calls.error()));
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

Expected<CheckedLines, Error> check_reply_lines(const Toolbox& toolbox, std::string_view reply) {
  auto outcomes = toolbox.calls(reply);
  if (!outcomes) return unexpected(std::move(outcomes.error()));
  CheckedLines checked;
  for (const CallOutcome& outcome : *outcomes) {
    checked.all_checked = checked.all_checked && outcome.has_value();
    append_call_outcome_json(checked.lines, outcome);
    checked.lines += '\n';
  }
  return checked;
}

}  // namespace tarnwick::cli
