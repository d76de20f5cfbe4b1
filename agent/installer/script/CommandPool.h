// Storage for command objects. A script of tens of thousands of elements makes as many commands
// while it is read, and frees them all together when its list goes; the general heap then spends
// more on finding and splitting blocks of a command's size than the parser spends on the element.
// The pool keeps a free list per size class (multiples of 16 bytes up to kMaxPooledSize), filled
// from slabs of kSlabSize bytes, so that making a command is a pop and freeing it a push.
//
// Blocks freed go back to their class's list for the next commands. When the last block in use
// comes back (the list of a script went), the pool keeps as many slabs as that use carved, at
// least kKeptSlabs and at most kMaxKeptSlabs, for the next script, and gives the rest back to the
// heap: the same script read again finds its memory in place, and a large install does not leave
// more than kMaxKeptSlabs of its commands' memory with a service that runs on. Sizes above kMaxPooledSize go to the general heap. In sanitizer builds a
// free block is poisoned, so that a use after free is still caught.
//
// Thread-safe: commands are made on the thread that prepares a run and freed on the run's worker
// thread; one spin lock guards the lists. It is held for a few instructions only (a pop, a push,
// a slab's allocation), so a waiter spins briefly and then yields.
#pragma once

#include <array>
#include <cstddef>
#include <atomic>
#include <vector>

namespace Installer {

class CommandPool {
 public:
  static constexpr size_t kGranule = 16;
  static constexpr size_t kMaxPooledSize = 1024;
  static constexpr size_t kSlabSize = 64 * 1024;
  // Kept while no block is in use: at least 4 MiB, and up to 16 MiB after a use that needed it
  // (the commands of a script of some 50 000 elements).
  static constexpr size_t kKeptSlabs = 64;
  static constexpr size_t kMaxKeptSlabs = 256;

  CommandPool() = default;
  ~CommandPool();
  CommandPool(const CommandPool&) = delete;
  CommandPool& operator=(const CommandPool&) = delete;

  // A block of at least `size` bytes, aligned to 16 bytes; throws std::bad_alloc as operator new.
  void* Allocate(size_t size);
  // Gives back a block that Allocate answered for the same `size`.
  void Free(void* block, size_t size);

  // The pool behind FileOperation's operator new.
  static CommandPool& Commands();

  size_t SlabCountForTesting();

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  static constexpr size_t kClasses = kMaxPooledSize / kGranule;

  static size_t ClassOf(size_t size) { return (size + kGranule - 1) / kGranule - 1; }

  class Hold;

  // Called with the lock held when no block is in use any more.
  void Empty();

  std::atomic<bool> m_locked{false};
  std::array<FreeBlock*, kClasses> m_free{};  // guarded by m_locked
  char* m_bump = nullptr;                     // the unused rest of the newest slab; guarded
  size_t m_bumpLeft = 0;                      // guarded by m_locked
  std::vector<void*> m_slabs;                 // guarded by m_locked
  size_t m_nextSlab = 0;  // the first slab not carved yet; guarded by m_locked
  size_t m_live = 0;      // blocks handed out and not given back; guarded by m_locked
};

}  // namespace Installer
