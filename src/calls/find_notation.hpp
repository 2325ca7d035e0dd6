// Finding the notation inside an agent's chat reply: prose around it, markdown code fences.
// Pure functions over the reply's bytes, linear in its size; no parsing of blocks happens here.
//
// One rule, whether the reply is read whole or as it arrives: inside a ``` or ~~~ fence every
// line is notation; outside fences, the lines from a block header on are notation, up to the
// next fence. A fence that opens or closes ends the block before it. A block header wrapped in
// markdown (bold, a heading, inline code, a colon after it) is that header, and so is the
// function line after a Call header: models write them so, and never mean prose by them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick {

// True for a line that opens a block once trimmed: "[DATA]", "[FUNCTIONS]", "[CALL]", "[RESULT]"
// or one beginning with "[SCHEMA:", exactly as the reader recognises them.
bool is_block_header(std::string_view line) noexcept;

// What a model writes for a bracketed line in markdown, taken off: a heading's "#"s, bold, italic
// or inline code around it, a colon after it. The view inside when the line is "[...]" so
// decorated, else the line as it is.
//
//     "**[CALL]**"  "### [CALL]"  "`[CALL]`"  "[CALL]:"  ->  "[CALL]"
//     "**[CALL] get_user**"  ->  "[CALL] get_user"  (a near miss, refused with a hint)
std::string_view without_markdown(std::string_view line) noexcept;

// The lines of a reply sorted in order, one at a time, so a reply that arrives in pieces is read
// as the whole of it would be.
class ReplyLines {
 public:
  enum class Kind : std::uint8_t {
    Prose,       // outside the notation
    Notation,    // notation outside fences
    Fenced,      // a line inside a fence, its indentation taken off
    FenceOpens,  // the fence lines themselves: they end the block before them
    FenceCloses,
  };
  struct Line {
    Kind kind;
    // The line (a view into the one given), for Fenced without the fence's indentation; a header
    // or a call's function line wrapped in markdown without it, and so is any decorated
    // bracketed line of prose.
    std::string_view text;
  };

  // One line of the reply, without its LF.
  Line next(std::string_view line);
  bool in_fence() const noexcept { return fence_.has_value(); }

 private:
  struct Fence {
    char mark;           // '`' or '~'
    std::size_t length;  // of the run that opened it; a closing run is at least as long
    std::size_t indent;  // spaces before the opening run, taken off the content lines
  };
  static std::optional<Fence> opening_fence(std::string_view line);
  // The line, or the header it wraps in markdown; with names_function, the function line too.
  std::string_view header_text(std::string_view line, bool names_function);
  bool closes(std::string_view line) const;

  std::optional<Fence> fence_;
  bool in_notation_ = false;       // outside fences: a header line was met since the last fence
  bool after_call_header_ = false;  // the line before was a Call header: this one names the function
};

// The notation text of a reply: the notation lines outside fences and the contents of the fences
// that hold a block header, in reply order, markdown taken off headers; each stretch ends with an
// empty line when there are several, so no block runs on from one into the next. "" when there is
// no block header at all. The result is a view into reply when the notation is one stretch of it
// as it stands, else into scratch.
//
//     "Sure.\n```\n[CALL]\n[f]\nx:1\n```\nDone."  ->  "[CALL]\n[f]\nx:1\n"
std::string_view find_notation(std::string_view reply, std::string& scratch);

}  // namespace tarnwick
