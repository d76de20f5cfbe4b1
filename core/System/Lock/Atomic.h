// 32-bit atomic counters and compare-and-swap, the primitives every counted object and flag of
// the core library is built on.
#pragma once

#include <atomic>
#include <cstdint>

namespace Quillmar::Lock {

// A signed 32-bit word that several threads change. Lock-free on every target we build for, so
// it may also live in memory shared between processes.
using AtomicWord = std::atomic<int32_t>;
static_assert(AtomicWord::is_always_lock_free);
static_assert(sizeof(AtomicWord) == sizeof(int32_t));

// The primitive: adds `amount` and answers the value held BEFORE the add (full barrier).
inline int32_t AddAtomic(int32_t amount, AtomicWord& word) {
  return word.fetch_add(amount, std::memory_order_seq_cst);
}

// The same on a plain 32-bit word in raw memory (a mapped file or shared segment). The word must
// be 4-byte aligned and changed by every party only through these functions.
inline int32_t AddAtomic(int32_t amount, int32_t* word) {
  return std::atomic_ref<int32_t>(*word).fetch_add(amount, std::memory_order_seq_cst);
}

// Adds 1 and answers the NEW value.
inline int32_t AtomicIncrement(AtomicWord& counter) {
  return AddAtomic(1, counter) + 1;
}
inline int32_t AtomicIncrement(int32_t* counter) {
  return AddAtomic(1, counter) + 1;
}

// Subtracts 1 and answers the NEW value.
inline int32_t AtomicDecrement(AtomicWord& counter) {
  return AddAtomic(-1, counter) - 1;
}
inline int32_t AtomicDecrement(int32_t* counter) {
  return AddAtomic(-1, counter) - 1;
}

// Stores `desired` only when the word holds `expected`; answers whether it did.
inline bool CompareAndSwap(int32_t expected, int32_t desired, AtomicWord* address) {
  return address->compare_exchange_strong(expected, desired, std::memory_order_seq_cst);
}
inline bool CompareAndSwap(int32_t expected, int32_t desired, int32_t* address) {
  return std::atomic_ref<int32_t>(*address).compare_exchange_strong(expected, desired,
                                                                    std::memory_order_seq_cst);
}

}  // namespace Quillmar::Lock

namespace Quillmar::Util {

// Two adjacent counters of one record: a use count and a reference count.
struct Counters {
  Quillmar::Lock::AtomicWord uses{0};
  Quillmar::Lock::AtomicWord references{0};
};

// Increments both counters (uses first) and answers the reference count's new value.
inline int32_t CountersIncrement(Counters* record) {
  Quillmar::Lock::AtomicIncrement(record->uses);
  return Quillmar::Lock::AtomicIncrement(record->references);
}

}  // namespace Quillmar::Util
