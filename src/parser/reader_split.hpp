// Cutting a text into lines and a record line into its values, the reader's hot loops: one pass
// over a record line finds the "|" separators and notes whether any byte would need a JSON escape,
// sixteen bytes at a time where the CPU has vector instructions.
#pragma once

#include <string_view>
#include <vector>

namespace tarnwick {

// The offset of the first LF in text, or text.size() when there is none. Lines are short, so a
// library call per line costs more than the search.
std::size_t find_line_feed(std::string_view text) noexcept;

// The values of a record line into values (cleared first): split at "|", each trimmed of white
// space, and "_" read as the empty text; views into line. Returns true when no byte of the line is
// '"', '\\' or below 0x20, so that every value can be copied into a JSON string as it is.
//
//   split_record("1| Ann |_", values)  -> true, values {"1", "Ann", ""}
bool split_record(std::string_view line, std::vector<std::string_view>& values);

namespace detail {
// split_record without vector instructions, the path of CPUs that lack them; the tests hold the
// vector path to it.
bool split_record_portable(std::string_view line, std::vector<std::string_view>& values);
}  // namespace detail

}  // namespace tarnwick
