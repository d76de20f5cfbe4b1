// The write side of the archive library, inside the library: the state a created or changed
// archive keeps in memory until it is written (end of data, reserved space, free ranges, the name
// list), the first-change protocol, hash-table insertion and growth, space bookkeeping, the header
// writers, the write-cache backup writer, the writer handles of new files and the writer of the
// tables (WriteArchiveChanges).
//
// Every archive-level call runs with the archive held (ArchivePtrLock) by the calling thread. The
// name list and the hash table are changed only by the thread that holds the archive record
// mutex; end of data, reserved space and free ranges only under the append mutex of the write
// state, which the sector writer holds from placing a file at the end of the data until the
// placement is committed (so one archive appends one file at a time).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/FileHandle.h"
#include "archive/Packages/Kavex/internal/ArchiveRecord.h"
#include "core/System/Hash/MD5.h"
#include "core/System/Lock/Mutex.h"

namespace Quillmar::Kavex {

inline constexpr uint64_t kUnknownEnd = ~uint64_t{0};
inline constexpr uint64_t kUnplaced = ~uint64_t{0};

// One name of the name list; block index 0xFFFFFFFF for the special files.
struct NamePair {
  std::string name;
  uint32_t blockIndex = 0xFFFFFFFF;
};

// The names of an archive's files. Built on the first acquisition, emptied when the count of
// acquisitions falls to 0.
struct NameList {
  std::vector<NamePair> pairs;
  bool complete = false;
};

struct FreeRange {
  uint64_t position = 0;
  uint64_t size = 0;
};

struct ArchiveWriteState {
  // Held by whoever appends a file at the end of the data, from its placement to its commit
  // (possibly across calls). Order: appendMutex before counterMutex.
  Quillmar::Lock::RecursiveMutex appendMutex;
  // Guards the counters below for short spans only, so that reserving or releasing space never
  // waits for a file being appended (whose writer may need the record mutex that the reserving
  // thread holds).
  Quillmar::Lock::RecursiveMutex counterMutex;
  // Guarded by counterMutex.
  uint64_t endOfData = kUnknownEnd;
  uint64_t reservedSpace = 0;
  std::multimap<uint64_t, FreeRange> freeRanges;  // by size
  // Space given back by a change never moves the end of data below this position: the start of
  // what the write-cache backup holds. What lies below is data the archive's committed tables
  // point at, which a restore after a crash needs as it is; it is reused only after the changes
  // are written.
  uint64_t reuseFloor = 0;
  // The handler whose placement at the end of the data is not yet committed (appendMutex held).
  const void* pendingAppender = nullptr;
  // Set while WriteArchiveChanges runs: its own files do not start a new change.
  bool writingChanges = false;

  // Guarded by the record mutex.
  std::unique_ptr<NameList> nameList;
  int32_t nameListAcquisitions = 0;
  // The signature index: name key -> the MD5 the file's contents must have.
  std::map<uint64_t, Quillmar::Util::MD5Digest> signatures;
};

// The write state of an archive, made on first use (call under the record mutex).
ArchiveWriteState& WriteStateOf(ArchiveRecord* archive);

// ---- Name list ----
bool AcquireNameList(ArchiveRecord* archive);
void ReleaseNameList(ArchiveRecord* archive);
void BuildNameList(ArchiveRecord* archive);
// The lines of "(listfile)" (CR, LF or CR LF ended); false when it cannot be read.
bool LoadListFile(ArchiveRecord* archive, std::vector<std::string>* names, bool* present);
// Sorts the pairs by name without regard to case, then block index.
void SortNameList(NameList* list);

// Yields the names of a text (CR, LF, CR LF or ';' separated), then those of "(signature)",
// "(listfile)" and "(attributes)" that the text did not hold; marks those three and every
// "(patch_metadata)" leaf as special.
class NameIterator {
 public:
  explicit NameIterator(const std::string& text);
  bool Next(std::string* name, bool* special);

