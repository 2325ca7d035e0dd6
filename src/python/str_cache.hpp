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

#include "python/binding.hpp"
#include "python/ref.hpp"

namespace tarnwick::python {

// Short texts read a word at a time without a call to the C library: from 8 bytes on, whole words
// and then the last eight bytes (overlapping the word before); from 4, the first and last four;
// below, byte by byte. Nothing is read or written outside the text.
namespace short_text {

template <class Word>
inline Word load(const char* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Calls f with the words that cover text, in order; the same text always gives the same words.
template <class F>
inline void for_each_word(std::string_view text, F f) {
  const char* p = text.data();
  const std::size_t n = text.size();
  if (n >= 8) {
    for (std::size_t at = 0; at + 8 < n; at += 8) f(load<std::uint64_t>(p + at));
    f(load<std::uint64_t>(p + n - 8));
  } else if (n >= 4) {
    f(std::uint64_t{load<std::uint32_t>(p)} << 32 | load<std::uint32_t>(p + n - 4));
  } else if (n > 0) {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < n; ++i) w = w << 8 | static_cast<unsigned char>(p[i]);
    f(w);
  }
}

// Whether the text.size() bytes at stored are text.
inline bool equal(const char* stored, std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  if (n >= 8) {
    for (std::size_t at = 0; at + 8 < n; at += 8) {
      if (load<std::uint64_t>(stored + at) != load<std::uint64_t>(p + at)) return false;
    }
    return load<std::uint64_t>(stored + n - 8) == load<std::uint64_t>(p + n - 8);
  }
  if (n >= 4) {
    return load<std::uint32_t>(stored) == load<std::uint32_t>(p) &&
           load<std::uint32_t>(stored + n - 4) == load<std::uint32_t>(p + n - 4);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (stored[i] != p[i]) return false;
  }
  return true;
}

// Copies text to out, which has room for text.size() bytes.
inline void copy(char* out, std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  if (n >= 8) {
    for (std::size_t at = 0; at + 8 < n; at += 8) std::memcpy(out + at, p + at, 8);
    std::memcpy(out + n - 8, p + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(out, p, 4);
    std::memcpy(out + n - 4, p + n - 4, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) out[i] = p[i];
  }
}

}  // namespace short_text

// Direct-mapped: a text's slot holds the str made last for a text with that hash, so a lookup is
// one short hash and one compare, and unique texts (identifiers, prices) cost little more than
// no cache. Texts longer than MaxLength are made afresh each time.
template <std::size_t MaxLength>
class StrCache {
  static_assert(MaxLength < 256);

 public:
  // The slots are sized for input_bytes of input, so a small call does not pay for a large table;
  // below kLeastInput there are none: few texts can repeat there, and setting up slots, then
  // looking in them, cost more than the strs they would save.
  explicit StrCache(std::size_t input_bytes) : slots_(slot_count(input_bytes)), mask_(slots_.size() - 1) {}

  // Whether get() looks in slots at all (see the constructor).
  bool has_slots() const { return !slots_.empty(); }

  // A new reference to the str of text, or nothing with the Python exception set.
  Ref get(std::string_view text) {
    if (text.size() > MaxLength || slots_.empty()) return new_str(text);
    const std::uint64_t hash = hash_of(text);
    Slot& slot = slots_[hash & mask_];
    if (slot.str && slot.hash == hash && slot.size == text.size() && short_text::equal(slot.text, text)) {
      return Ref::borrow(slot.str.get());
    }
    Ref str = new_str(text);
    if (str) {
      slot.hash = hash;
      slot.size = static_cast<std::uint8_t>(text.size());
      short_text::copy(slot.text, text);
      slot.str = Ref::borrow(str.get());
    }
    return str;
  }

 private:
  struct Slot {
    Ref str;
    std::uint64_t hash = 0;  // of the text, so that most other texts are told apart without reading it
    std::uint8_t size = 0;
    char text[MaxLength];
  };

  static constexpr std::size_t kLeastInput = 256;

  // None, or a power of two from 8 to 4096: about one slot per 64 bytes of input.
  static std::size_t slot_count(std::size_t input_bytes) {
    if (input_bytes < kLeastInput) return 0;
    std::size_t count = 8;
    while (count < 4096 && count * 64 < input_bytes) count *= 2;
    return count;
  }

  // A word at a time: texts here are short, and a general-purpose hash costs more than making a
  // short str.
  static std::uint64_t hash_of(std::string_view text) {
    std::uint64_t hash = text.size() * 0x9E3779B97F4A7C15ULL;
    short_text::for_each_word(text, [&](std::uint64_t word) { hash = (hash ^ word) * 0xFF51AFD7ED558CCDULL; });
    // The slot is taken from the low bits, which a product fills only from the factors' low bits:
    // fold the high bits in.
    hash ^= hash >> 33;
    hash *= 0xC4CEB9FE1A85EC53ULL;
    return hash ^ (hash >> 33);
  }

  std::vector<Slot> slots_;
  std::size_t mask_;  // slots_.size() - 1, for the index of a hash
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
