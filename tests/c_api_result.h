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

// tarnwick_check_calls against one small catalogue, in the shape of the other functions.
inline char* check_calls_of_get_user(const char* reply) {
  return tarnwick_check_calls(
      "[SCHEMA:User]\nID:int|name:str\n[FUNCTIONS]\n[get_user]\nDESC[d]\nIN[user_id:int*|who:@User.ID]\nOUT[]\n", reply);
}

}  // namespace c_api_test
