// Whole-input reading with stdio: the CLI needs every byte before the reader starts, and the
// system's error text for a file it cannot open or read (a directory fails at the first read).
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

}  // namespace

Expected<std::string, std::string> read_input(std::string_view path) {
  if (path == "-") return read_stream(stdin);
  std::FILE* in = std::fopen(std::string(path).c_str(), "rb");
  if (in == nullptr) return unexpected(std::string(std::strerror(errno)));
  auto text = read_stream(in);
  std::fclose(in);
  return text;
}

}  // namespace tarnwick::cli
