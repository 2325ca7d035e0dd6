#include "base/char_buffer.hpp"

#include <new>

namespace tarnwick {

void CharBuffer::grow(std::size_t n) {
  std::size_t capacity = capacity_ == 0 ? 128 : capacity_;
  while (capacity - size_ < n + 1) capacity *= 2;  // + 1 keeps room for a terminating NUL
  auto* data = static_cast<char*>(std::realloc(data_, capacity));
  if (data == nullptr) throw std::bad_alloc();
  data_ = data;
  capacity_ = capacity;
}

}  // namespace tarnwick
