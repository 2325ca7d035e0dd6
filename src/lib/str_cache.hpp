// One str object for every repetition of a text: tables repeat short cells (names, codes, empty
// values) and documents and messages repeat their keys. A repeated key str also keeps its hash,
// so dict insertion skips hashing it again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "lib/binding.hpp"
#include "lib/ref.hpp"

namespace tarnwick::python {

// Direct-mapped: a text's slot holds the str made last for a text with that hash, so a lookup is
// one short hash and one compare, and unique texts (identifiers, prices) cost little more than
// no cache. Texts longer than MaxLength are made afresh each time.
template <std::size_t MaxLength>
class StrCache {
  static_assert(MaxLength < 256);

 public:
  // The slots are sized for input_bytes of input, so a small call does not pay for a large table.
  explicit StrCache(std::size_t input_bytes) : slots_(slot_count(input_bytes)) {}

  // A new reference to the str of text, or nothing with the Python exception set.
  Ref get(std::string_view text) {
    if (text.size() > MaxLength) return new_str(text);
    Slot& slot = slots_[hash_of(text) & (slots_.size() - 1)];
    // An empty view may have no data at all, which memcmp and memcpy must not be given.
    if (slot.str && slot.size == text.size() && (text.empty() || std::memcmp(slot.text, text.data(), text.size()) == 0)) {
      return Ref::borrow(slot.str.get());
    }
    Ref str = new_str(text);
    if (str) {
      slot.size = static_cast<std::uint8_t>(text.size());
      if (!text.empty()) std::memcpy(slot.text, text.data(), text.size());
      slot.str = Ref::borrow(str.get());
    }
    return str;
  }

 private:
  struct Slot {
    Ref str;
    std::uint8_t size = 0;
    char text[MaxLength];
  };

  // A power of two from 8 to 4096: about one slot per 64 bytes of input.
  static std::size_t slot_count(std::size_t input_bytes) {
    std::size_t count = 8;
    while (count < 4096 && count * 64 < input_bytes) count *= 2;
    return count;
  }

  // Eight bytes at a time: texts here are short, and a general-purpose hash costs more than
  // making a short str.
  static std::size_t hash_of(std::string_view text) {
    std::uint64_t hash = text.size() * 0x9E3779B97F4A7C15ULL;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + at, 8);
      hash = (hash ^ word) * 0xFF51AFD7ED558CCDULL;
    }
    if (at < text.size()) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + at, text.size() - at);
      hash = (hash ^ word) * 0xFF51AFD7ED558CCDULL;
    }
    // The slot is taken from the low bits, which a product fills only from the factors' low bits:
    // fold the high bits in.
    hash ^= hash >> 33;
    hash *= 0xC4CEB9FE1A85EC53ULL;
    return static_cast<std::size_t>(hash ^ (hash >> 33));
  }

  std::vector<Slot> slots_;
};

// Keys that come again and again from the same few places (string literals, the names in a
// schema) while those places stay unchanged: a key seen before is known by its address and
// length without reading its bytes. The caller vouches that the texts do not move or change
// while it uses this.
class KeysByAddress {
 public:
  // A borrowed str of key, held here until a later key takes its slot; nullptr with the Python
  // exception set when the str could not be made.
  template <std::size_t MaxLength>
  PyObject* get(std::string_view key, StrCache<MaxLength>& strs) {
    const auto address = reinterpret_cast<std::uintptr_t>(key.data());
    Known& known = known_[((address >> 3) ^ (address >> 12) ^ key.size()) % known_.size()];
    if (known.data != key.data() || known.size != key.size()) {
      Ref str = strs.get(key);
      if (!str) return nullptr;
      known = {key.data(), key.size(), std::move(str)};
    }
    return known.str.get();
  }

 private:
  struct Known {
    const char* data = nullptr;
    std::size_t size = 0;
    Ref str;
  };
  std::array<Known, 64> known_;
};

}  // namespace tarnwick::python
