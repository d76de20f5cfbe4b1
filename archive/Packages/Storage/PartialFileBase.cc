/*
 * Writes put bytes in the data file first and then mark the blocks they complete: whole blocks get
 * their bit directly, pieces of a block are collected in the tracker until nothing of it is
 * missing. Each change of bits is reported through the virtual MarkDirty, so a derived class can
 * save it later. Reads test the same bits before they touch the file, unless the complete flag is
 * set, which overrides the bits. SetBitfield and SetBlockSize both refresh the cached word test,
 * so the bitfield and the block size must be changed through them alone.
 */
#include "archive/Packages/Storage/PartialFileBase.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "core/System/File/File.h"
#include "core/System/File/FileHelpers.h"
#include "core/System/File/Paths.h"
#include "core/System/Memory/Memory.h"
#include "core/System/String/String.h"

namespace Quillmar::Storage {

PartialFileBase::PartialFileBase(uint64_t logicalSize, int32_t version, int32_t blockSize,
                                 const File::StackRef& stack)
    : BackingStore(kKindPartialFile),
      m_logicalSize(logicalSize),
      m_blockSize(blockSize > 0 ? blockSize : kDefaultBlockSize),
      m_version(version),
      m_stack(stack) {
  SetBlockSize(m_blockSize);
}

void PartialFileBase::SetBlockSize(int32_t blockSize) {
  m_blockSize = blockSize;
  const uint32_t size = static_cast<uint32_t>(blockSize);
  // The shift is 14 for blocks of 16384 bytes. At -1 the word test stays off and block numbers
  // come from divisions.
  m_blockShift = blockSize > 0 && std::has_single_bit(size) ? std::countr_zero(size) : -1;
  CacheWordTest();
}

void PartialFileBase::SetBitfield(Bitfield* bitfield) {
  m_bitfield = bitfield;
  CacheWordTest();
}

void PartialFileBase::CacheWordTest() {
  // Cleared first, so each early return below leaves an end of 0, which sends every range to
  // IsRangePresentOutsideWords.
  m_words = nullptr;
  m_wordEnd = 0;
  if (m_bitfield == nullptr || m_blockShift < 0 || m_bitfield->bitCount <= 0) return;
  uint32_t wordCount = 0;
  const uint64_t* words = bitfield_words::WordsOf(m_bitfield, &wordCount);
  if (words == nullptr) return;
  // At most 2^31 blocks of at most 2^30 bytes: the end stays far below the offsets' range.
  const uint64_t blocks =
      std::min(static_cast<uint64_t>(m_bitfield->bitCount), uint64_t{wordCount} * 64);
  m_words = words;
  // With 100 bits but a single 64-bit word, 64 blocks count; at 16384 bytes each the end is
  // 1048576, and ranges beyond it take the slower path.
  m_wordEnd = blocks << m_blockShift;
}

bool PartialFileBase::IsRangePresentOutsideWords(int64_t offset, int64_t length) const {
  if (m_bitfield == nullptr) return false;
  // An empty range counts as present whatever its offset, so this test comes before the one for a
  // negative offset.
  if (length <= 0) return true;
  if (offset < 0) return false;
  // A range past the last offset there is runs past every file (and its end has no number).
  if (length > std::numeric_limits<int64_t>::max() - offset) return false;
  int64_t first;
  int64_t last;
  if (m_blockShift >= 0) {
    first = offset >> m_blockShift;
    last = (offset + length - 1) >> m_blockShift;
  } else {
    first = offset / m_blockSize;
    last = (offset + length - 1) / m_blockSize;
  }
  // Blocks the bitfield has no bit for count as missing, so a range running past it is refused
  // whole.
  if (last >= m_bitfield->bitCount) return false;
  return BitfieldRangeSet(m_bitfield, static_cast<uint32_t>(first), static_cast<uint32_t>(last));
}

PartialFileBase::~PartialFileBase() {
  DestroyBitfieldNow();
  m_lock.Release();
}

int64_t PartialFileBase::BlockCountOf(uint64_t logicalSize, int32_t blockSize) {
  if (blockSize <= 0 || logicalSize == 0) return 0;
  // Subtracting 1 before the division rounds up without the overflow that adding the block size
  // could cause: 40000 bytes in blocks of 16384 give 39999 / 16384 + 1 = 3. Size 0 is handled
  // above, since 0 - 1 would wrap.
  return static_cast<int64_t>((logicalSize - 1) / static_cast<uint64_t>(blockSize) + 1);
}

bool PartialFileBase::BlocksOf(int64_t offset, int64_t length, uint32_t* first,
                               uint32_t* last) const {
  const int64_t blocks = BlockCount();
  if (offset < 0 || length <= 0 || blocks == 0) return false;
  const int64_t from = offset / m_blockSize;
  // With 40000 bytes in blocks of 16384, the range of 20000 bytes at 30000 gives blocks 1 to 2:
  // its end lies in block 3, which is cut to the last block. A range starting past the end gets
  // from > to and is refused.
  const int64_t to = std::min<int64_t>((offset + length - 1) / m_blockSize, blocks - 1);
  if (from > to) return false;
  *first = static_cast<uint32_t>(from);
  *last = static_cast<uint32_t>(to);
  return true;
}

bool PartialFileBase::IsBlockPresent(uint32_t block) const {
  if (m_bitfield == nullptr || block >= static_cast<uint32_t>(m_bitfield->bitCount)) return false;
  return BitfieldTestBit(m_bitfield, block);
}

bool PartialFileBase::AreAllBlocksPresent() const {
  return BitfieldAllSet(m_bitfield);
}

bool PartialFileBase::ReadAt(void* buffer, int64_t offset, uint32_t count) {
  // The sign is tested before the cast, as a negative offset would turn into a huge unsigned one.
  if (offset < 0 || static_cast<uint64_t>(offset) + count > m_logicalSize || m_data == nullptr)
    return false;
  if (!m_complete.load() && count != 0 && !IsRangePresent(offset, count)) return false;
  return File::ReadAtExact(m_data, buffer, offset, count, 0);
}

bool PartialFileBase::ReadWritten(void* buffer, int64_t offset, uint32_t count) {
  if (offset < 0 || static_cast<uint64_t>(offset) + count > m_logicalSize || m_data == nullptr)
    return false;
  if (!m_complete.load() && count != 0) {
    const int64_t end = offset + count;
    // Holds off AddPartial and MarkRangeMissing, so a block's bit and its tracker entry are seen
    // in one consistent state. The lock is dropped before the file read.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int64_t block = offset / m_blockSize; block * m_blockSize < end; ++block) {
      if (IsBlockPresent(static_cast<uint32_t>(block))) continue;
      // Both ends are relative to the block, as the tracker wants them. For 1000 bytes at 16000
      // with blocks of 16384, block 0 is asked for [16000, 16384) and block 1 for [0, 616).
      const int64_t from = std::max(offset, block * m_blockSize) - block * m_blockSize;
      const int64_t to = std::min(end, (block + 1) * m_blockSize) - block * m_blockSize;
      if (m_tracker == nullptr ||
          !m_tracker->Covers(static_cast<uint32_t>(block), static_cast<uint32_t>(from),
                             static_cast<uint32_t>(to)))
        return false;
    }
  }
  return File::ReadAtExact(m_data, buffer, offset, count, 0);
}