 private:
  std::vector<std::pair<std::string, bool>> m_names;
  size_t m_next = 0;
};

// ---- Changes ----
// 0: not writable; 1: armed (or nothing to arm).
int BeginArchiveChanges(ArchiveRecord* archive);
bool RebuildHashTable(ArchiveRecord* archive, uint32_t newCount);
bool DeleteEntry(ArchiveRecord* archive, const char* name, int64_t blockIndex);
// Puts the entry into the first free slot of the name's probe (growing the table once when it
// is full) and appends its block; the slot used goes to *slotOut (may be null).
bool InsertHashEntry(ArchiveRecord* archive, const char* name, const BlockRecord& entry,
                     uint32_t blockIndex, uint32_t* slotOut = nullptr);
// The pieces of a delete: the name's pairs leave the name list; a slot becomes free (deleted, or
// empty at the end of a probe run); a block loses its exists flag and gives its space back.
void RemoveNamePairs(ArchiveRecord* archive, const char* name);
void FreeHashSlot(ArchiveRecord* archive, uint32_t slot);
void RetireBlock(ArchiveRecord* archive, uint32_t blockIndex);
// A replacement's entry takes over the slot of the entry it replaces (with the archive's current
// locale and platform) and appends its block.
void TakeOverHashSlot(ArchiveRecord* archive, uint32_t slot, const BlockRecord& entry,
                      uint32_t blockIndex);
void SetFileMD5(ArchiveRecord* archive, uint32_t blockIndex, const uint8_t md5[16]);
// Copies the block record into the archive's block table.
void StoreBlockEntry(ArchiveRecord* archive, uint32_t blockIndex, const BlockRecord& block);

// ---- Space (counters under the counter mutex; AllocateSpace also takes the append mutex) ----
// 16 bytes of raw-data MD5 per raw chunk of a stored size (0 without raw chunks).
uint64_t Md5Room(const ArchiveRecord* archive, uint64_t size);
bool ReserveSpace(ArchiveRecord* archive, uint64_t size);
// Gives back a reservation of a file that was not created after all.
void CancelReservation(ArchiveRecord* archive, uint64_t size);
// kUnplaced when refused.
uint64_t AllocateSpace(ArchiveRecord* archive, uint64_t size, bool useFreeRanges, bool withoutMd5,
                       const void* appender = nullptr);
void ReleaseSpace(ArchiveRecord* archive, uint64_t position, uint64_t oldSize, uint64_t newSize,
                  bool final);
void ComputeDataEnd(ArchiveRecord* archive, uint32_t headerSize);
void RebuildFreeRanges(ArchiveRecord* archive);
// INT64_MAX when the name is absent.
int64_t GetFileDataPosition(ArchiveRecord* archive, const char* name);
int64_t GetSpecialFilesStart(ArchiveRecord* archive);

// ---- Headers and backup ----
bool WriteArchiveHeader(ArchiveRecord* archive);
bool WriteUserDataHeader(ArchiveRecord* archive, uint32_t userDataSize);
bool WriteCacheBackup(ArchiveRecord* archive);
// Deletes the backup of an archive (when it has one).
void DeleteCacheBackup(ArchiveRecord* archive);

// ---- Writer handles ----
// Writer flags of a new file.
enum WriterFlag : uint32_t {
  kWriterFlag = 0x4,
  kWriterLocked = 0x20,
  kWriterNoDigest = 0x400,
  kWriterFlagMask = 0x424,
};
// The writer handle of a new file (null when it cannot be opened).
OwnedFileHandle CreateWriteHandle(const char* name, ArchiveRecord* archive, uint32_t writerFlags,
                                  const BlockRecord& entry, uint32_t blockIndex);
// A writer handle of an entry that belongs to no name and no block (the compressor stream).
OwnedFileHandle OpenEntryHandle(ArchiveRecord* archive, const BlockRecord& entry,
                                uint32_t writerFlags);
// Asks the handler to finish, then closes the handle; answers the finish.
bool CloseFileIO(OwnedFileHandle handle);
// Writes the raw-data MD5s of [position, position + size) of the archive right behind it.
bool WriteRawDataMD5s(ArchiveRecord* archive, uint64_t position, uint64_t size);
// Writes the chunk MD5s of `buffer` (length bytes, overwritten) at position.
bool WriteChunkMD5s(ArchiveRecord* archive, uint8_t* buffer, uint64_t position, uint64_t length,
                    uint32_t chunkSize);

// ---- Writing the changes ----
bool WriteArchiveChanges(ArchiveRecord* archive);
// The hash table size for n file entries.
uint32_t HashTableSizeFor(uint32_t fileEntries);

// The steps of WriteArchiveChanges a test may stop a process at: every file's data is on disk,
// "(listfile)" is written, the tables are written (the header comes next), the header is written
// (the file length and the flush come next).
enum class WriteStep { kFilesWritten, kListFileWritten, kTablesWritten, kHeaderWritten };
using WriteStepHook = void (*)(WriteStep step);
// Called at each step (null: none). Process-wide; for tests only.
void SetWriteStepHookForTesting(WriteStepHook hook);

}  // namespace Quillmar::Kavex
