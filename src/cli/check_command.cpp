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

}  // namespace tarnwick::cli
