// Finding the notation inside a reply: one pass over its lines, fences recognised as markdown
// writes them (up to three spaces of indentation, a run of three or more backticks or tildes).
#include "calls/find_notation.hpp"

#include <cstddef>
#include <optional>
#include <vector>

#include "base/unicode.hpp"

namespace tarnwick {

namespace {

struct Fence {
  char mark;            // '`' or '~'
  std::size_t length;   // of the run that opened it; a closing run is at least as long
  std::size_t indent;   // spaces before the opening run, taken off the content lines
};

// A stretch of the reply between two fences, and the indentation to take off its lines.
struct Piece {
  std::size_t begin;
  std::size_t end;
  std::size_t indent;
};

std::string_view without_cr(std::string_view line) {
  return !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
}

std::size_t leading_spaces(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}

std::size_t run_of(std::string_view s, char c) {
  std::size_t n = 0;
  while (n < s.size() && s[n] == c) ++n;
  return n;
}

std::optional<Fence> opening_fence(std::string_view line) {
  const std::size_t indent = leading_spaces(line);
  if (indent > 3 || indent == line.size()) return std::nullopt;
  const char mark = line[indent];
  if (mark != '`' && mark != '~') return std::nullopt;
  const std::size_t length = run_of(line.substr(indent), mark);
  if (length < 3) return std::nullopt;
  // A backtick in the info string would make the line inline code, not a fence.
  if (mark == '`' && line.substr(indent + length).find('`') != std::string_view::npos) return std::nullopt;
  return Fence{mark, length, indent};
}

bool closes(const Fence& fence, std::string_view line) {
  const std::size_t indent = leading_spaces(line);
  if (indent > 3) return false;
  const std::string_view rest = line.substr(indent);
  const std::size_t length = run_of(rest, fence.mark);
  if (length < fence.length) return false;
  return rest.find_first_not_of(" \t", length) == std::string_view::npos;
}

std::string_view without_indent(std::string_view line, std::size_t indent) {
  return line.substr(std::min(indent, leading_spaces(line)));
}

void append_piece(std::string& out, std::string_view reply, const Piece& piece) {
  std::string_view rest = reply.substr(piece.begin, piece.end - piece.begin);
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    const std::string_view line = rest.substr(0, lf);
    out += without_indent(line, piece.indent);
    out += '\n';
    rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
  }
}

}  // namespace

bool is_block_header(std::string_view line) noexcept {
  const std::string_view t = trim_white_space(line);
  return t == "[DATA]" || t == "[FUNCTIONS]" || t == "[CALL]" || t == "[RESULT]" || t.starts_with("[SCHEMA:");
}

std::string_view find_notation(std::string_view reply, std::string& scratch) {
  std::vector<Piece> pieces;  // fenced stretches that hold a header
  std::optional<Fence> open;
  Piece current{};
  bool current_has_header = false;
  std::size_t first_header = std::string_view::npos;     // outside every fence
  std::size_t fence_after_header = std::string_view::npos;  // the first fence opened after it

  std::size_t pos = 0;
  while (pos < reply.size()) {
    const std::size_t lf = reply.find('\n', pos);
    const std::size_t next = lf == std::string_view::npos ? reply.size() : lf + 1;
    const std::string_view line = without_cr(reply.substr(pos, (lf == std::string_view::npos ? reply.size() : lf) - pos));
    if (open) {
      if (closes(*open, line)) {
        current.end = pos;
        if (current_has_header) pieces.push_back(current);
        open.reset();
      } else if (!current_has_header && is_block_header(without_indent(line, open->indent))) {
        current_has_header = true;
      }
    } else if ((open = opening_fence(line))) {
      current = Piece{next, next, open->indent};
      current_has_header = false;
      if (first_header != std::string_view::npos && fence_after_header == std::string_view::npos) {
        fence_after_header = pos;
      }
    } else if (first_header == std::string_view::npos && is_block_header(line)) {
      first_header = pos;
    }
    pos = next;
  }
  if (open && current_has_header) {  // an unclosed fence runs to the end of the reply
    current.end = reply.size();
    pieces.push_back(current);
  }

  if (pieces.empty()) {
    if (first_header == std::string_view::npos) return {};
    const std::size_t end = fence_after_header == std::string_view::npos ? reply.size() : fence_after_header;
    return reply.substr(first_header, end - first_header);
  }
  if (pieces.size() == 1 && pieces.front().indent == 0) {
    return reply.substr(pieces.front().begin, pieces.front().end - pieces.front().begin);
  }
  scratch.clear();
  for (const Piece& piece : pieces) {
    append_piece(scratch, reply, piece);
    scratch += '\n';  // a blank line ends whatever block the previous fence left open
  }
  return scratch;
}

}  // namespace tarnwick
