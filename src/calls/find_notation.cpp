// Fences recognised as markdown writes them: up to three spaces of indentation, a run of three or
// more backticks or tildes.
#include "calls/find_notation.hpp"

#include <utility>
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

// "[call" in any letter case: what a Call header, or a near miss of one, begins with.
bool begins_like_a_call(std::string_view text) {
  if (text.size() < 5 || text.front() != '[') return false;
  for (std::size_t i = 1; i < 5; ++i) {
    if ((text[i] | 0x20) != "[call"[i]) return false;
  }
  return true;
}

}  // namespace

bool is_block_header(std::string_view line) noexcept {
  const std::string_view t = trim_white_space(line);
  return t == "[DATA]" || t == "[FUNCTIONS]" || t == "[CALL]" || t == "[RESULT]" || t.starts_with("[SCHEMA:");
}

std::string_view without_markdown(std::string_view line) noexcept {
  const std::string_view trimmed = trim_white_space(line);
  std::string_view t = trimmed;
  // A heading: one to six "#" and a space.
  const std::size_t hashes = run_of(t, '#');
  if (hashes >= 1 && hashes <= 6 && hashes < t.size() && (t[hashes] == ' ' || t[hashes] == '\t')) {
    t = trim_white_space(t.substr(hashes));
  }
  // One colon after the header, inside the emphasis or outside it.
  bool colon_taken = false;
  const auto take_colon = [&] {
    if (!colon_taken && t.ends_with(':')) {
      t = trim_white_space(t.substr(0, t.size() - 1));
      colon_taken = true;
    }
  };
  take_colon();
  // Bold, italic and inline code: the same marks at both ends, peeled a pair at a time.
  while (t.size() >= 2 && (t.front() == '*' || t.front() == '_' || t.front() == '`') && t.back() == t.front()) {
    t = trim_white_space(t.substr(1, t.size() - 2));
    take_colon();
  }
  return t.size() != trimmed.size() && t.starts_with('[') ? t : line;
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

std::string_view ReplyLines::header_text(std::string_view line, bool names_function) {
  const std::string_view bare = without_markdown(without_cr(line));
  const bool decorated = bare.size() != without_cr(line).size();
  if (is_block_header(bare)) {
    after_call_header_ = trim_white_space(bare) == "[CALL]";
    return decorated ? bare : line;
  }
  // A decorated near miss among the notation is shown as one too, so it is refused, not skipped.
  if (decorated && (begins_like_a_call(bare) || (names_function && bare.ends_with(']')))) return bare;
  return line;
}

ReplyLines::Line ReplyLines::next(std::string_view raw) {
  const std::string_view line = without_cr(raw);
  const bool names_function = std::exchange(after_call_header_, false);
  if (fence_) {
    if (closes(line)) {
      fence_.reset();
      return {Kind::FenceCloses, raw};
    }
    return {Kind::Fenced, header_text(raw.substr(std::min(fence_->indent, leading_spaces(line))), names_function)};
  }
  if ((fence_ = opening_fence(line))) {
    in_notation_ = false;
    return {Kind::FenceOpens, raw};
  }
  const std::string_view text = header_text(raw, names_function);
  if (!in_notation_ && is_block_header(text)) in_notation_ = true;
  // Prose is shown without its markdown, so that a decorated near miss reads as one.
  return in_notation_ ? Line{Kind::Notation, text} : Line{Kind::Prose, without_markdown(line)};
}

std::string_view find_notation(std::string_view reply, std::string& scratch) {
  // Stretches of notation: unfenced runs of lines, and fence contents that hold a header.
  struct Stretch {
    std::size_t begin = 0;  // bytes of the reply
    std::size_t end = 0;
    std::vector<std::string_view> lines;  // as ReplyLines gives them: indentation and markdown taken off
    bool as_it_stands = true;             // every line is the reply's own
    bool has_header = false;
  };
  std::vector<Stretch> stretches;
  std::optional<Stretch> open;
  const auto close_open = [&] {
    if (open && open->has_header) stretches.push_back(std::move(*open));
    open.reset();
  };
  const auto add = [&](std::string_view raw, std::string_view text, std::size_t next) {
    open->end = next;
    open->lines.push_back(text);
    if (text.size() != raw.size()) open->as_it_stands = false;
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
        if (!open) open = Stretch{pos, next, {}, true, true};
        add(raw, line.text, next);
        break;
      case ReplyLines::Kind::FenceOpens:
        close_open();
        open = Stretch{next, next, {}, true, false};
        break;
      case ReplyLines::Kind::Fenced:
        add(raw, line.text, next);
        if (!open->has_header) open->has_header = is_block_header(line.text);
        break;
      case ReplyLines::Kind::FenceCloses: close_open(); break;
    }
    pos = next;
  }
  close_open();

  if (stretches.empty()) return {};
  if (stretches.size() == 1 && stretches.front().as_it_stands) {
    return reply.substr(stretches.front().begin, stretches.front().end - stretches.front().begin);
  }
  scratch.clear();
  for (const Stretch& stretch : stretches) {
    for (const std::string_view line : stretch.lines) {
      scratch += line;
      scratch += '\n';
    }
    scratch += '\n';  // a blank line ends whatever block the stretch left open
  }
  return scratch;
}

}  // namespace tarnwick
