// A growable byte buffer in malloc'd memory. Hot writers fill it through raw pointers, and the C
// interface hands its memory to the caller without copying it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace tarnwick {

class CharBuffer {
 public:
  CharBuffer() = default;
  explicit CharBuffer(std::size_t capacity) { grow(capacity); }
  CharBuffer(const CharBuffer&) = delete;
  CharBuffer& operator=(const CharBuffer&) = delete;
  CharBuffer(CharBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  CharBuffer& operator=(CharBuffer&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    return *this;
  }
  ~CharBuffer() { std::free(data_); }

  // Where the next n bytes go; write them, then commit the end of what was written.
  // The writers call these once per piece of output: inlined, a piece costs a compare and a copy.
  [[gnu::always_inline]] char* room_for(std::size_t n) {
    if (capacity_ - size_ < n) grow(n);
    return data_ + size_;
  }
  void commit(const char* end) { size_ = static_cast<std::size_t>(end - data_); }

  [[gnu::always_inline]] void append(std::string_view s) {
    char* p = room_for(s.size());
    std::memcpy(p, s.data(), s.size());
    size_ += s.size();
  }
  [[gnu::always_inline]] void push_back(char c) {
    *room_for(1) = c;
    ++size_;
  }

  std::size_t size() const { return size_; }
  // Empties the buffer and keeps its memory, for a writer that hands its text on in pieces.
  void clear() { size_ = 0; }
  std::string_view view() const { return {data_, size_}; }

  // The bytes followed by a NUL, now owned by the caller, who releases them with free().
  char* release_c_string() {
    push_back('\0');
    size_ = capacity_ = 0;
    return std::exchange(data_, nullptr);
  }

 private:
  // Out of line (char_buffer.cpp): only the inlined fast paths belong in the writers.
  void grow(std::size_t n);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace tarnwick
