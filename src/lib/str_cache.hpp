// One str object for every repetition of a text: tables repeat short cells (names, codes, empty
// values) and documents repeat their keys. A repeated key str also keeps its hash, so dict
// insertion skips hashing it again.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lib/binding.hpp"
#include "lib/ref.hpp"

namespace tarnwick::python {

class StrCache {
 public:
  // Texts longer than max_length are made afresh each time; past max_entries nothing is added.
  StrCache(std::size_t max_length, std::size_t max_entries) : max_length_(max_length), max_entries_(max_entries) {}

  // A new reference to the str of text, or nothing with the Python exception set.
  Ref get(std::string_view text) {
    if (text.size() > max_length_) return new_str(text);
    auto found = strs_.find(text);
    if (found != strs_.end()) return Ref::borrow(found->second.get());
    Ref str = new_str(text);
    if (str && strs_.size() < max_entries_) strs_.emplace(std::string(text), Ref::borrow(str.get()));
    return str;
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  std::size_t max_length_;
  std::size_t max_entries_;
  std::unordered_map<std::string, Ref, Hash, std::equal_to<>> strs_;
};

}  // namespace tarnwick::python
