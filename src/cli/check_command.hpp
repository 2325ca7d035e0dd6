// `tarnwick check --catalogue FILE [REPLY]`: the calls of an agent's reply, checked against the
// tools a catalogue offers, by the same core check as tarnwick_check_calls; and
// `tarnwick check --tools DEFINITIONS [REPLY]`, each call checked by the tools' JSON Schemas, as
// tarnwick_toolbox_calls checks it.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "calls/catalogue.hpp"
#include "convert/toolbox.hpp"

namespace tarnwick::cli {

// One summary line, "2 calls: get_user, set_temp" (at most 8 names, then "..."), or the error:
// the text to send back to the agent (it names no line of the reply), or invalid UTF-8.
Expected<std::string, Error> check_reply(const Catalogue& catalogue, std::string_view reply);

// One JSON line per call, in reply order, as tarnwick_toolbox_calls gives each entry:
//     {"function":"get_weather","arguments":{"city":"Oslo"}}
//     {"function":"get_weather","error":{"code":"NotInEnum","path":"unit","message":"..."}}
// and whether every call checked. The error: the reply as a whole refused, or invalid UTF-8.
struct CheckedLines {
  std::string lines;
  bool all_checked = true;
};
Expected<CheckedLines, Error> check_reply_lines(const Toolbox& toolbox, std::string_view reply);

}  // namespace tarnwick::cli
