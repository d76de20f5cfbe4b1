// Space bookkeeping of an archive being written: the end of its data, the space promised to files
// not yet placed, the free ranges left by deleted files, and the raw-data MD5 room of each file.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/internal/ArchiveWriter.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "archive/Packages/Kavex/internal/NameLookup.h"
#include "core/System/Hash/MD5.h"

namespace Quillmar::Kavex {

namespace F = Format;

void ArchiveWriteStateDeleter::operator()(ArchiveWriteState* state) const {
  delete state;
}

// Creates the state on first use; later calls return the same object, so its mutexes are shared by
// everyone working on the archive.
ArchiveWriteState& WriteStateOf(ArchiveRecord* archive) {
  if (!archive->writeState) archive->writeState.reset(new ArchiveWriteState);
  return *archive->writeState;
}

void StoreBlockEntry(ArchiveRecord* archive, uint32_t blockIndex, const BlockRecord& block) {
  if (!archive->tables || blockIndex >= archive->tables->blocks.size()) return;
  archive->tables->blocks[blockIndex] = block;
  // An index built from the old entry would be stale, so it is marked for rebuilding.
  archive->tables->md5IndexBuilt = false;
}

uint64_t Md5Room(const ArchiveRecord* archive, uint64_t size) {
  const uint32_t chunk = archive->header.rawChunkSize;
  if (chunk == 0 || size == 0) return 0;
  // Rounds up to one 16-byte digest per started chunk: 40000 bytes in chunks of 16384 need 3
  // digests, 48 bytes. A size of 0 has to return earlier, because size - 1 would wrap.
  return 16 * ((size - 1) / chunk + 1);
}

// Promises room to a file without giving it a position. AllocateSpace later turns the promise into
// a place, and CancelReservation takes it back.
bool ReserveSpace(ArchiveRecord* archive, uint64_t size) {
  ArchiveWriteState& state = WriteStateOf(archive);
  std::lock_guard<Quillmar::Lock::RecursiveMutex> lock(state.counterMutex);
  const uint64_t wanted = size + Md5Room(archive, size);
  const size_t blocks = archive->tables ? archive->tables->blocks.size() : 0;
  const size_t hashes = archive->tables ? archive->tables->hashEntries.size() : 0;
  const size_t names = state.nameList ? state.nameList->pairs.size() : 0;
  const uint64_t end = state.endOfData == kUnknownEnd ? 0 : state.endOfData;
  // The limit is signed so that an overfull archive goes negative and is refused instead of
  // wrapping. In a version 0 archive with empty tables, nothing reserved and data ending at
  // 4294000000, it comes to 901759 bytes.
  int64_t limit = archive->header.formatVersion > 0 ? int64_t{0xFFFFFFFFFFFF} : int64_t{0xFFFFFFFF};
  limit -=
      static_cast<int64_t>(58 * uint64_t{blocks} + 16 * uint64_t{hashes} + 262 * uint64_t{names});
  limit -= static_cast<int64_t>(end) + static_cast<int64_t>(state.reservedSpace) + 65536;
  if (limit < 0 || wanted > static_cast<uint64_t>(limit)) {
    if (archive->header.formatVersion == 0) {
      RecordDiagnostic("KFileCreateFile - archive is unable to support 64 bit offsets");
    } else {
      RecordDiagnostic("KFileCreateFile - no room for %llu more bytes in the archive",
                       static_cast<unsigned long long>(wanted));
    }
    return false;
  }
  state.reservedSpace += wanted;
  return true;
}

// Must be given the same size as ReserveSpace, since the digest room is worked out again from it.
// The subtraction stops at 0 so that the unsigned counter cannot wrap.
void CancelReservation(ArchiveRecord* archive, uint64_t size) {
  ArchiveWriteState& state = WriteStateOf(archive);
  std::lock_guard<Quillmar::Lock::RecursiveMutex> lock(state.counterMutex);
  const uint64_t promised = size + Md5Room(archive, size);
  state.reservedSpace -= std::min(state.reservedSpace, promised);
}

// Picks the position for a file, either in a free range or at the end of the data, and settles its
// reservation. It returns kUnplaced until ComputeDataEnd has set the end, and while a different
// appender is pending.
uint64_t AllocateSpace(ArchiveRecord* archive, uint64_t size, bool useFreeRanges, bool withoutMd5,
                       const void* appender) {
  ArchiveWriteState& state = WriteStateOf(archive);
  // appendMutex is taken before counterMutex. Code that needs both must keep this order, or two
  // threads could block each other.
  std::lock_guard<Quillmar::Lock::RecursiveMutex> append(state.appendMutex);
  std::lock_guard<Quillmar::Lock::RecursiveMutex> lock(state.counterMutex);
  if (state.endOfData == kUnknownEnd ||
      (state.pendingAppender != nullptr && state.pendingAppender != appender)) {
    RecordDiagnostic("*** %s: another file is being appended to the archive\n", "AllocateSpace");
    return kUnplaced;
  }
  const uint64_t wanted = withoutMd5 ? size : size + Md5Room(archive, size);
  if (useFreeRanges) {
    // A range that holds exactly the file and its MD5 room, or more (the rest goes back).
    auto it = state.freeRanges.lower_bound(wanted);
    // lower_bound finds the smallest range that is large enough. Zero bytes skip this step and so
    // use up no range.
    if (it != state.freeRanges.end() && wanted > 0) {
      // Copied out first, because erasing the entry invalidates the iterator.
      const FreeRange range = it->second;
      state.freeRanges.erase(it);
      if (range.size > wanted) {
        // The map is keyed by size, so the rest goes in as a new entry: taking 300 bytes from a
        // range of 1000 at 5000 leaves 700 at 5300.
        state.freeRanges.emplace(range.size - wanted,
                                 FreeRange{range.position + wanted, range.size - wanted});
      }
      state.reservedSpace -= std::min(state.reservedSpace, wanted);
      return range.position;
    }
  }
  const uint64_t position = state.endOfData;
  state.endOfData += wanted;
  state.reservedSpace -= std::min(state.reservedSpace, wanted);
  return position;
}

void ReleaseSpace(ArchiveRecord* archive, uint64_t position, uint64_t oldSize, uint64_t newSize,
                  bool final) {
  ArchiveWriteState& state = WriteStateOf(archive);
  std::lock_guard<Quillmar::Lock::RecursiveMutex> lock(state.counterMutex);
  // With final set, the caller's sizes already include the digest room.
  if (!final) {
    oldSize += Md5Room(archive, oldSize);
    newSize += Md5Room(archive, newSize);
  }
  // Only the last piece of data can give space back here; a piece in the middle changes nothing.
  // With 1000 bytes at 4096 shrinking to 600 and no digests, the end moves from 5096 to 4696, but
  // not below reuseFloor.
  if (position + oldSize == state.endOfData) {
    state.endOfData = std::max(position + newSize, state.reuseFloor);
  }
}

// Derives the ranges from the block entries alone and forgets what AllocateSpace has taken since,
// so a file placed in a free range needs its entry stored before the next rebuild.
void RebuildFreeRanges(ArchiveRecord* archive) {
  ArchiveWriteState& state = WriteStateOf(archive);
  std::lock_guard<Quillmar::Lock::RecursiveMutex> lock(state.counterMutex);
  state.freeRanges.clear();
  if (!archive->tables) return;
  std::vector<BlockRecord>& blocks = archive->tables->blocks;
  std::vector<uint32_t> order;
  for (uint32_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].dataPosition != kUnplaced) order.push_back(i);
  }
  // Sorting by position brings deleted neighbours together, whatever their order in the block
  // table.
  std::sort(order.begin(), order.end(), [&blocks](uint32_t a, uint32_t b) {
    return blocks[a].dataPosition < blocks[b].dataPosition;
  });
  for (size_t i = 0; i < order.size();) {
    if ((blocks[order[i]].flags & F::kBlockExists) != 0) {
      ++i;
      continue;
    }
    BlockRecord& first = blocks[order[i]];
    FreeRange range{first.dataPosition, 0};
    size_t j = i;
    // Joins a run of deleted entries up to the next existing one. Without digests, deleted entries
    // of 200 bytes at 1000 and 300 bytes at 1200 become one range of 500 at 1000.
    for (; j < order.size() && (blocks[order[j]].flags & F::kBlockExists) == 0; ++j) {
      BlockRecord& b = blocks[order[j]];
      range.size += b.storedSize + Md5Room(archive, b.storedSize);
      if (j != i) {
        b.dataPosition = range.position;
        b.storedSize = 0;
        b.fileSize = 0;
      }
    }
    if (range.size > 0) state.freeRanges.emplace(range.size, range);
    i = j;
  }
}

