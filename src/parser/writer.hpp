// The notation writer: one message in, its block of canonical notation text out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/unicode.hpp"
#include "base/expected.hpp"
#include "parser/model.hpp"

namespace tarnwick {

// Writes the block of one message, every line ending in LF. Texts are copied verbatim except that
// each CR, LF or CR LF inside a text becomes one space, so no value can start a line of its own.
// A message whose text would still be read back as other blocks is refused: a data or result
// record whose line begins with "[", a call argument key that begins with "[" or holds ":", an
// error message that begins with "[", or a function name whose line "[" + name + "]" begins
// with a block header (ErrorCode::CannotWrite).
Expected<std::string, Error> serialize_message(const AgentMessage& message);

// The same, appended to out. Returns the refusal, if any; out is then left as it was.
std::optional<Error> append_message(std::string& out, const AgentMessage& message);

// The line of one record of a Data block, LF included, appended to out as append_message writes
// it; for a writer that builds a block a record at a time. Refused, out left as it was, like a
// record in a message.
std::optional<Error> append_data_record(std::string& out, const Record& record);
// The same from cells the caller borrows.
std::optional<Error> append_data_record(std::string& out, std::span<const std::string_view> record);

// MARK: - Pieces of blocks
// The blocks above put together from borrowed texts, for a writer that reads its messages from
// another shape (the Python module writes straight from Python objects). The blocks of
// append_message are built of these same pieces, so each rule is spelled once. A refused piece may
// leave out partly written: the caller drops the whole message.
namespace pieces {

// A type as the writer needs it: its index in DslType's order, and for Reference its payload.
struct TypeView {
  std::size_t index = 0;
  std::string_view label;
  std::string_view field;
};

// s with every CR, LF or CR LF replaced by one space.
void append_text(std::string& out, std::string_view s);
// "[SCHEMA:" label "]" LF.
void append_schema_header(std::string& out, std::string_view label);
// A schema field or a parameter: "|" unless first, name ":" type word, "*" when marked (a required
// parameter of a function).
void append_param(std::string& out, bool first, std::string_view name, const TypeView& type, bool mark);
// "[DATA]" LF and "[FUNCTIONS]" LF; the records of a Data block are append_data_record's.
void append_data_header(std::string& out);
void append_functions_header(std::string& out);
// "[" name "]" LF "DESC[" description "]" LF "IN[": refused when the name line would open a block.
std::optional<Error> append_function_head(std::string& out, std::string_view name, std::string_view description);
// "]" LF "OUT[" between the inputs and the outputs; "]" LF LF after the outputs.
void append_function_outputs(std::string& out);
void append_function_end(std::string& out);
// "[CALL]" LF "[" name "]" LF.
void append_call_head(std::string& out, std::string_view function_name);
// key ":" value LF: refused when the key holds ":" or its line would begin with "[".
std::optional<Error> append_call_argument(std::string& out, std::string_view key, std::string_view value);
// "[RESULT]" LF "[" before the output schema; "]" LF after it.
void append_result_head(std::string& out);
void append_result_head_end(std::string& out);
// The status and error lines that close a result; refused when the error line would begin with "[".
std::optional<Error> append_result_tail(std::string& out, bool error, std::optional<std::string_view> message);

// Record lines written through a pointer, a cell at a time, for a writer that holds the room:
// inline, since a table has a call per cell.

// s with every CR, LF or CR LF replaced by one space, written at p, which has room for s.size()
// bytes (folding never lengthens a text); returns the end of what was written.
char* write_folded_text(char* p, std::string_view s) noexcept;

namespace scan {
// Whether one of the bytes of w, loaded from memory, is LF or CR: exactly when a byte of w ^ LFs
// or of w ^ CRs is zero (the borrow can only run upward from a byte that is itself zero).
template <class Word>
constexpr bool has_line_break(Word w) noexcept {
  constexpr Word kOnes = static_cast<Word>(0x0101010101010101u);
  constexpr Word kHighBits = static_cast<Word>(0x8080808080808080u);
  const Word lf = w ^ static_cast<Word>(kOnes * '\n');
  const Word cr = w ^ static_cast<Word>(kOnes * '\r');
  return ((((lf - kOnes) & ~lf) | ((cr - kOnes) & ~cr)) & kHighBits) != 0;
}

// Copies the Word at in + at to out + at; false, copying nothing, when it holds a line break.
template <class Word>
inline bool copy_word_without_break(char* out, const char* in, std::size_t at) noexcept {
  Word w;
  std::memcpy(&w, in + at, sizeof w);
  if (has_line_break(w)) return false;
  std::memcpy(out + at, &w, sizeof w);
  return true;
}
}  // namespace scan

// The same. Cells are short and nearly never hold a line break, so they are checked and copied in
// one pass a word at a time (the last word overlapping the one before), without a call; the rare
// one with a break is written again by write_folded_text.
inline char* write_text(char* p, std::string_view s) noexcept {
  const char* in = s.data();
  const std::size_t n = s.size();
  bool clear = true;
  if (n >= 8) {
    for (std::size_t i = 0; clear && i + 8 < n; i += 8) clear = scan::copy_word_without_break<std::uint64_t>(p, in, i);
    clear = clear && scan::copy_word_without_break<std::uint64_t>(p, in, n - 8);
  } else if (n >= 4) {
    clear = scan::copy_word_without_break<std::uint32_t>(p, in, 0) &&
            scan::copy_word_without_break<std::uint32_t>(p, in, n - 4);
  } else {
    for (std::size_t i = 0; clear && i < n; ++i) {
      clear = in[i] != '\n' && in[i] != '\r';
      p[i] = in[i];
    }
  }
  return clear ? p + n : write_folded_text(p, s);
}

// The most room write_record_cell takes for cell.
inline std::size_t record_cell_room(std::string_view cell) noexcept { return cell.size() + 2; }

// One cell of a record line at p: "|" unless it is the first, then its text, or "_" for an empty
// one. Returns the end of what was written.
inline char* write_record_cell(char* p, bool first, std::string_view cell) noexcept {
  if (!first) *p++ = '|';
  if (cell.empty()) {
    *p++ = '_';
    return p;
  }
  return write_text(p, cell);
}

// Ends the record line written at [line, end) with LF (room for it at end) and returns the end of
// the line; nullptr when the line reads as one beginning with "[", which the writer refuses with
// record_refusal().
inline char* end_record_line(char* line, char* end) noexcept {
  if (trim_white_space(std::string_view(line, static_cast<std::size_t>(end - line))).starts_with('[')) return nullptr;
  *end = '\n';
  return end + 1;
}
Error record_refusal();

}  // namespace pieces

namespace detail {
// Index of the first CR or LF in s at or after from, or s.size().
std::size_t find_line_break(std::string_view s, std::size_t from) noexcept;
}  // namespace detail

}  // namespace tarnwick
