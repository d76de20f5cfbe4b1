/*
 * Collects the byte ranges of half-written blocks until they join into one range over the whole
 * block. The constructor takes over the counts kept in the process-wide map under the same key,
 * and the destructor moves unfinished ones back. In between, Add, Covers and Forget work on the
 * object's own map without locking; g_mapMutex guards only the process-wide one.
 */
#include "archive/Packages/Storage/PartialBlockTracker.h"

#include <algorithm>
#include <mutex>

namespace Quillmar::Storage {

namespace {

std::mutex g_mapMutex;
std::map<std::string, PartialBlockTracker::BlockMap>& KeptCounts() {
  // Never freed, so a tracker destroyed during program exit can still store its counts.
  static auto* kept = new std::map<std::string, PartialBlockTracker::BlockMap>();
  return *kept;
}

std::string KeyOf(const std::string& lockPath) {
  std::string key = lockPath;
  std::replace(key.begin(), key.end(), '\\', '/');
  return key;
}

}  // namespace

PartialBlockTracker::PartialBlockTracker(uint32_t blockSize, uint32_t blockCount,
                                         uint32_t lastBlockLength, const std::string& lockPath)
    : m_lastBlockLength(lastBlockLength),
      m_blockSize(blockSize),
      m_blockCount(blockCount),
      m_key(KeyOf(lockPath)) {
  std::lock_guard<std::mutex> lock(g_mapMutex);
  auto found = KeptCounts().find(m_key);
  if (found != KeptCounts().end()) {
    m_blocks = std::move(found->second);
    KeptCounts().erase(found);
  }
}

PartialBlockTracker::~PartialBlockTracker() {
  if (m_blocks.empty()) return;
  std::lock_guard<std::mutex> lock(g_mapMutex);
  KeptCounts()[m_key] = std::move(m_blocks);
}

uint32_t PartialBlockTracker::Needed(uint32_t block) const {
  if (block + 1 == m_blockCount && m_lastBlockLength != 0) return m_lastBlockLength;
  return m_blockSize;
}

bool PartialBlockTracker::Add(uint32_t block, uint32_t offsetInBlock, uint32_t length) {
  const uint32_t needed = Needed(block);
  uint32_t begin = std::min(offsetInBlock, needed);
  uint32_t end = std::min(offsetInBlock + length, needed);
  auto found = m_blocks.find(block);
  if (found == m_blocks.end()) {
    // A block written whole in one go never gets an entry.
    if (begin == 0 && end == needed) return true;
    if (begin < end) m_blocks[block].push_back({begin, end});
    return false;
  }
  Ranges merged;
  for (const auto& range : found->second) {
    // Strict comparisons let ranges that only touch be merged: adding [100, 200) to [0, 100) and
    // [200, 300) leaves the single range [0, 300). Covers depends on this.
    if (range.second < begin || range.first > end) {
      merged.push_back(range);
    } else {
      begin = std::min(begin, range.first);
      end = std::max(end, range.second);
    }
  }
  merged.push_back({begin, end});
  std::sort(merged.begin(), merged.end());
  if (merged.size() == 1 && merged[0].first == 0 && merged[0].second == needed) {
    m_blocks.erase(found);
    return true;
  }
  found->second = std::move(merged);
  return false;
}

bool PartialBlockTracker::Covers(uint32_t block, uint32_t begin, uint32_t end) const {
  const auto found = m_blocks.find(block);
  if (found == m_blocks.end()) return false;
  // The ranges are disjoint and never touch (Add merges touching ones): one holds it all.
  return std::any_of(found->second.begin(), found->second.end(), [&](const auto& range) {
    return range.first <= begin && end <= range.second;
  });
}

void PartialBlockTracker::Forget(uint32_t first, uint32_t last) {
  // The upper bound makes last inclusive; first must not be greater than last, or the two
  // iterators form no valid range.
  m_blocks.erase(m_blocks.lower_bound(first), m_blocks.upper_bound(last));
}

void ClearPartialBlockMap() {
  std::lock_guard<std::mutex> lock(g_mapMutex);
  KeptCounts().clear();
}

size_t PartialBlockMapEntriesForTesting(const std::string& lockPath) {
  std::lock_guard<std::mutex> lock(g_mapMutex);
  auto found = KeptCounts().find(KeyOf(lockPath));
  return found == KeptCounts().end() ? 0 : found->second.size();
}

}  // namespace Quillmar::Storage
