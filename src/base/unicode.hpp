// UTF-8 helpers shared by the reader and the faces: validation and Unicode white-space trimming.
// Views only; nothing here allocates.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarnwick {

// The offset of the first byte of the first sequence in s that is not well-formed UTF-8 (an
// overlong form, a surrogate, above U+10FFFF, or cut off), or npos when there is none.
std::size_t first_invalid_utf8(std::string_view s) noexcept;

namespace detail {
// first_invalid_utf8 without vector instructions, the path of CPUs that lack them; the tests hold
// the vector path to it.
std::size_t first_invalid_utf8_portable(std::string_view s) noexcept;
}  // namespace detail

inline bool is_valid_utf8(std::string_view s) noexcept { return first_invalid_utf8(s) == std::string_view::npos; }

std::string_view trim_white_space_slow(std::string_view s) noexcept;

// s without Unicode White_Space characters at either end (ASCII TAB..CR and space, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000). The result is a view into s.
inline std::string_view trim_white_space(std::string_view s) noexcept {
  // Printable ASCII at both ends is the common case and cannot be white space.
  if (!s.empty()) {
    const auto front = static_cast<unsigned char>(s.front());
    const auto back = static_cast<unsigned char>(s.back());
    if (front > 0x20 && front < 0x80 && back > 0x20 && back < 0x80) return s;
  }
  return trim_white_space_slow(s);
}

}  // namespace tarnwick
