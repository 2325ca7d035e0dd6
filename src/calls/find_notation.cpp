// Fences recognised as markdown writes them: up to three spaces of indentation, a run of three or
// more backticks or tildes.
#include "calls/find_notation.hpp"

#include <vector>

#include "base/unicode.hpp"

namespace tarnwick {

namespace {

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

}  // namespace

bool is_block_header(std::string_view line) noexcept {
  const std::string_view t = trim_white_space(line);
  return t == "[DATA]" || t == "[FUNCTIONS]" || t == "[CALL]" || t == "[RESULT]" || t.starts_with("[SCHEMA:");
}

std::optional<ReplyLines::Fence> ReplyLines::opening_fence(std::string_view line) {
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

bool ReplyLines::closes(std::string_view line) const {
  const std::size_t indent = leading_spaces(line);
  if (indent > 3) return false;
  const std::string_view rest = line.substr(indent);
  const std::size_t length = run_of(rest, fence_->mark);
  if (length < fence_->length) return false;
  return rest.find_first_not_of(" \t", length) == std::string_view::npos;
}

ReplyLines::Line ReplyLines::next(std::string_view raw) {
  const std::string_view line = without_cr(raw);
  if (fence_) {
    if (closes(line)) {
      fence_.reset();
      return {Kind::FenceCloses, raw};
    }
    return {Kind::Fenced, raw.substr(std::min(fence_->indent, leading_spaces(line)))};
  }
  if ((fence_ = opening_fence(line))) {
    in_notation_ = false;
    return {Kind::FenceOpens, raw};
  }
  if (!in_notation_ && is_block_header(line)) in_notation_ = true;
  return {in_notation_ ? Kind::Notation : Kind::Prose, raw};
}

std::string_view find_notation(std::string_view reply, std::string& scratch) {
  // Stretches of notation: unfenced runs of lines, and fence contents that hold a header.
  struct Stretch {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t indent = 0;  // taken off each line
    bool has_header = false;
  };
  std::vector<Stretch> stretches;
  std::optional<Stretch> open;
  const auto close_open = [&] {
    if (open && open->has_header) stretches.push_back(*open);
    open.reset();
  };

  ReplyLines lines;
  std::size_t pos = 0;
  while (pos < reply.size()) {
    const std::size_t lf = reply.find('\n', pos);
    const std::size_t end = lf == std::string_view::npos ? reply.size() : lf;
    const std::size_t next = lf == std::string_view::npos ? reply.size() : lf + 1;
    const std::string_view raw = reply.substr(pos, end - pos);
    const ReplyLines::Line line = lines.next(raw);
    switch (line.kind) {
      case ReplyLines::Kind::Prose: break;
      case ReplyLines::Kind::Notation:
        if (!open) open = Stretch{pos, next, 0, true};
        open->end = next;
        break;
      case ReplyLines::Kind::FenceOpens:
        close_open();
        open = Stretch{next, next, leading_spaces(raw), false};
        break;
      case ReplyLines::Kind::Fenced:
        open->end = next;
        if (!open->has_header) open->has_header = is_block_header(line.text);
        break;
      case ReplyLines::Kind::FenceCloses: close_open(); break;
    }
    pos = next;
  }
  close_open();

  if (stretches.empty()) return {};
  if (stretches.size() == 1 && stretches.front().indent == 0) {
    return reply.substr(stretches.front().begin, stretches.front().end - stretches.front().begin);
  }
  scratch.clear();
  for (const Stretch& stretch : stretches) {
    std::string_view rest = reply.substr(stretch.begin, stretch.end - stretch.begin);
    while (!rest.empty()) {
      const std::size_t lf = rest.find('\n');
      const std::string_view line = rest.substr(0, lf);
      scratch += line.substr(std::min(stretch.indent, leading_spaces(line)));
      scratch += '\n';
      rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
    }
    scratch += '\n';  // a blank line ends whatever block the stretch left open
  }
  return scratch;
}

}  // namespace tarnwick
