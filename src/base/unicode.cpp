// UTF-8 validation and Unicode white-space trimming over byte views.
#include "base/unicode.hpp"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick {

namespace {

unsigned char byte_at(std::string_view s, std::size_t i) noexcept {
  return static_cast<unsigned char>(s[i]);
}

bool is_ascii_white_space(unsigned char c) noexcept {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// Length of the white-space character that starts s, or 0 when s does not start with one.
std::size_t leading_white_space_length(std::string_view s) noexcept {
  const unsigned char c = byte_at(s, 0);
  if (c < 0x80) return is_ascii_white_space(c) ? 1 : 0;
  if (s.size() >= 2 && c == 0xC2) {
    const unsigned char c1 = byte_at(s, 1);
    return (c1 == 0x85 || c1 == 0xA0) ? 2 : 0;
  }
  if (s.size() < 3) return 0;
  const unsigned char c1 = byte_at(s, 1);
  const unsigned char c2 = byte_at(s, 2);
  if (c == 0xE1) return (c1 == 0x9A && c2 == 0x80) ? 3 : 0;  // U+1680
  if (c == 0xE2) {
    if (c1 == 0x80) {
      const bool spaces = c2 >= 0x80 && c2 <= 0x8A;            // U+2000..U+200A
      const bool others = c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF;  // U+2028, U+2029, U+202F
      return (spaces || others) ? 3 : 0;
    }
    return (c1 == 0x81 && c2 == 0x9F) ? 3 : 0;  // U+205F
  }
  if (c == 0xE3) return (c1 == 0x80 && c2 == 0x80) ? 3 : 0;  // U+3000
  return 0;
}

// Length of the white-space character that ends s, or 0. Every multi-byte white-space character
// is 2 or 3 bytes long, so trying both suffix lengths is enough. The 3-byte window must hold one
// whole character: in "\v\xDA\x9E" it starts with an ASCII space that is not at the end.
std::size_t trailing_white_space_length(std::string_view s) noexcept {
  const unsigned char last = byte_at(s, s.size() - 1);
  if (last < 0x80) return is_ascii_white_space(last) ? 1 : 0;
  if (s.size() >= 2 && byte_at(s, s.size() - 2) == 0xC2) {
    return leading_white_space_length(s.substr(s.size() - 2));
  }
  if (s.size() >= 3 && leading_white_space_length(s.substr(s.size() - 3)) == 3) return 3;
  return 0;
}

}  // namespace

std::string_view trim_white_space_slow(std::string_view s) noexcept {
  while (!s.empty()) {
    const std::size_t n = leading_white_space_length(s);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    const std::size_t n = trailing_white_space_length(s);
    if (n == 0) break;
    s.remove_suffix(n);
  }
  return s;
}

namespace {

// Length of the well-formed sequence that starts at s[i], a byte of 0x80 or more, or 0 when there
// is none (an overlong form, a surrogate, above U+10FFFF, or cut off).
std::size_t sequence_length(std::string_view s, std::size_t i) noexcept {
  const unsigned char c = byte_at(s, i);
  std::size_t length = 0;
  unsigned char low = 0x80;  // allowed range of the second byte
  unsigned char high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;   // overlong
    if (c == 0xED) high = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;   // overlong
    if (c == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (length > s.size() - i) return 0;
  const unsigned char second = byte_at(s, i + 1);
  if (second < low || second > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    const unsigned char next = byte_at(s, i + k);
    if (next < 0x80 || next > 0xBF) return 0;
  }
  return length;
}

// The offset of the first byte of s at or after i that is 0x80 or more, or s.size(), eight bytes
// at a time.
std::size_t next_non_ascii_by_words(std::string_view s, std::size_t i) noexcept {
  const std::size_t n = s.size();
  for (; i + 8 <= n; i += 8) {
    std::uint64_t block = 0;
    std::memcpy(&block, s.data() + i, 8);
    if ((block & 0x8080808080808080ULL) != 0) break;
  }
  while (i < n && byte_at(s, i) < 0x80) ++i;
  return i;
}

// The same sixteen bytes at a time. SSE2 is part of every x86-64 CPU, so this needs no check at
// run time.
#if defined(__SSE2__)
std::size_t next_non_ascii_by_vectors(std::string_view s, std::size_t i) noexcept {
  const std::size_t n = s.size();
  for (; i + 16 <= n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(block));
    if (high != 0) return i + static_cast<std::size_t>(__builtin_ctz(high));
  }
  return next_non_ascii_by_words(s, i);
}
#endif

// Most text is ASCII with a few multi-byte characters: skip the ASCII runs fast and check each
// sequence byte by byte.
template <std::size_t (*next_non_ascii)(std::string_view, std::size_t) noexcept>
std::size_t first_invalid_utf8_with(std::string_view s) noexcept {
  std::size_t i = 0;
  while (true) {
    i = next_non_ascii(s, i);
    if (i == s.size()) return std::string_view::npos;
    do {
      const std::size_t length = sequence_length(s, i);
      if (length == 0) return i;
      i += length;
    } while (i < s.size() && byte_at(s, i) >= 0x80);
  }
}

}  // namespace

std::size_t first_invalid_utf8(std::string_view s) noexcept {
#if defined(__SSE2__)
  return first_invalid_utf8_with<next_non_ascii_by_vectors>(s);
#else
  return first_invalid_utf8_with<next_non_ascii_by_words>(s);
#endif
}

namespace detail {

std::size_t first_invalid_utf8_portable(std::string_view s) noexcept {
  return first_invalid_utf8_with<next_non_ascii_by_words>(s);
}

}  // namespace detail

}  // namespace tarnwick
