// Input reading with stdio, whole for the conversions that need every byte before they start, in
// pieces for those that read as the text arrives; with the system's error text for a file it
// cannot open or read (a directory fails at the first read).
#include "cli/input.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarnwick::cli {

namespace {

Expected<std::string, std::string> read_stream(std::FILE* in) {
  std::string text;
  char buffer[1 << 16];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
  if (std::ferror(in)) return unexpected(std::string(std::strerror(errno)));
  return text;
}

// The stream of path, or its open error; fclose'd by the caller unless it is stdin.
Expected<std::FILE*, std::string> open_input(std::string_view path) {
  if (path == "-") return stdin;
  std::FILE* in = std::fopen(std::string(path).c_str(), "rb");
  if (in == nullptr) return unexpected(std::string(std::strerror(errno)));
  return in;
}

}  // namespace

std::optional<std::string> read_input_in_pieces(std::string_view path,
                                                const std::function<bool(std::string_view)>& on_piece) {
  auto in = open_input(path);
  if (!in) return in.error();
  std::optional<std::string> failure;
  char buffer[1 << 16];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, *in)) > 0) {
    if (!on_piece(std::string_view(buffer, n))) break;
  }
  if (std::ferror(*in)) failure = std::strerror(errno);
  if (*in != stdin) std::fclose(*in);
  return failure;
}

Expected<std::string, std::string> read_input(std::string_view path) {
  auto in = open_input(path);
  if (!in) return unexpected(in.error());
  auto text = read_stream(*in);
  if (*in != stdin) std::fclose(*in);
  return text;
}

}  // namespace tarnwick::cli