bool PartialFileBase::FindFirstMissing(ByteRange* range) {
  const int64_t end = range->offset + range->length;
  int64_t position = range->offset;
  while (position < end) {
    if (!IsRangePresent(position, 1)) {
      // The end of the range stays where it was; only the present bytes in front are cut off.
      range->length -= position - range->offset;
      range->offset = position;
      return true;
    }
    position = (position / m_blockSize + 1) * m_blockSize;
  }
  return false;
}

// Expects the range to start at a missing byte, as FindFirstMissing leaves it. If the first byte
// is present the length becomes 0 and the answer is false.
bool PartialFileBase::MeasureMissingRun(ByteRange* range) {
  const int64_t end = range->offset + range->length;
  int64_t position = range->offset;
  while (position < end && !IsRangePresent(position, 1))
    position = (position / m_blockSize + 1) * m_blockSize;
  range->length = position - range->offset;
  return range->length > 0;
}

void PartialFileBase::AlignRequest(BlockRequest* request) {
  if (request->length == 0) {
    request->blockCount = 0;
    return;
  }
  // Widens the request to whole blocks, then cuts it at the end of the file. With 40000 bytes in
  // blocks of 16384, 100 bytes at 33000 become 7232 bytes at 32768, and the count below rounds up
  // to 1 for that short block.
  int64_t end = (request->offset + request->length + m_blockSize - 1) / m_blockSize * m_blockSize;
  end = std::min<int64_t>(end, static_cast<int64_t>(m_logicalSize));
  request->offset = request->offset / m_blockSize * m_blockSize;
  request->length = end - request->offset;
  request->blockCount = static_cast<int32_t>((request->length + m_blockSize - 1) / m_blockSize);
}

