// `tarnwick check --catalogue FILE [REPLY]`: the calls of an agent's reply, checked against the
// tools a catalogue offers, with the same core steps as tarnwick_check_calls.
#pragma once

#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "calls/catalogue.hpp"
#include "cli/commands.hpp"

namespace tarnwick::cli {

// The tools and schemas of catalogue notation, or why it does not read, with its line.
Expected<Catalogue, CommandError> read_catalogue(std::string_view text);

// One summary line, "2 calls: get_user, set_temp" (at most 8 names, then "..."), or the error
// text to send back to the agent (line 0: it names no line of the reply), or "Invalid UTF-8".
Expected<std::string, CommandError> check_reply(const Catalogue& catalogue, std::string_view reply);

}  // namespace tarnwick::cli
