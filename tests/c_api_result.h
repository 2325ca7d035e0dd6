// Shared by the C-face tests: the shape of the four converting functions and the usual check.
#pragma once

#include <cstring>

#include "tarnwick.h"

namespace c_api_test {

using Entry = char* (*)(const char*);

// True when result holds exactly the expected text, or both are NULL.
inline bool result_is(const char* result, const char* expected) {
  if (expected == nullptr || result == nullptr) return result == expected;
  return std::strcmp(result, expected) == 0;
}

}  // namespace c_api_test