void ComputeDataEnd(ArchiveRecord* archive, uint32_t headerSize) {
  ArchiveWriteState& state = WriteStateOf(archive);
  {
    std::lock_guard<Quillmar::Lock::RecursiveMutex> lock(state.counterMutex);
    // The end is computed once. Later calls leave it alone, as it may have moved on with files
    // placed since.
    if (state.endOfData != kUnknownEnd) return;
    // Starting from the header size makes an archive without files place its first data right
    // behind the header.
    uint64_t end = headerSize;
    if (archive->tables) {
      for (const BlockRecord& b : archive->tables->blocks) {
        if ((b.flags & F::kBlockExists) == 0 || b.dataPosition == kUnplaced) continue;
        end = std::max(end, b.dataPosition + b.storedSize + Md5Room(archive, b.storedSize));
      }
    }
    state.endOfData = end;
  }
  RebuildFreeRanges(archive);
}

// INT64_MAX stands for a file that is absent, deleted or not yet placed, so that it drops out of
// the minimum in GetSpecialFilesStart, which itself returns INT64_MAX if none of the three is
// placed.
int64_t GetFileDataPosition(ArchiveRecord* archive, const char* name) {
  const uint32_t slot = HashTableFind(archive, name, true);
  if (slot == 0xFFFFFFFF || !archive->tables) return INT64_MAX;
  const uint32_t index = archive->tables->hashEntries[slot].blockIndex;
  if (index >= archive->tables->blocks.size()) return INT64_MAX;
  const BlockRecord& b = archive->tables->blocks[index];
  if ((b.flags & F::kBlockExists) == 0 || b.dataPosition == kUnplaced) return INT64_MAX;
  return static_cast<int64_t>(b.dataPosition);
}

