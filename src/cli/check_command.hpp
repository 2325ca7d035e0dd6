// `tarnwick check --catalogue FILE [REPLY]`: the calls of an agent's reply, checked against the
// tools a catalogue offers, by the same core check as tarnwick_check_calls.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "calls/catalogue.hpp"

namespace tarnwick::cli {

// One summary line, "2 calls: get_user, set_temp" (at most 8 names, then "..."), or the error:
// the text to send back to the agent (it names no line of the reply), or invalid UTF-8.
Expected<std::string, Error> check_reply(const Catalogue& catalogue, std::string_view reply);

}  // namespace tarnwick::cli