uint64_t PartialFileBase::GetLocalSize() const {
  if (m_complete.load()) return m_logicalSize;
  if (m_bitfield == nullptr) return 0;
  // Bits past the last block (set in an adopted file's last byte) are not data.
  uint64_t present = 0;
  const int64_t blocks = std::min<int64_t>(BlockCount(), m_bitfield->bitCount);
  for (int64_t i = 0; i < (blocks + 7) / 8; ++i) {
    uint8_t byte = BitfieldLoadByte(m_bitfield, static_cast<int32_t>(i));
    // Reached only when the block count is no multiple of 8: 3 blocks keep the low 3 bits (mask
    // 7), while with 8 blocks the loop ends before this index.
    if (i == blocks / 8) byte &= static_cast<uint8_t>((1u << (blocks % 8)) - 1);
    present += static_cast<uint64_t>(std::popcount(byte));
  }
  // The last block is counted at full size, so 3 present blocks of 16384 make 49152, which is
  // capped to a logical size of 40000.
  return std::min<uint64_t>(present * static_cast<uint64_t>(m_blockSize), m_logicalSize);
}

bool PartialFileBase::FlushToDisk() {
  const bool saved = SaveBitfield();
  // The bitfield is saved first so that the flush comes after its write. A failed save does not
  // stop the data from being flushed.
  return m_data != nullptr && File::FlushOnStack(m_stack, m_data) && saved;
}

bool PartialFileBase::WriteData(const void* buffer, int64_t offset, uint32_t count) {
  // Goes in as the wanted count and is compared afterwards, so a short write counts as a failure.
  uint32_t done = count;
  return File::WriteAtOnStackEx(m_stack, m_data, buffer, offset, &done, 0) && done == count;
}

bool PartialFileBase::WriteAt(const void* buffer, int64_t offset, uint32_t count) {
  if (offset < 0 || static_cast<uint64_t>(offset) + count > m_logicalSize || m_data == nullptr)
    return false;
  // A failed write returns before any marking, so no bit ever claims bytes that did not reach the
  // file.
  if (!WriteData(buffer, offset, count)) return false;
  MarkRangePresent(offset, static_cast<int32_t>(count));
  return true;
}

void PartialFileBase::AddPartial(uint32_t block, uint32_t offsetInBlock, uint32_t length) {
  bool complete;
  {
    // The count and the bit change together, under the lock MarkRangeMissing takes: a block
    // thrown away while its last bytes arrive is never set again by them.
    std::lock_guard<std::mutex> lock(m_mutex);
    // Made on the first partial write, so files written in whole blocks never need one. The
    // remainder passed in is the size of a short last block, or 0 when the size divides evenly.
    if (m_tracker == nullptr)
      m_tracker = std::make_unique<PartialBlockTracker>(
          static_cast<uint32_t>(m_blockSize), static_cast<uint32_t>(BlockCount()),
          static_cast<uint32_t>(m_logicalSize % static_cast<uint64_t>(m_blockSize)), m_lock.Path());
    complete = m_tracker->Add(block, offsetInBlock, length) && m_bitfield != nullptr &&
               block < static_cast<uint32_t>(m_bitfield->bitCount);
    if (complete) BitfieldSetBit(m_bitfield, block);
  }
  // Called after the lock is released: the dirty range is guarded by the same mutex, which a
  // thread cannot lock twice.
  if (complete) MarkDirty(static_cast<int32_t>(block), static_cast<int32_t>(block));
}