int64_t GetSpecialFilesStart(ArchiveRecord* archive) {
  return std::min({GetFileDataPosition(archive, F::kAttributesName),
                   GetFileDataPosition(archive, F::kListFileName),
                   GetFileDataPosition(archive, F::kSignatureName)});
}

// Replaces the data in buffer with its digests and writes those at position. The caller loses the
// data, and the buffer needs 16 bytes per started chunk even if the last chunk is shorter: 20
// bytes in chunks of 16 produce 32 bytes.
bool WriteChunkMD5s(ArchiveRecord* archive, uint8_t* buffer, uint64_t position, uint64_t length,
                    uint32_t chunkSize) {
  // Chunks of at least 16 bytes keep the digests from overwriting data that has not been hashed
  // yet.
  if (chunkSize < 16 || !archive->file) return false;
  uint64_t chunks = 0;
  for (uint64_t at = 0; at < length; at += chunkSize, ++chunks) {
    const uint64_t n = std::min<uint64_t>(chunkSize, length - at);
    uint8_t digest[16];
    Quillmar::Util::MD5(digest, buffer + at, static_cast<size_t>(n));
    std::copy(digest, digest + 16, buffer + chunks * 16);
  }
  const uint64_t bytes = chunks * 16;
  uint32_t done = 0;
  // Empty input succeeds without a write, and a short write counts as failure.
  return bytes == 0 || (archive->file->WriteAt(buffer, static_cast<int64_t>(position),
                                               static_cast<uint32_t>(bytes), &done) &&
                        done == bytes);
}

// Reads the stored data back from the file and puts the digests directly behind it, in the room
// that Md5Room accounts for. The data must therefore be written first. Having no chunk size, no
// data or no file counts as success.
bool WriteRawDataMD5s(ArchiveRecord* archive, uint64_t position, uint64_t size) {
  const uint32_t chunk = archive->header.rawChunkSize;
  if (chunk == 0 || size == 0 || !archive->file) return true;
  std::vector<uint8_t> data(chunk);
  std::vector<uint8_t> table;
  table.reserve(static_cast<size_t>(Md5Room(archive, size)));
  for (uint64_t at = 0; at < size; at += chunk) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(chunk, size - at));
    uint32_t done = 0;
    // A failed or short read ends the work before any digest is written, since the table goes out
    // in one piece at the end.
    if (!archive->file->ReadAt(data.data(), static_cast<int64_t>(position + at), n, &done) ||
        done != n) {
      return false;
    }
    uint8_t digest[16];
    Quillmar::Util::MD5(digest, data.data(), n);
    table.insert(table.end(), digest, digest + 16);
  }
  uint32_t done = 0;
  return archive->file->WriteAt(table.data(), static_cast<int64_t>(position + size),
                                static_cast<uint32_t>(table.size()), &done) &&
         done == table.size();
}

}  // namespace Quillmar::Kavex
