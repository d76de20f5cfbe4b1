#include "agent/installer/script/CommandPool.h"

#include <algorithm>
#include <new>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QM_POOL_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define QM_POOL_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define QM_POOL_POISON(block, size) ((void)(block), (void)(size))
#define QM_POOL_UNPOISON(block, size) ((void)(block), (void)(size))
#endif

namespace Installer {

class CommandPool::Hold {
 public:
  explicit Hold(std::atomic<bool>& locked) : m_locked(locked) {
    for (int spins = 0; m_locked.exchange(true, std::memory_order_acquire);) {
      while (m_locked.load(std::memory_order_relaxed)) {
        if (++spins > kSpinsBeforeYield) std::this_thread::yield();
      }
    }
  }
  ~Hold() { m_locked.store(false, std::memory_order_release); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  static constexpr int kSpinsBeforeYield = 64;
  std::atomic<bool>& m_locked;
};

CommandPool::~CommandPool() {
  for (void* slab : m_slabs) {
    QM_POOL_UNPOISON(slab, kSlabSize);
    ::operator delete(slab, std::align_val_t{kGranule});
  }
}

void* CommandPool::Allocate(size_t size) {
  if (size == 0) size = 1;
  if (size > kMaxPooledSize) return ::operator new(size);
  const size_t cls = ClassOf(size);
  const size_t blockSize = (cls + 1) * kGranule;
  Hold hold(m_locked);
  if (FreeBlock* block = m_free[cls]) {
    QM_POOL_UNPOISON(block, blockSize);
    m_free[cls] = block->next;
    ++m_live;
    return block;
  }
  if (m_bumpLeft < blockSize) {
    // The rest of the slab is too short for this class; it goes to the largest class it fills,
    // so that no slab space is lost.
    if (m_bumpLeft >= kGranule) {
      auto* rest = reinterpret_cast<FreeBlock*>(m_bump);
      const size_t restClass = m_bumpLeft / kGranule - 1;
      QM_POOL_UNPOISON(rest, sizeof(FreeBlock));
      rest->next = m_free[restClass];
      m_free[restClass] = rest;
      QM_POOL_POISON(rest, m_bumpLeft);
    }
    if (m_nextSlab == m_slabs.size()) {
      void* slab = ::operator new(kSlabSize, std::align_val_t{kGranule});
      try {
        m_slabs.push_back(slab);
      } catch (...) {
        ::operator delete(slab, std::align_val_t{kGranule});
        throw;
      }
      QM_POOL_POISON(slab, kSlabSize);
    }
    m_bump = static_cast<char*>(m_slabs[m_nextSlab++]);
    m_bumpLeft = kSlabSize;
  }
  void* block = m_bump;
  m_bump += blockSize;
  m_bumpLeft -= blockSize;
  ++m_live;
  QM_POOL_UNPOISON(block, blockSize);
  return block;
}

void CommandPool::Free(void* block, size_t size) {
  if (block == nullptr) return;
  if (size == 0) size = 1;
  if (size > kMaxPooledSize) {
    ::operator delete(block);
    return;
  }
  const size_t cls = ClassOf(size);
  auto* freed = static_cast<FreeBlock*>(block);
  Hold hold(m_locked);
  freed->next = m_free[cls];
  m_free[cls] = freed;
  QM_POOL_POISON(freed, (cls + 1) * kGranule);
  if (--m_live == 0) Empty();
}

void CommandPool::Empty() {
  // Every block is free: the slabs past the kept ones go back to the heap, the kept ones are
  // carved afresh, so that the classes' lists do not hold on to the last script's sizes.
  const size_t kept = std::clamp(m_nextSlab, kKeptSlabs, kMaxKeptSlabs);
  for (size_t i = kept; i < m_slabs.size(); ++i) {
    QM_POOL_UNPOISON(m_slabs[i], kSlabSize);
    ::operator delete(m_slabs[i], std::align_val_t{kGranule});
  }
  if (m_slabs.size() > kept) m_slabs.resize(kept);
  for (void* slab : m_slabs) QM_POOL_POISON(slab, kSlabSize);
  m_free.fill(nullptr);
  m_bump = nullptr;
  m_bumpLeft = 0;
  m_nextSlab = 0;
}

size_t CommandPool::SlabCountForTesting() {
  Hold hold(m_locked);
  return m_slabs.size();
}

CommandPool& CommandPool::Commands() {
  // Never destroyed: commands held by other static objects may go after it would.
  static CommandPool* const pool = new CommandPool();
  return *pool;
}

}  // namespace Installer
