// Texts cut into lines and record lines split at "|". The vector path is SSE2, part of every x86-64 CPU, so it needs no check
// at run time; elsewhere the portable path runs.
#include "parser/reader_split.hpp"

#include <cstdint>
#include <cstring>

#include "base/unicode.hpp"
#include "json_text/string_bytes.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick {

namespace {

// Inlined: a call per value costs as much as the value's own work.
inline __attribute__((always_inline)) void add_value(const char* begin, const char* end,
                                                     std::vector<std::string_view>& values) {
  const std::string_view value = trim_white_space({begin, static_cast<std::size_t>(end - begin)});
  values.push_back(value == "_" ? std::string_view{} : value);
}

#if defined(__SSE2__)
// Bit i of the results: byte i of block is "|", or is one JSON escapes.
struct BlockMasks {
  unsigned bars;
  unsigned specials;
};

BlockMasks masks_of(__m128i block) {
  const __m128i bars = _mm_cmpeq_epi8(block, _mm_set1_epi8('|'));
  const __m128i quotes = _mm_cmpeq_epi8(block, _mm_set1_epi8('"'));
  const __m128i backslashes = _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'));
  const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1F)), block);  // <= 0x1F
  return {static_cast<unsigned>(_mm_movemask_epi8(bars)),
          static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quotes, backslashes), controls)))};
}

bool split_record_sse2(std::string_view line, std::vector<std::string_view>& values) {
  values.clear();
  const char* const p = line.data();
  const std::size_t n = line.size();
  const char* start = p;
  unsigned specials = 0;
  auto take_bars = [&](unsigned bars, std::size_t base) {
    while (bars != 0) {
      const char* bar = p + base + static_cast<std::size_t>(__builtin_ctz(bars));
      add_value(start, bar, values);
      start = bar + 1;
      bars &= bars - 1;
    }
  };
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const BlockMasks masks = masks_of(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    specials |= masks.specials;
    take_bars(masks.bars, i);
  }
  if (i < n && n >= 16) {  // the tail: the line's last 16 bytes, less those already seen
    const unsigned seen = 16 - static_cast<unsigned>(n - i);
    const BlockMasks masks = masks_of(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16)));
    specials |= masks.specials >> seen;
    take_bars(masks.bars >> seen, i);
  } else if (i < n) {  // a short line, copied so that no byte past it is read
    alignas(16) char tail[16] = {};
    std::memcpy(tail, p, n);
    const unsigned inside = (1U << n) - 1;
    const BlockMasks masks = masks_of(_mm_load_si128(reinterpret_cast<const __m128i*>(tail)));
    specials |= masks.specials & inside;
    take_bars(masks.bars & inside, 0);
  }
  add_value(start, p + n, values);
  return specials == 0;
}
#endif

}  // namespace

std::size_t find_line_feed(std::string_view text) noexcept {
#if defined(__SSE2__)
  const char* const p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const auto feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('\n'))));
    if (feeds != 0) return i + static_cast<std::size_t>(__builtin_ctz(feeds));
  }
  while (i < n && p[i] != '\n') ++i;
  return i;
#else
  const void* lf = std::memchr(text.data(), '\n', text.size());
  return lf == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(lf) - text.data());
#endif
}

bool split_record(std::string_view line, std::vector<std::string_view>& values) {
#if defined(__SSE2__)
  return split_record_sse2(line, values);
#else
  return detail::split_record_portable(line, values);
#endif
}

namespace detail {

bool split_record_portable(std::string_view line, std::vector<std::string_view>& values) {
  values.clear();
  bool plain = true;
  const char* start = line.data();
  const char* const end = start + line.size();
  for (const char* c = start; c != end; ++c) {
    if (*c == '|') {
      add_value(start, c, values);
      start = c + 1;
    } else if (kStringSpecial[static_cast<unsigned char>(*c)]) {
      plain = false;
    }
  }
  add_value(start, end, values);
  return plain;
}

}  // namespace detail

}  // namespace tarnwick
