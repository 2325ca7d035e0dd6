/*
 * Checks which part of a reply find_notation takes as notation, and how without_markdown strips
 * the wrapping from one bracketed line. A single table drives two parameterized tests: one passes
 * each reply as it stands, the other passes it as the front of a longer buffer. Both compare the
 * whole result, so line ends and added blank lines count. The without_markdown cases have a small
 * table of their own and share no state with the rest.
 */
#include "calls/find_notation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace tarnwick {
namespace {

struct Reply {
  // Rows fill these by position and all three have the same type, so swapped columns would still
  // compile. The views point at string literals, which outlive every test.
  std::string_view name, reply, notation;
};

// Trailing newlines in the last column are deliberate. One untouched stretch comes back as it
// stands, as in standalone, while joined or rewritten notation gains a newline after each piece:
// two_fences_joined turns two fence bodies into "[CALL]\n[f]\n\n[CALL]\n[g]\n\n". An empty last
// column means no notation was found.
const Reply kReplies[] = {
    // name                  reply                                                      notation found
    {"empty", "", ""},
    {"prose_only", "Sure, I can help with that.\n", ""},
    {"standalone", "[CALL]\n[f]\nx:1\n", "[CALL]\n[f]\nx:1\n"},
    {"after_prose", "Let me look.\n[CALL]\n[f]\nx:1\n", "[CALL]\n[f]\nx:1\n"},
    {"indented_header", "Here:\n  [CALL]\n[f]\n", "  [CALL]\n[f]\n"},
    {"schema_header", "ok\n[SCHEMA:User]\nID:int\n", "[SCHEMA:User]\nID:int\n"},
    {"not_a_header", "[SCHEMA]\n[call]\n", ""},
    {"fence_backticks", "Sure.\n```\n[CALL]\n[f]\nx:1\n```\nDone.\n", "[CALL]\n[f]\nx:1\n"},
    {"fence_tildes", "~~~\n[CALL]\n[f]\n~~~\n", "[CALL]\n[f]\n"},
    {"fence_info_string", "```tarnwick\n[CALL]\n[f]\n```\n", "[CALL]\n[f]\n"},
    {"fence_crlf", "Sure.\r\n```\r\n[CALL]\r\n[f]\r\n```\r\nDone.", "[CALL]\r\n[f]\r\n"},
    {"two_fences_joined", "A\n```\n[CALL]\n[f]\n```\nB\n```\n[CALL]\n[g]\n```\n", "[CALL]\n[f]\n\n[CALL]\n[g]\n\n"},
    {"code_fence_skipped", "```python\nprint('[CALL]')\n```\n```\n[CALL]\n[f]\n```\n", "[CALL]\n[f]\n"},
    {"notation_outside_fences_counts_too", "[CALL]\n[a]\n```\n[CALL]\n[f]\n```\n", "[CALL]\n[a]\n\n[CALL]\n[f]\n\n"},
    {"unclosed_fence_runs_to_end", "```\n[CALL]\n[f]\nx:1", "[CALL]\n[f]\nx:1"},
    {"longer_closing_run", "````\n[CALL]\n```\n````\n", "[CALL]\n```\n"},
    {"shorter_run_does_not_close", "````\n[CALL]\n[f]\n```\n", "[CALL]\n[f]\n```\n"},
    {"tilde_does_not_close_backticks", "```\n[CALL]\n[f]\n~~~\n```\n", "[CALL]\n[f]\n~~~\n"},
    {"closing_run_with_text_is_content", "```\n[CALL]\n[f]\n``` x\n```\n", "[CALL]\n[f]\n``` x\n"},
    {"backtick_in_info_is_no_fence", "``` a`b\n[CALL]\n[f]\n", "[CALL]\n[f]\n"},
    {"indented_fence_strips_indent", "  ```\n  [CALL]\n  [f]\n  x:1\n  ```\n", "[CALL]\n[f]\nx:1\n\n"},
    {"four_spaces_is_no_fence", "    ```\n[CALL]\n[f]\n", "[CALL]\n[f]\n"},
    {"fence_without_notation_then_notation", "```\ncode\n```\n[CALL]\n[f]\n", "[CALL]\n[f]\n"},
    {"unfenced_stops_at_next_fence", "[CALL]\n[f]\nx:1\n```python\ny = 2\n```\n", "[CALL]\n[f]\nx:1\n"},
    // Headers as models wrap them in markdown, and the function line after a Call header.
    {"bold_header", "Sure.\n**[CALL]**\n[f]\nx:1\n", "[CALL]\n[f]\nx:1\n\n"},
    {"heading_header_and_name", "### [CALL]\n### [f]\nx:1\n", "[CALL]\n[f]\nx:1\n\n"},
    {"inline_code_header", "`[SCHEMA:T]`\nID:int\n`[DATA]`\n1\n", "[SCHEMA:T]\nID:int\n[DATA]\n1\n\n"},
    {"colon_after_header", "[CALL]:\r\n**[f]:**\r\nx:1\r\n", "[CALL]\n[f]\nx:1\r\n\n"},
    {"decorated_in_fence", "```\n  **[CALL]**\n  [f]\n```\n", "[CALL]\n  [f]\n\n"},
    {"name_line_only_after_a_call", "[CALL]\n[f]\nx:1\n**[g]**\n", "[CALL]\n[f]\nx:1\n**[g]**\n"},
    {"decorated_non_header_is_prose", "**[Note]**\n### [call]\n", ""},
    {"decorated_near_miss_among_notation", "[CALL]\n[f]\n\n**[CALL] g**\n**[x]**\n", "[CALL]\n[f]\n\n[CALL] g\n**[x]**\n\n"},
    {"unbalanced_marks_are_prose", "**[CALL]*\n`[CALL]\n", ""},
    {"header_inside_a_sentence_is_prose", "Write `[CALL]` first.\n", ""},
};

class FindNotation : public ::testing::TestWithParam<Reply> {};

TEST_P(FindNotation, FindsTheNotationOfAReply) {
  const Reply& c = GetParam();
  // Declared outside the call so that it is still alive while the result is compared.
  std::string scratch;
  EXPECT_EQ(find_notation(c.reply, scratch), c.notation) << c.reply;
}

// The same reply inside a longer buffer: nothing may be read past the view.
TEST_P(FindNotation, ReadsOnlyItsView) {
  const Reply& c = GetParam();
  // The tail is itself valid notation, so an overrun changes the result: prose_only would yield a
  // call instead of nothing, and unclosed_fence_runs_to_end would run on past "x:1". The buffer
  // needs a name because the view passed below points into it.
  const std::string buffer = std::string(c.reply) + "\n[CALL]\n[extra]\n";
  std::string scratch;
  EXPECT_EQ(find_notation(std::string_view(buffer).substr(0, c.reply.size()), scratch), c.notation) << c.reply;
}

// The row name becomes the test name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, FindNotation, ::testing::ValuesIn(kReplies),
                         [](const auto& info) { return std::string(info.param.name); });

// Prose shows a decorated bracketed line without its markdown, so a near miss reads as one.
TEST(WithoutMarkdown, TakesOffWhatWrapsABracketedLine) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"**[CALL] get_user**", "[CALL] get_user"},
      {"###   `[call]`  ", "[call]"},
      {"***[CALL]***:", "[CALL]"},
      {"####### [CALL]", "####### [CALL]"},  // seven marks make no heading
      {"#[CALL]", "#[CALL]"},
      {"**bold** and [x]", "**bold** and [x]"},
      {"_a_", "_a_"},
      {"  [CALL]", "  [CALL]"},  // nothing to take off: the line as it is
  };
  // Wrapping comes off in layers: "***[CALL]***:" loses its colon and its stars. Letter case plays
  // no part here, so "[call]" is unwrapped too, although find_notation does not take it as a
  // header.
  for (const auto& [line, bare] : cases) EXPECT_EQ(without_markdown(line), bare) << line;
}

}  // namespace
}  // namespace tarnwick
