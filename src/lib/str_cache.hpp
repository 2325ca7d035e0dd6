// One str object for every repetition of a text: tables repeat short cells (names, codes, empty
// values) and documents and messages repeat their keys. A repeated key str also keeps its hash,
// so dict insertion skips hashing it again.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/binding.hpp"
#include "lib/ref.hpp"

namespace tarnwick::python {

// Direct-mapped: a text's slot holds the str made last for a text with that hash, so a lookup is
// one hash and one compare, and unique texts (identifiers, prices) cost little more than no cache.
class StrCache {
 public:
  // Texts longer than max_length are made afresh each time.
  explicit StrCache(std::size_t max_length) : max_length_(max_length) {}

  // A new reference to the str of text, or nothing with the Python exception set.
  Ref get(std::string_view text) {
    if (text.size() > max_length_) return new_str(text);
    Slot& slot = (*slots_)[std::hash<std::string_view>{}(text) % kSlots];
    if (slot.str && slot.text == text) return Ref::borrow(slot.str.get());
    Ref str = new_str(text);
    if (str) {
      slot.text.assign(text);
      slot.str = Ref::borrow(str.get());
    }
    return str;
  }

 private:
  static constexpr std::size_t kSlots = 1024;
  struct Slot {
    std::string text;
    Ref str;
  };
  std::size_t max_length_;
  std::unique_ptr<std::array<Slot, kSlots>> slots_ = std::make_unique<std::array<Slot, kSlots>>();
};

}  // namespace tarnwick::python
