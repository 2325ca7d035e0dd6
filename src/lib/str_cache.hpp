// One str object for every repetition of a text: tables repeat short cells (names, codes, empty
// values) and documents and messages repeat their keys. A repeated key str also keeps its hash,
// so dict insertion skips hashing it again.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/binding.hpp"
#include "lib/ref.hpp"

namespace tarnwick::python {

// Direct-mapped: a text's slot holds the str made last for a text with that hash, so a lookup is
// one hash and one compare, and unique texts (identifiers, prices) cost little more than no cache.
class StrCache {
 public:
  // Texts longer than max_length are made afresh each time. The slots are sized for input_bytes
  // of input, so a small call does not pay for a large table.
  StrCache(std::size_t max_length, std::size_t input_bytes)
      : max_length_(max_length), slots_(slot_count(input_bytes)) {}

  // A new reference to the str of text, or nothing with the Python exception set.
  Ref get(std::string_view text) {
    if (text.size() > max_length_) return new_str(text);
    Slot& slot = slots_[std::hash<std::string_view>{}(text) & (slots_.size() - 1)];
    if (slot.str && slot.text == text) return Ref::borrow(slot.str.get());
    Ref str = new_str(text);
    if (str) {
      slot.text.assign(text);
      slot.str = Ref::borrow(str.get());
    }
    return str;
  }

 private:
  // A power of two from 8 to 4096: about one slot per 64 bytes of input.
  static std::size_t slot_count(std::size_t input_bytes) {
    std::size_t count = 8;
    while (count < 4096 && count * 64 < input_bytes) count *= 2;
    return count;
  }

  struct Slot {
    std::string text;
    Ref str;
  };
  std::size_t max_length_;
  std::vector<Slot> slots_;
};

}  // namespace tarnwick::python
