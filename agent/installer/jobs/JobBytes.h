// A byte vector that leaves bytes uninitialised where it grows: for buffers that are sized and
// then filled at once (a file read into memory, a patch result, a decoded sound), which a vector
// of the standard allocator would first zero for nothing. Bytes added by a size-only resize hold
// no defined value until written; assign, insert and push_back initialise as usual.
//
// Buffers of several MiB come from the platform's large memory (huge pages where there are).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/LargeMemory.h"

namespace Installer {

template <typename T>
class DefaultInitAllocator {
 public:
  using value_type = T;

  DefaultInitAllocator() = default;
  template <typename U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

  T* allocate(size_t count) {
    if (!IsLarge(count)) return std::allocator<T>().allocate(count);
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* at = Quillmar::Platform::AllocateLargeMemory(count * sizeof(T));
    if (at == nullptr) throw std::bad_alloc();
    return static_cast<T*>(at);
  }
  void deallocate(T* at, size_t count) noexcept {
    if (IsLarge(count)) {
      Quillmar::Platform::FreeLargeMemory(at);
    } else {
      std::allocator<T>().deallocate(at, count);
    }
  }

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

 private:
  // The same count comes to deallocate as went to allocate, so both take the same road.
  static bool IsLarge(size_t count) {
    return count >= Quillmar::Platform::kLargeMemoryBytes / sizeof(T);
  }
};

using JobBytes = std::vector<uint8_t, DefaultInitAllocator<uint8_t>>;

}  // namespace Installer
