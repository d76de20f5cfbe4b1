// A set of pointers for many look-ups of which few find something: a save asks, for each of
// 100 000 nodes, whether it is among the few that reported a change. A bit per pointer's hash
// answers most look-ups from a table that stays in the cache; only a set bit asks the exact set.
// The pointers are compared, never followed. Not synchronised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace Vedev {

template <class T>
class PointerSet {
 public:
  // The set becomes `items` (which may repeat). The room of both tables is kept from call to call.
  void Assign(const std::vector<const T*>& items) {
    m_exact.clear();
    m_exact.insert(items.begin(), items.end());
    uint32_t bitsLog = 6;
    while ((size_t{1} << bitsLog) < kBitsPerItem * m_exact.size() && bitsLog < kMaxBitsLog) {
      ++bitsLog;
    }
    m_shift = 64 - bitsLog;
    m_bits.assign((size_t{1} << bitsLog) / 64, 0);
    for (const T* item : m_exact) {
      const uint64_t bit = Bit(item);
      m_bits[bit / 64] |= uint64_t{1} << (bit % 64);
    }
  }

  bool Empty() const { return m_exact.empty(); }

  bool Contains(const T* item) const {
    if (m_exact.empty()) {
      return false;
    }
    const uint64_t bit = Bit(item);
    if ((m_bits[bit / 64] >> (bit % 64) & 1) == 0) {
      return false;
    }
    return m_exact.count(item) != 0;
  }

 private:
  // With 64 bits per pointer few look-ups of others hit a set bit; the table stops at 128 KiB,
  // where a long list of changes makes a save write most entries anew anyway.
  static constexpr size_t kBitsPerItem = 64;
  static constexpr uint32_t kMaxBitsLog = 20;

  uint64_t Bit(const T* item) const {
    return (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(item)) * 0x9e3779b97f4a7c15ull) >>
           m_shift;
  }

  std::unordered_set<const T*> m_exact;
  std::vector<uint64_t> m_bits;
  uint32_t m_shift = 58;
};

}  // namespace Vedev
