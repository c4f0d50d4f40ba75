// A fixed-size array of trivially copyable values that is not initialised.
//
// The finishing pass fills several arrays of millions of elements from many threads. A vector
// would first zero them on one thread, touching every page before the real writes; this array
// leaves the memory untouched, so each page is first touched by the thread that fills it.
// Every element must be written before it is read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "core/util/huge_page_allocator.h"

namespace util {

template <typename T>
class BigArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  BigArray() = default;
  explicit BigArray(size_t n, huge_pages::Pages pages = huge_pages::Pages::kHuge)
      : data_(n ? HugePageAllocator<T>().allocate(n, pages) : nullptr), size_(n) {}
  ~BigArray() { release(); }
  BigArray(const BigArray& o) : BigArray(o.size_) { std::copy(o.begin(), o.end(), begin()); }
  BigArray& operator=(const BigArray& o) { return *this = BigArray(o); }
  BigArray(BigArray&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
  BigArray& operator=(BigArray&& o) noexcept {
    if (this != &o) {
      release();
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
    }
    return *this;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

 private:
  void release() {
    if (data_) huge_pages::deallocate(data_, size_ * sizeof(T));
    data_ = nullptr;
    size_ = 0;
  }

  T* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace util
