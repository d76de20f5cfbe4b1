#pragma once

// A table of the MD5s of a file's chunks: digest i belongs to bytes
// [i x chunkSize, (i + 1) x chunkSize) of the file.
//
// The table owns its digest buffer (from the core allocator) and frees it when
// destroyed; it is neither copied nor moved. Not locked: one thread at a time.

#include <cstdint>

namespace Quillmar::Util {

struct MD5Table {
  MD5Table() = default;
  MD5Table(uint32_t chunkSize, bool fixedSize) : chunkSize(chunkSize), fixedSize(fixedSize) {}
  ~MD5Table();
  MD5Table(const MD5Table&) = delete;
  MD5Table& operator=(const MD5Table&) = delete;

  // Makes the table cover [offset, offset + length). A table that covers it
  // already answers true. A fixed-size table does not move its end: its buffer
  // is grown to the chunks already counted and the answer is whether that
  // holds the range. Otherwise the end becomes offset + length, the chunk count
  // follows, and the answer is whether the buffer could grow to hold them.
  static bool Reserve(MD5Table* table, uint64_t offset, uint64_t length);

  // Stores the MD5 of each chunk of `bytes` (which start at file `offset`, a
  // multiple of the chunk size) at the chunk's index; every chunk is chunkSize
  // bytes but the last, which is what remains. Chunks past the buffer, a
  // negative length and a table without a chunk size store nothing.
  static void HashRange(MD5Table* table, const void* bytes, uint64_t offset, int32_t length);

  // The digest of chunk i, null when the buffer does not hold it.
  const uint8_t* Digest(uint32_t index) const;

  uint32_t capacity = 0;    // bytes of `data`
  uint8_t* data = nullptr;  // 16-byte digests
  uint32_t chunkSize = 0;
  uint64_t end = 0;         // end of the covered range, in file bytes
  uint32_t chunkCount = 0;  // chunks covered
  bool fixedSize = false;
};

}  // namespace Quillmar::Util
