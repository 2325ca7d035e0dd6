// The one size rule of the conversions that can turn a small input into a far larger output: the
// document export (shared references nest records exponentially, keys repeat on every record),
// the document import (every table repeats the document's plain members, short rows are padded
// to the first row's fields) and the Python module's tool results (a shared object is laid out
// once per reference). Such a conversion fails only when its output would pass
// max(64 MiB, 64 x the input size), output and input counted in bytes of text; below that it
// always succeeds, and past it it stops within time and memory proportional to the limit.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <utility>

#include "base/error.hpp"

namespace tarnwick {

inline constexpr std::size_t kOutputLimitFloor = std::size_t{64} << 20;
inline constexpr std::size_t kOutputLimitPerInputByte = 64;

// The most bytes of output an input of input_bytes may give.
constexpr std::size_t output_limit(std::size_t input_bytes) {
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  const std::size_t scaled =
      input_bytes > kMax / kOutputLimitPerInputByte ? kMax : input_bytes * kOutputLimitPerInputByte;
  return scaled > kOutputLimitFloor ? scaled : kOutputLimitFloor;
}

inline Error document_too_large(std::string detail) { return Error{ErrorCode::DocumentTooLarge, std::move(detail)}; }

}  // namespace tarnwick
