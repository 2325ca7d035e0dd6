// UTF-8 helpers shared by the reader and the faces: validation and Unicode white-space trimming.
// Views only; nothing here allocates.
#pragma once

#include <string_view>

namespace tarnwick {

// True when s is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view s) noexcept;

// s without Unicode White_Space characters at either end (ASCII TAB..CR and space, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000). The result is a view into s.
std::string_view trim_white_space(std::string_view s) noexcept;

}  // namespace tarnwick
