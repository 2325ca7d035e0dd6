// The bytes that are never plain content of a JSON string: '"', '\\' and 0x00..0x1F. The reader
// stops a run of content at them; the writer escapes them.
#pragma once

#include <array>

namespace tarnwick {

consteval std::array<bool, 256> make_string_special_table() {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}

inline constexpr std::array<bool, 256> kStringSpecial = make_string_special_table();

}  // namespace tarnwick
