// The entries of a map of keys in the map's order, as one array of pointers to them, for a
// reader that walks every entry again and again (a database save).
//
// Keys are ordered by hash, so a map's entries lie in memory in the order they were made and a
// walk through the map's tree waits for memory at nearly every step. The array is made once by
// one such walk and kept until the map gains or loses an entry; walking it, the reader fetches
// the entries some steps ahead of its turn (Prefetch), so their waits overlap.
//
// The owner calls Invalidate after every insert, erase or clear of the map, under the lock that
// guards the map; Of is called under that lock too. An entry's value may change without
// Invalidate: the array points to the entries, not to copies. Not synchronised itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vedev {

template <class Map>
class EntryOrder {
 public:
  using Entry = typename Map::value_type;

  void Invalidate() { m_valid = false; }

  // The entries of `map` in its order.
  const std::vector<const Entry*>& Of(const Map& map) {
    if (!m_valid || m_entries.size() != map.size()) {
      ++m_builds;
      m_entries.clear();
      m_entries.reserve(map.size());
      for (const Entry& entry : map) {
        m_entries.push_back(&entry);
      }
      m_valid = true;
    }
    return m_entries;
  }

  // How many times the array was made: a reader that keeps something per entry makes it again
  // when this has moved.
  uint64_t Builds() const { return m_builds; }

 private:
  std::vector<const Entry*> m_entries;
  uint64_t m_builds = 0;
  bool m_valid = false;
};

// How many entries ahead of the one being read a walk fetches the next.
constexpr size_t kFetchAhead = 16;

// Asks for the cache lines of `bytes` bytes at `at` to be brought into the cache (every line
// the range touches, also when it starts in the middle of one); nothing else happens.
inline void Prefetch(const void* at, size_t bytes) {
  constexpr uintptr_t kLine = 64;
  const uintptr_t first = reinterpret_cast<uintptr_t>(at) & ~(kLine - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(at) + (bytes > 0 ? bytes : 1);
  for (uintptr_t line = first; line < end; line += kLine) {
    __builtin_prefetch(reinterpret_cast<const void*>(line));
  }
}

}  // namespace Vedev
