// A byte vector that leaves bytes uninitialised where it grows: for buffers that are sized and
// then filled at once (a file read into memory, a patch result, a decoded sound), which a vector
// of the standard allocator would first zero for nothing. Bytes added by a size-only resize hold
// no defined value until written; assign, insert and push_back initialise as usual.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace Installer {

template <typename T>
class DefaultInitAllocator {
 public:
  using value_type = T;

  DefaultInitAllocator() = default;
  template <typename U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

  T* allocate(size_t count) { return std::allocator<T>().allocate(count); }
  void deallocate(T* at, size_t count) noexcept { std::allocator<T>().deallocate(at, count); }

  // Default-initialises: nothing is written for a trivial type.
  template <typename U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }

  template <typename U>
  bool operator==(const DefaultInitAllocator<U>&) const noexcept {
    return true;
  }
};

using JobBytes = std::vector<uint8_t, DefaultInitAllocator<uint8_t>>;

}  // namespace Installer
