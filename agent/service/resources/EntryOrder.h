// The entries of a map of keys in the map's order, as one array of pointers to them, for a
// reader that walks every entry again and again (a database save).
//
// Keys are ordered by hash, so a map's entries lie in memory in the order they were made and a
// walk through the map's tree waits for memory at nearly every step. The array is made once by
// one such walk and then kept in step with the map: an entry that comes or goes is put in or
// taken out in its place (one move of the array's tail, found by a binary search). Only after
// more such moves between two readings than a walk would cost is the array made again, by the
// next reading.
//
// The owner calls Inserted after an insert into the map, Erasing before an erase (while the
// entry can still be read), and Invalidate after a clear, all under the lock that guards the
// map; Of is called under that lock too. An entry's value may change without a call: the array
// points to the entries, not to copies. Not synchronised itself.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vedev {

// How many entries may be moved in the middle of an order between two readings before it is
// made again instead: one move shifts the tail of an array of pointers, which costs a small part
// of the walk through the map's tree that making it again takes.
constexpr uint32_t kOrderMovesPerReading = 16;

template <class Map>
class EntryOrder {
 public:
  using Entry = typename Map::value_type;

  void Invalidate() { m_valid = false; }

  static constexpr size_t kNone = SIZE_MAX;

  // `entry` has just been put into the map. Answers its place in the array, or kNone when the
  // array is to be made again.
  size_t Inserted(const Entry* entry) {
    if (!m_valid) {
      return kNone;
    }
    // Keys mostly come in order (a load): such an entry goes at the end without a search.
    if (m_entries.empty() || m_entries.back()->first < entry->first) {
      m_entries.push_back(entry);
      return m_entries.size() - 1;
    }
    if (!Move()) {
      return kNone;
    }
    const size_t at = static_cast<size_t>(Find(entry) - m_entries.begin());
    m_entries.insert(m_entries.begin() + static_cast<ptrdiff_t>(at), entry);
    return at;
  }

  // `entry` is about to leave the map.
  void Erasing(const Entry* entry) {
    if (!m_valid) {
      return;
    }
    if (!m_entries.empty() && m_entries.back() == entry) {
      m_entries.pop_back();
      return;
    }
    if (!Move()) {
      return;
    }
    auto at = Find(entry);
    if (at == m_entries.end() || *at != entry) {
      m_valid = false;  // not the map's order any more: made again
      return;
    }
    m_entries.erase(at);
  }

  // The place of `entry`, which is in the map, in an array that is valid; kNone otherwise.
  size_t PlaceOf(const Entry* entry) {
    if (!m_valid) {
      return kNone;
    }
    auto at = Find(entry);
    return at != m_entries.end() && *at == entry ? static_cast<size_t>(at - m_entries.begin())
                                                 : kNone;
  }

  // The entries of `map` in its order.
  const std::vector<const Entry*>& Of(const Map& map) {
    m_moves = 0;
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

  // How many times the array was made by a walk: a reader that keeps something per place (in
  // step with Inserted) starts again when this has moved.
  uint64_t Builds() const { return m_builds; }

 private:
  // The first place whose entry does not sort before `entry`.
  typename std::vector<const Entry*>::iterator Find(const Entry* entry) {
    return std::lower_bound(m_entries.begin(), m_entries.end(), entry,
                            [](const Entry* a, const Entry* b) { return a->first < b->first; });
  }

  // Counts a move in the middle; false, with the array given up, when there were too many.
  bool Move() {
    if (++m_moves > kOrderMovesPerReading) {
      m_valid = false;
      return false;
    }
    return true;
  }

  std::vector<const Entry*> m_entries;
  uint64_t m_builds = 0;
  uint32_t m_moves = 0;  // in the middle since the last reading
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
