// The bytes written so far into blocks of a partial data file that no single write covered.
//
// A block counts as complete once the byte ranges written into it cover all of it (the last
// block only its short length); writing the same bytes twice does not count them twice. One
// tracker per partial file, made on the first partial write and guarded by its owner's mutex.
// Counts of a file closed while blocks were half written are kept in a process-wide map under
// the file's key (its lock path with '/' separators) and taken over by the next tracker of that
// key; the map has its own mutex.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Quillmar::Storage {

class PartialBlockTracker {
 public:
  // Written ranges of one block: sorted, disjoint [begin, end) pairs.
  using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;
  using BlockMap = std::map<uint32_t, Ranges>;

  PartialBlockTracker(uint32_t blockSize, uint32_t blockCount, uint32_t lastBlockLength,
                      const std::string& lockPath);
  ~PartialBlockTracker();
  PartialBlockTracker(const PartialBlockTracker&) = delete;
  PartialBlockTracker& operator=(const PartialBlockTracker&) = delete;

  // Records `length` bytes written at `offsetInBlock` of the block; true when the block is
  // now complete (its entry is then dropped).
  bool Add(uint32_t block, uint32_t offsetInBlock, uint32_t length);
  // Whether the bytes [begin, end) of a block that is not complete were all written.
  bool Covers(uint32_t block, uint32_t begin, uint32_t end) const;
  // Drops what was recorded for blocks first..last (their data no longer count).
  void Forget(uint32_t first, uint32_t last);
  size_t PendingBlocks() const { return m_blocks.size(); }

 private:
  uint32_t Needed(uint32_t block) const;

  uint32_t m_lastBlockLength;  // 0 = the last block is full
  uint32_t m_blockSize;
  uint32_t m_blockCount;
  BlockMap m_blocks;
  std::string m_key;
};

// Empties the process-wide map of counts kept for closed files.
void ClearPartialBlockMap();
// Blocks with counts kept for the key. For tests.
size_t PartialBlockMapEntriesForTesting(const std::string& lockPath);

}  // namespace Quillmar::Storage