// Splits the range into a head, whole blocks and a tail. With 40000 bytes in blocks of 16384,
// 30000 bytes at 10000 give 6384 bytes to block 0, set block 1 directly, and give 7232 bytes to
// block 2, which is all that short last block holds.
void PartialFileBase::MarkRangePresent(int64_t offset, int32_t count) {
  if (offset < 0 || count <= 0 || m_bitfield == nullptr) return;
  const int64_t size = m_blockSize;
  int64_t position = offset;
  int64_t remaining = count;
  const uint32_t firstBlock = static_cast<uint32_t>(position / size);
  const int64_t boundary = (firstBlock + 1) * size;
  if (position + remaining <= boundary) {
    AddPartial(firstBlock, static_cast<uint32_t>(position % size),
               static_cast<uint32_t>(remaining));
    return;
  }
  if (position % size != 0) {
    AddPartial(firstBlock, static_cast<uint32_t>(position % size),
               static_cast<uint32_t>(boundary - position));
    remaining -= boundary - position;
    position = boundary;
  }
  const int64_t whole = remaining / size;
  const uint32_t bitCount = static_cast<uint32_t>(m_bitfield->bitCount);
  if (whole > 0) {
    const uint32_t from = static_cast<uint32_t>(position / size);
    // Clamped so that no bit outside the bitfield is set.
    const uint32_t to = std::min<uint32_t>(static_cast<uint32_t>(from + whole - 1), bitCount - 1);
    if (from <= to) {
      BitfieldSetRange(m_bitfield, from, to);
      MarkDirty(static_cast<int32_t>(from), static_cast<int32_t>(to));
    }
    position += whole * size;
    remaining -= whole * size;
  }
  if (remaining > 0)
    AddPartial(static_cast<uint32_t>(position / size), 0, static_cast<uint32_t>(remaining));
}

uint64_t PartialFileBase::GetPresentBytes(int64_t offset, int64_t length) const {
  if (m_complete.load()) return static_cast<uint64_t>(length);
  if (m_bitfield == nullptr || offset < 0 || length <= 0) return 0;
  const int64_t end = offset + length;
  uint64_t present = 0;
  for (int64_t block = offset / m_blockSize; block * m_blockSize < end; ++block) {
    if (!IsBlockPresent(static_cast<uint32_t>(block))) continue;
    // Only the overlap with the block counts: for 10000 bytes at 10000 with only block 1 of 16384
    // bytes present, that is 20000 - 16384 = 3616.
    const int64_t from = std::max(offset, block * m_blockSize);
    const int64_t to = std::min(end, (block + 1) * m_blockSize);
    present += static_cast<uint64_t>(to - from);
  }
  return present;
}

bool PartialFileBase::MarkRangeMissing(int64_t offset, int64_t length) {
  uint32_t first = 0;
  uint32_t last = 0;
  // Cleared before the bits, because while the flag is set readers do not look at the bits at all.
  m_complete.store(false);
  if (m_bitfield == nullptr || !BlocksOf(offset, length, &first, &last)) return true;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    BitfieldClearRange(m_bitfield, first, last);
    // Dropped together with the bits; otherwise pieces written earlier could complete the block
    // again after only part of it was rewritten.
    if (m_tracker != nullptr) m_tracker->Forget(first, last);
  }
  MarkDirty(static_cast<int32_t>(first), static_cast<int32_t>(last));
  if (m_lock.IsHeld()) SaveBitfield();
  return true;
}

