// Shared by the fuzz targets. A failed check prints what broke and aborts: libFuzzer and the
// replay main both report that as a crash, with the input that caused it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/unicode.hpp"
#include "tarnwick.h"

#define FUZZ_CHECK(condition)                                                                 \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
      std::abort();                                                                           \
    }                                                                                         \
  } while (false)

namespace fuzz {

inline std::string_view bytes_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// What a C caller can pass: the bytes up to the first NUL, with a terminator.
inline std::string c_string_of(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = bytes_of(data, size);
  return std::string(bytes.substr(0, bytes.find('\0')));
}

// Checks a tarnwick_ result and releases it: NULL, or well-formed UTF-8 up to its terminator.
// Returns a copy of the text.
inline std::optional<std::string> take_c_result(char* result) {
  if (result == nullptr) return std::nullopt;
  std::string text(result);
  tarnwick_free_string(result);
  FUZZ_CHECK(tarnwick::is_valid_utf8(text));
  return text;
}

// Where the core's text is known: the C result is that text exactly (nothing cut at a NUL), and
// NULL when the core failed or its text holds a NUL.
inline void check_c_result_matches(const std::optional<std::string>& c_result,
                                   const std::optional<std::string>& core_text) {
  if (!core_text || core_text->find('\0') != std::string::npos) {
    FUZZ_CHECK(!c_result);
  } else {
    FUZZ_CHECK(c_result && *c_result == *core_text);
  }
}

}  // namespace fuzz
