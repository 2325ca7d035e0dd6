// Finding the notation inside an agent's chat reply: prose around it, markdown code fences.
// A pure function over the reply's bytes, linear in its size; no parsing of blocks happens here.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// True for a line that opens a block once trimmed: "[DATA]", "[FUNCTIONS]", "[CALL]", "[RESULT]"
// or one beginning with "[SCHEMA:", exactly as the reader recognises them.
bool is_block_header(std::string_view line) noexcept;

// The notation text of a reply:
// - when one or more code fences (``` or ~~~, three or more, with or without an info string, an
//   unclosed one running to the end) hold a block header, the contents of those fences, in order,
//   with the fence's indentation taken off each line; everything outside them is prose;
// - otherwise the text from the first block header on, up to the next fence that opens after it;
// - "" when there is no block header at all.
// The result is a view into reply when the notation is one stretch of it, else into scratch.
//
//     "Sure.\n```\n[CALL]\n[f]\nx:1\n```\nDone."  ->  "[CALL]\n[f]\nx:1\n"
std::string_view find_notation(std::string_view reply, std::string& scratch);

}  // namespace tarnwick