// Finds the first run of missing blocks in the range. True means nothing is missing or the run
// reaches the range's last block; false means a present block ended it, so more may be missing
// behind it. With 40000 bytes in blocks of 16384 and only block 0 present, the whole file gives
// offset 16384, 2 blocks and 23616 bytes.
bool PartialFileBase::FindMissing(int64_t offset, int64_t length, BlockRequest* out) const {
  *out = BlockRequest{};
  const int64_t blocks = BlockCount();
  if (offset < 0 || length <= 0 || blocks == 0) return true;
  const int64_t first = offset / m_blockSize;
  const int64_t last = std::min<int64_t>((offset + length - 1) / m_blockSize, blocks - 1);
  auto missing = [this](int64_t block) {
    return m_bitfield == nullptr || !IsBlockPresent(static_cast<uint32_t>(block));
  };
  int64_t block = first;
  while (block <= last && !missing(block)) ++block;
  if (block > last) return true;
  out->offset = block * m_blockSize;
  out->blockCount = 1;
  out->length = m_blockSize;
  bool pastEnd = true;
  for (++block; block <= last; ++block) {
    if (!missing(block)) {
      pastEnd = false;
      break;
    }
    ++out->blockCount;
    out->length += m_blockSize;
  }
  out->length = std::min<int64_t>(out->length, static_cast<int64_t>(m_logicalSize) - out->offset);
  return pastEnd;
}

bool PartialFileBase::IsSameFile(const char* name, uint64_t logicalSize, int32_t version) const {
  if (version != m_version || logicalSize != m_logicalSize || name == nullptr ||
      m_data == nullptr || m_data->name == nullptr)
    return false;
  char posix[1024];
  // The name is brought to the POSIX form before it is compared, without regard to case, with the
  // name in the open handle.
  File::MakePosixPath(name, posix, sizeof posix);
  return String::EqualsNoCase(posix, m_data->name);
}

bool PartialFileBase::AcceptsBlockWrite(int64_t offset, uint32_t count) const {
  if (offset < 0 || offset % m_blockSize != 0) return false;
  const uint64_t end = static_cast<uint64_t>(offset) + count;
  if (end > m_logicalSize) return false;
  // A count that is no multiple of the block size is accepted only when it ends exactly at the
  // logical size.
  return count % static_cast<uint32_t>(m_blockSize) == 0 || end == m_logicalSize;
}

void PartialFileBase::SnapshotBits(int32_t from, int32_t to, uint8_t* out) const {
  for (int32_t i = from; i <= to; ++i) out[i - from] = BitfieldLoadByte(m_bitfield, i);
}

bool PartialFileBase::TakeLockIfStale() {
  if (!m_lock.IsHeld() && m_lock.IsStale(kLockStaleSeconds)) m_lock.Ensure();
  return m_lock.IsHeld();
}

bool PartialFileBase::MakeFreshBitfield(const char* name, bool present) {
  DestroyBitfieldNow();
  IBitfieldFactory* factory = GetBitfieldFactory();
  if (factory == nullptr) return false;
  Bitfield* fresh = factory->CreateBitfield(static_cast<uint64_t>(BlockCount()));
  if (fresh == nullptr) return false;
  // Fills whole bytes, so spare bits after the last block are set too; code that counts bits has
  // to mask them.
  if (present) std::memset(fresh->bits, 0xFF, static_cast<size_t>(fresh->byteCount));
  Bitfield* shared = factory->Create(name, static_cast<uint64_t>(BlockCount()), fresh);
  if (shared != nullptr && shared != fresh) {
    // Create answered with another bitfield, so the private one is given back here and the other
    // is used from now on.
    factory->DestroyBitfield(fresh);
    fresh = shared;
  }
  SetBitfield(fresh);
  return true;
}

void PartialFileBase::DestroyBitfieldNow() {
  if (m_bitfield == nullptr) return;
  IBitfieldFactory* factory = GetBitfieldFactory();
  if (factory != nullptr) {
    factory->DestroyBitfield(m_bitfield);
  } else {
    // The factory was released at shutdown; the release function still frees the bytes.
    if (m_bitfield->release != nullptr) m_bitfield->release(m_bitfield->owner);
    Quillmar::Memory::Free(m_bitfield);
  }
  // Also clears the cached word pointer, which would otherwise point into freed memory.
  SetBitfield(nullptr);
}

}  // namespace Quillmar::Storage
