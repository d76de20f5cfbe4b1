// Adding files to a writable archive: the first-change protocol, hash entries and the growth of
// the hash table, deleting entries and delete markers, the writer handles of new files, and the
// small setters of one file's entry.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/internal/ArchiveHandles.h"
#include "archive/Packages/Kavex/internal/ArchiveWriter.h"
#include "archive/Packages/Kavex/internal/FileRecord.h"
#include "archive/Packages/Kavex/internal/IOHandler.h"
#include "archive/Packages/Kavex/internal/IOStack.h"
#include "archive/Packages/Kavex/internal/KavexCrypt.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "archive/Packages/Kavex/internal/NameLookup.h"
#include "archive/Packages/Kavex/internal/TableLoader.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"

namespace Quillmar::Kavex {

namespace F = Format;
namespace S = System_Kavex;

namespace {

// Changes a writable archive's tables in memory and opens the handles through which new files are
// written. Creating a file, opening a compressor and setting a file's time or MD5 first go through
// BeginArchiveChanges, which leaves WriteArchiveChanges as the pending writer. A hash slot points
// by index at a file's block entry, and the name list may hold its name; creating, replacing and
// deleting keep these in step. KFileCreateFile reserves space, enters the file in the tables and
// then opens the writer, undoing the earlier steps when a later one fails.
std::string NormalisedName(const std::string& name) {
  std::string out = name;
  for (char& c : out) c = static_cast<char>(F::NormaliseNameByte(static_cast<uint8_t>(c)));
  return out;
}

// Fills a fresh hash table. The block index at the end is what marks the slot as free; the code
// here does not look at the other fields of a free slot.
const HashEntry kEmptyEntry{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF, 0xFF, 0xFF, F::kHashSlotEmpty};

}  // namespace

// Returns 1 when the archive may be changed and 0 when not. It may be called before each change:
// once pendingWriter is set, later calls return at once, so the backup and the clearing of the
// magic happen once for a series of changes.
int BeginArchiveChanges(ArchiveRecord* archive) {
  if ((archive->openFlags & kOpenWritable) == 0) return 0;
  if (!archive->file || archive->pendingWriter != nullptr) return 1;
  // While the changes are being written out, calls made on the way must go on without starting a
  // new round of changes.
  if (archive->writeState && archive->writeState->writingChanges) return 1;
  // Comes before anything touches the disk, so a failure here leaves nothing to undo.
  if (!InitializeTables(archive)) return 0;
  if (!WriteCacheBackup(archive)) {
    // Without the backup an interrupted write would lose the archive: change nothing.
    RecordDiagnostic("*** BeginArchiveChanges: writing the write-cache backup failed\n");
    return 0;
  }
  // A cleared magic tells every later open that the archive is being changed. When it cannot be
  // written, nothing is changed and the backup (of an archive left as it was) goes again.
  const uint8_t zeros[4] = {};
  uint32_t done = 0;
  if (!archive->file->WriteAt(zeros, 0, sizeof zeros, &done) || done != sizeof zeros) {
    RecordDiagnostic("*** BeginArchiveChanges: clearing the header magic failed\n");
    DeleteCacheBackup(archive);
    return 0;
  }
  ComputeDataEnd(archive, archive->header.headerSize);
  // The result is not checked: an archive whose names are not all known can still be changed, and
  // only a rebuild of the hash table will then fail. The list is not released here, so that files
  // created later can add their names to it.
  AcquireNameList(archive);
  // These three entries describe the archive as it was before the change, so they are dropped from
  // the tables. The -1 lets DeleteEntry take the block index from the hash slot.
  for (const char* special : {F::kAttributesName, F::kSignatureName, F::kListFileName}) {
    if (HashTableFind(archive, special, true) != 0xFFFFFFFF) DeleteEntry(archive, special, -1);
  }
  // Set last, because it is the mark that changes have begun; after an earlier return of 0 the
  // next call tries the whole sequence again.
  archive->pendingWriter = WriteArchiveChanges;
  return 1;
}

// Puts the entry into the first free slot at or after the name's home slot, growing the table once
// if there is none. It does not look for the same name, so callers must have searched for it
// first. False means that neither the tables nor the header received the entry.
bool InsertHashEntry(ArchiveRecord* archive, const char* name, const BlockRecord& entry,
                     uint32_t blockIndex, uint32_t* slotOut) {
  ArchiveTables& tables = *archive->tables;
  const NameHashes hashes = HashName(name);
  bool grown = false;
  for (;;) {
    std::vector<HashEntry>& entries = tables.hashEntries;
    const uint32_t count = static_cast<uint32_t>(entries.size());
    // The mask only works for a power of two. An empty table fails this test and goes straight to
    // the growth below.
    if (count != 0 && (count & (count - 1)) == 0) {
      const uint32_t mask = count - 1;
      uint32_t slot = hashes.homeSlot & mask;
      // Walks at most once round the table: with 8 slots and home slot 6 the order is 6, 7, 0, 1
      // and so on. A slot is free when its index is kHashSlotDeleted or above, so deleted slots
      // are used again.
      for (uint32_t tries = 0; tries < count; ++tries, slot = (slot + 1) & mask) {
        if (entries[slot].blockIndex < F::kHashSlotDeleted) continue;
        entries[slot] = {hashes.nameA, hashes.nameB, tables.locale, tables.platform, 0, blockIndex};
        // The index may lie past the end of the block table. It is widened before the 1 is added,
        // so the sum cannot wrap in 32 bits.
        if (blockIndex >= tables.blocks.size()) tables.blocks.resize(size_t{blockIndex} + 1);
        tables.blocks[blockIndex] = entry;
        archive->header.blockCount = static_cast<uint32_t>(tables.blocks.size());
        // The block table has changed, so an MD5 index built from it no longer holds.
        tables.md5IndexBuilt = false;
        if (slotOut != nullptr) *slotOut = slot;
        return true;
      }
    }
    if (grown) break;
    grown = true;
    // At least doubles the table and goes to no fewer than 65536 slots: 4096 becomes 65536, and
    // 65536 becomes 131072. The loop then starts over with the new size and a new mask.
    const uint32_t newCount = std::max<uint32_t>(count * 2, 65536);
    if (newCount > 1048575) {
      RecordDiagnostic("KFileCreateFile: warning - hash table about to exceed 2^24 items!\n");
    }
    if (!RebuildHashTable(archive, newCount)) break;
  }
  RecordDiagnostic("KFileCreateFile: unable to insert an entry into the hash table!\n");
  return false;
}

// Moves the live entries into a table of newCount slots, which must be a power of two. An entry
// stores two hashes of its name but not the home slot, so the slot has to be worked out again from
// the name itself. One live entry without a known name therefore makes the rebuild fail, and the
// old table stays as it was.
bool RebuildHashTable(ArchiveRecord* archive, uint32_t newCount) {
  if (newCount == 0 || (newCount & (newCount - 1)) != 0 || !archive->tables) return false;
  if (!AcquireNameList(archive)) {
    // The release is paired with the call even when the list could not be completed.
    ReleaseNameList(archive);
    return false;
  }
  struct Named {
    uint32_t nameA, nameB, homeSlot;
  };
  std::vector<Named> named;
  for (const NamePair& pair : WriteStateOf(archive).nameList->pairs) {
    const NameHashes h = HashName(pair.name.c_str());
    named.push_back({h.nameA, h.nameB, h.homeSlot});
  }
  // The sort and the search below must use this same order. homeSlot takes no part in it, which is
  // why the search can pass 0 there.
  auto less = [](const Named& a, const Named& b) {
    return a.nameB != b.nameB ? a.nameB < b.nameB : a.nameA < b.nameA;
  };
  std::sort(named.begin(), named.end(), less);
  std::vector<HashEntry> fresh(newCount, kEmptyEntry);
  const uint32_t mask = newCount - 1;
  bool ok = true;
  for (const HashEntry& e : archive->tables->hashEntries) {
    // Deleted slots are left behind, so a rebuild also shortens the probe chains.
    if (e.blockIndex >= F::kHashSlotDeleted) continue;
    auto it = std::lower_bound(named.begin(), named.end(), Named{e.nameA, e.nameB, 0}, less);
    if (it == named.end() || it->nameA != e.nameA || it->nameB != e.nameB) {
      ok = false;
      break;
    }
    // Only the low bits of the hash choose the slot: with 65536 slots, 0x12345678 gives 0x5678.
    const uint32_t home = it->homeSlot & mask;
    uint32_t slot = home;
    while (fresh[slot].blockIndex < F::kHashSlotDeleted) {
      slot = (slot + 1) & mask;
      // Back at the home slot means that no slot is free. This break leaves only the inner loop;
      // the test of ok after it ends the outer one.
      if (slot == home) {
        ok = false;
        break;
      }
    }
    if (!ok) break;
    fresh[slot] = e;
  }
  // The new table is swapped in only when every live entry has found a place, and the header's
  // count changes with it.
  if (ok) {
    archive->tables->hashEntries.swap(fresh);
    archive->header.hashCount = newCount;
  }
  ReleaseNameList(archive);
  return ok;
}

// Drops all pairs of this name, not just the first. Both sides are normalised before they are
// compared, so another spelling with the same normal form goes too. Without a loaded list there is
// nothing to do.
void RemoveNamePairs(ArchiveRecord* archive, const char* name) {
  ArchiveWriteState& state = WriteStateOf(archive);
  if (!state.nameList) return;
  const std::string key = NormalisedName(name);
  auto& pairs = state.nameList->pairs;
  pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                             [&key](const NamePair& p) { return NormalisedName(p.name) == key; }),
              pairs.end());
}

// A slot may become empty only when the slot after it is empty, because a search stops at an empty
// slot. If a file with home slot 5 had moved on to 6, marking 5 as empty would hide it; the
// deleted mark keeps the search going. The mask makes slot 0 follow the last one.
void FreeHashSlot(ArchiveRecord* archive, uint32_t slot) {
  std::vector<HashEntry>& entries = archive->tables->hashEntries;
  const uint32_t next = (slot + 1) & static_cast<uint32_t>(entries.size() - 1);
  entries[slot].blockIndex =
      entries[next].blockIndex == F::kHashSlotEmpty ? F::kHashSlotEmpty : F::kHashSlotDeleted;
}

// Gives a block's space back and clears its exists flag. The entry itself stays in the table,
// since removing it would shift the indices that other hash slots hold. An index past the table is
// ignored.
void RetireBlock(ArchiveRecord* archive, uint32_t index) {
  ArchiveTables& tables = *archive->tables;
  if (index >= tables.blocks.size()) return;
  ArchiveWriteState& state = WriteStateOf(archive);
  BlockRecord& block = tables.blocks[index];
  // An unplaced block has no bytes in the archive yet, so there is no space to return.
  if (block.dataPosition != kUnplaced) {
    const uint64_t endBefore = state.endOfData;
    ReleaseSpace(archive, block.dataPosition, block.storedSize, 0, false);
    // A change of endOfData means that the block was at the end and its bytes were cut off. The
    // sizes go to 0 so that the dead entry claims nothing beyond the new end.
    if (state.endOfData != endBefore) block.storedSize = block.fileSize = 0;
  }
  block.flags &= ~uint32_t{F::kBlockExists};
  tables.md5IndexBuilt = false;
}

// Points an existing slot of the same name at a new block. The two name hashes stay valid and are
// not written. The old block is not touched, so a caller that may have to go back must copy the
// slot before this call.
void TakeOverHashSlot(ArchiveRecord* archive, uint32_t slot, const BlockRecord& entry,
                      uint32_t blockIndex) {
  ArchiveTables& tables = *archive->tables;
  HashEntry& e = tables.hashEntries[slot];
  e.locale = tables.locale;
  e.platform = tables.platform;
  e.blockIndex = blockIndex;
  if (blockIndex >= tables.blocks.size()) tables.blocks.resize(size_t{blockIndex} + 1);
  tables.blocks[blockIndex] = entry;
  archive->header.blockCount = static_cast<uint32_t>(tables.blocks.size());
  tables.md5IndexBuilt = false;
}

bool DeleteEntry(ArchiveRecord* archive, const char* name, int64_t blockIndex) {
  const uint32_t slot = HashTableFind(archive, name, true);
  if (slot == 0xFFFFFFFF) return false;
  // Read before FreeHashSlot overwrites the slot's index. A negative argument means the block that
  // the slot points to.
  const uint32_t index = blockIndex >= 0 ? static_cast<uint32_t>(blockIndex)
                                         : archive->tables->hashEntries[slot].blockIndex;
  RemoveNamePairs(archive, name);
  FreeHashSlot(archive, slot);
  RetireBlock(archive, index);
  return true;
}

// An index outside the table is ignored. The MD5 index is marked stale because it was built from
// the old value.
void SetFileMD5(ArchiveRecord* archive, uint32_t blockIndex, const uint8_t md5[16]) {
  if (!archive->tables || blockIndex >= archive->tables->blocks.size()) return;
  std::memcpy(archive->tables->blocks[blockIndex].md5, md5, 16);
  archive->tables->md5IndexBuilt = false;
}

// ---- Writer handles ----
namespace {

// Opens a writer on the layers chosen by stackFlags. GetArchivePtr takes a hold on the archive; if
// the open fails it is given back here, otherwise it belongs to the record until
// KFileReleaseFileArchives. Returns null on failure.
OwnedFileHandle OpenWriterRecord(ArchiveRecord* archive, const char* name,
                                 const BlockRecord& entry, uint32_t blockIndex,
                                 uint32_t writerFlags, uint32_t stackFlags) {
  InstallFileLayers();
  if (GetArchivePtr(archive->handle, true) == nullptr) return nullptr;
  auto record = std::make_unique<FileRecord>();
  record->stack = S::IOStackManager::Get().GetStack(stackFlags);
  record->archive = archive;
  record->archiveHandle = archive->handle;
  // Writer flag 0x400 (no CRC-32 or MD5 while writing) has chosen the stack; to the handler the
  // same bit would mean "the stored bytes as they are", and a compressed file would be written
  // raw under flags that say otherwise.
  record->openFlags = (writerFlags | kWriterFlag) & ~uint32_t{kWriterNoDigest};
  S::IORequest open;
  open.code = S::kIOOpen;
  open.name = name;
  open.openFlags = record->openFlags;
  open.blockEntry = &entry;
  open.blockIndex = blockIndex;
  if (!S::DispatchRecord(record.get(), &open)) {
    // The record points at the archive, so it goes before the hold on the archive is given up.
    record.reset();
    ReleaseArchive(archive);
    return nullptr;
  }
  // Set only after the open has succeeded. Set earlier, a failed open could release the archive
  // twice, once through the record and once above.
  record->holdsArchive = true;
  OwnedFileHandle handle(new FileHandle);
  handle->record = FileRecordPtr(record.release());
  return handle;
}

// Chooses the layers for a writer. The digest layer needs one of the two checksumFlags bits in the
// mask 5; kWriterNoDigest then turns it off, unless digestAlways is set. The lock and delta layers
// follow from the writer flags and the block flags alone.
uint32_t WriterStack(const ArchiveRecord* archive, uint32_t writerFlags, const BlockRecord& entry,
                     bool digestAlways) {
  uint32_t stack = S::kLayerArchiveFile;
  if ((archive->checksumFlags & 5) != 0 && (digestAlways || (writerFlags & kWriterNoDigest) == 0)) {
    stack |= S::kLayerDigest;
  }
  if ((writerFlags & kWriterLocked) != 0) stack |= S::kLayerLock;
  if ((entry.flags & F::kBlockPatchFile) != 0) stack |= S::kLayerDelta;
  return stack;
}

}  // namespace

// For a file that already has its block entry at blockIndex; kWriterNoDigest is honoured here.
OwnedFileHandle CreateWriteHandle(const char* name, ArchiveRecord* archive, uint32_t writerFlags,
                                  const BlockRecord& entry, uint32_t blockIndex) {
  return OpenWriterRecord(archive, name, entry, blockIndex, writerFlags,
                          WriterStack(archive, writerFlags, entry, false));
}

// For an entry that is in no table: it has no name, kNoBlockIndex in place of an index, and a
// digest layer even under kWriterNoDigest.
OwnedFileHandle OpenEntryHandle(ArchiveRecord* archive, const BlockRecord& entry,
                                uint32_t writerFlags) {
  return OpenWriterRecord(archive, "", entry, kNoBlockIndex, writerFlags,
                          WriterStack(archive, writerFlags, entry, true));
}

// Takes the handle over, so it is freed on return even when Finish fails. A handle without a
// handler has nothing to finish and counts as closed well; a null handle gives false.
bool CloseFileIO(OwnedFileHandle handle) {
  if (handle == nullptr) return false;
  bool ok = true;
  if (handle->record && handle->record->handler) ok = handle->record->handler->Finish();
  return ok;
}

}  // namespace Quillmar::Kavex

namespace K = Quillmar::Kavex;
namespace F = Quillmar::Kavex::Format;

namespace {

// A disk file for a name of the create call: relative names go under the library's base path.
bool CreateDiskFile(const std::string& name, uint32_t flags, KFileHandle* out) {
  char full[1024];
  // A name with a root is used as it stands, and so is a relative one for which no full path can
  // be made.
  if (Quillmar::File::GetRootChars(name.c_str()) == 0 && KFileMakeFullPath(name.c_str(), full)) {
  } else {
    std::snprintf(full, sizeof full, "%s", name.c_str());
  }
  Quillmar::File::CreateParentDirectories(full);
  if (KFileOpenIOFileEx(full, flags, out) && *out != nullptr) return true;
  K::SetLibraryLastError(K::KFILE_ERROR_FILE_INVALID);
  return false;
}

}  // namespace

// Creates a file in an archive or on disk. On success the caller owns the handle in out; on
// failure out is null if it was given at all. For an archive file the order is: begin changes,
// look the name up, reserve space, enter the tables, open the writer, and only then retire a
// replaced file.
bool KFileCreateFile(uint64_t handle, const char* name, uint32_t size, uint32_t flags,
                     KFileHandle* out) {
  if (out == nullptr) return false;
  *out = nullptr;
  if (name == nullptr || std::strpbrk(name, "\r\n") != nullptr) return false;
  K::ArchivePtrLock archive = K::ArchivePtrLock::Acquire(handle);
  // Comes before the test of the archive, so a file on disk can be created without a valid handle.
  if ((flags & kCreateOnDisk) != 0) return CreateDiskFile(name, flags, out);
  if (!archive) return false;
  std::string joined = name;
  // The base folder has to be read before the view is exchanged for its parent, because afterwards
  // the lock refers to another record.
  if (!archive->baseFolder.empty()) {
    char path[1025];
    Quillmar::File::PathJoin(path, sizeof path, archive->baseFolder.c_str(), name);
    joined = path;
  }
  if (archive->IsView()) archive.Retarget(archive->parentHandle);
  if (!archive) return false;
  if (!archive->file) return CreateDiskFile(joined, flags, out);
  K::ArchiveRecord* record = archive.Get();
  if (K::BeginArchiveChanges(record) <= 0) return false;
  std::string stored = joined.substr(0, K::kArchivePathMax);
  // The name must have its stored form, cut to length and with backslashes, before it is looked
  // up, or an existing file could be missed.
  std::replace(stored.begin(), stored.end(), '/', '\\');
  // A file replaced keeps its entry until the new one is in place: the new entry takes over the
  // old one's hash slot, which goes back to the old entry when anything after fails.
  const bool replace = (flags & kCreateReplace) != 0;
  flags &= ~uint32_t{kCreateReplace};
  const uint32_t oldSlot = K::HashTableFind(record, stored.c_str(), true);
  if (oldSlot != 0xFFFFFFFF && !replace) return false;
  // From here on a failing path must cancel the reservation, as both returns below do.
  if (!K::ReserveSpace(record, size)) return false;
  K::BlockRecord entry;
  entry.dataPosition = K::kUnplaced;
  entry.fileSize = size;
  entry.flags = flags & ~uint32_t{K::kWriterFlagMask};
  // Sector checksums are only for files compressed in sectors. The next test drops the single-unit
  // flag when there is nothing to compress: size 0 with both flags ends up with neither sector
  // checksums nor single unit.
  if ((flags & F::kBlockCompressed) != 0 && (flags & F::kBlockSingleUnit) == 0) {
    entry.flags |= F::kBlockSectorChecksums;
  }
  if (size == 0 || (flags & F::kBlockCompressionMask) == 0) {
    entry.flags &= ~uint32_t{F::kBlockSingleUnit};
  }
  K::ArchiveTables& tables = *record->tables;
  // The new block goes to the end of the table, so a replaced file's block stays intact and the
  // undo below only has to cut the table back to this length.
  const uint32_t index = static_cast<uint32_t>(tables.blocks.size());
  K::HashEntry oldEntry;
  uint32_t slot = oldSlot;
  if (oldSlot != 0xFFFFFFFF) {
    oldEntry = tables.hashEntries[oldSlot];
    K::TakeOverHashSlot(record, oldSlot, entry, index);
  } else if (!K::InsertHashEntry(record, stored.c_str(), entry, index, &slot)) {
    K::CancelReservation(record, size);
    return false;
  }
  K::OwnedFileHandle writer =
      K::CreateWriteHandle(stored.c_str(), record, flags & K::kWriterFlagMask, entry, index);
  // Undoes the table changes: the slot gets its old entry back or is freed, and the appended block
  // and the count go. Nothing of a replaced file has been released at this point.
  if (!writer) {
    if (oldSlot != 0xFFFFFFFF) {
      record->tables->hashEntries[oldSlot] = oldEntry;
    } else {
      K::FreeHashSlot(record, slot);
    }
    record->tables->blocks.resize(index);
    record->header.blockCount = index;
    record->tables->md5IndexBuilt = false;
    K::CancelReservation(record, size);
    K::ReportError(K::KFILE_ERROR_FILE_INVALID, "KFileCreateFile - KFILE_ERROR_FILE_INVALID");
    return false;
  }
  if (oldSlot != 0xFFFFFFFF) {
    // Must come before the new pair is added below, since it would remove that one as well. The
    // old block index is taken from the saved entry because the slot already holds the new one.
    K::RemoveNamePairs(record, stored.c_str());
    K::RetireBlock(record, oldEntry.blockIndex);
  }
  K::ArchiveWriteState& state = K::WriteStateOf(record);
  if (state.nameList) state.nameList->pairs.push_back({stored, index});
  *out = writer.release();
  return true;
}

// Enters name as a delete marker: it creates an empty file and changes its flags before closing.
// The create call gets no flags, so a name that is already in the table is refused. An archive
// without a file of its own is refused as well.
bool KFileCreateFileReplacing(uint64_t handle, const char* name) {
  K::ArchivePtrLock archive = K::ArchivePtrLock::Acquire(handle);
  if (!archive || !archive->file) return false;
  KFileHandle file = nullptr;
  if (!KFileCreateFile(handle, name, 0, 0, &file)) return false;
  K::FileRecord* record = file->record.Get();
  record->blockFlags = F::kBlockExists | F::kBlockDeleteMarker;
  record->block.flags = record->blockFlags;
  // The flags above are the record's own copy; the table entry made by the create call has to be
  // updated separately.
  K::StoreBlockEntry(archive.Get(), record->blockIndex, record->block);
  // Closing settles the unwritten entry at position 0 with size 0.
  return K::CloseFileIO(K::OwnedFileHandle(file));
}

// Sends the write through the file's layers at the given offset and leaves the file's position
// alone. The const is cast away only because the request has one buffer field that is not const.
bool KFileWriteFileAt(KFileHandle file, const void* buffer, int64_t offset, uint32_t count) {
  if (file == nullptr || !file->record || file->record->stack == nullptr) return false;
  System_Kavex::IORequest write;
  write.code = System_Kavex::kIOWrite;
  write.buffer = const_cast<void*>(buffer);
  write.offset = offset;
  write.count = count;
  return System_Kavex::DispatchRecord(file->record.Get(), &write);
}

// Writes at the current position and moves it only after success: 50 bytes at 100 leave it at 150,
// and a failed write leaves it at 100.
bool KFileWriteFile(KFileHandle file, const void* buffer, uint32_t count) {
  if (file == nullptr || !file->record) return false;
  K::FileRecord* record = file->record.Get();
  const int64_t position = record->position;
  if (!KFileWriteFileAt(file, buffer, position, count)) return false;
  record->position = position + count;
  return true;
}

// Opens a writer for data that gets neither a name nor a place in the tables. A bad handle, an
// archive that cannot be changed and a failed open all leave file null and end in the one error
// report.
bool KFileOpenKavexCompressor(uint64_t handle, uint32_t size, uint32_t flags, KFileHandle* out) {
  *out = nullptr;
  K::ArchivePtrLock archive = K::ArchivePtrLock::Acquire(handle);
  K::BlockRecord entry;
  entry.dataPosition = K::kUnplaced;
  entry.fileSize = size;
  // The low two bits and the writer flags do not belong in a block entry; the writer flags are
  // passed to the open separately.
  entry.flags = flags & ~(uint32_t{0x3} | uint32_t{K::kWriterFlagMask});
  K::OwnedFileHandle file;
  if (archive && K::BeginArchiveChanges(archive.Get()) > 0) {
    file = K::OpenEntryHandle(archive.Get(), entry, (flags & K::kWriterFlagMask) | K::kWriterFlag);
  }
  if (!file) {
    K::ReportError(K::KFILE_ERROR_FILE_INVALID,
                   "KFileOpenKavexCompressor - KFILE_ERROR_FILE_INVALID");
    return false;
  }
  *out = file.release();
  return true;
}

// Sets the time in the record and in the block table, since the two are separate copies. When the
// record's index lies outside the table, only the record's copy changes and the call still
// succeeds.
bool KFileSetFileTime(KFileHandle file, uint64_t time) {
  if (file == nullptr || !file->record || file->record->archive == nullptr) return false;
  K::FileRecord* record = file->record.Get();
  K::ArchivePtrLock archive = K::ArchivePtrLock::Acquire(record->archive->handle);
  if (!archive || K::BeginArchiveChanges(archive.Get()) <= 0) return false;
  record->block.fileTime = time;
  if (archive->tables && record->blockIndex < archive->tables->blocks.size()) {
    archive->tables->blocks[record->blockIndex].fileTime = time;
  }
  return true;
}

bool KFileSetFileMD5(KFileHandle file, const uint8_t md5[16]) {
  if (file == nullptr || !file->record || file->record->archive == nullptr) return false;
  K::FileRecord* record = file->record.Get();
  K::ArchivePtrLock archive = K::ArchivePtrLock::Acquire(record->archive->handle);
  if (!archive || K::BeginArchiveChanges(archive.Get()) <= 0) return false;
  std::memcpy(record->block.md5, md5, sizeof record->block.md5);
  K::SetFileMD5(archive.Get(), record->blockIndex, md5);
  return true;
}

// Passes the lookup's result on, except that a file found as deleted counts as absent and gives 0.
// The lookup may hand back a record that it holds, which has to be released on each call.
int KFileFileExists(uint64_t archive, const char* name, uint32_t lookupFlags, uint16_t) {
  uint64_t owner = 0;
  K::ArchiveRecord* record = nullptr;
  uint32_t index = 0xFFFFFFFF;
  const int result = K::GetFileBlockEntry(archive, name, nullptr, lookupFlags, &owner, &record,
                                          &index, nullptr, -1);
  if (record != nullptr) K::ReleaseArchive(record);
  return result == K::kFoundDeleted ? 0 : result;
}

// Gives back the hold taken when the file was opened and clears the links, so a second call
// releases nothing. A record that holds no archive only loses its links.
void KFileReleaseFileArchives(K::FileRecord* record) {
  if (record == nullptr) return;
  if (record->holdsArchive && record->archive != nullptr) K::ReleaseArchive(record->archive);
  record->holdsArchive = false;
  record->archive = nullptr;
  record->archiveHandle = 0;
}

// Returns true when the tables agree with each other and with the archive's size, and the name
// list is complete. Empty tables count as a failure.
bool KFileCheckArchiveLayout(uint64_t handle) {
  K::ArchivePtrLock archive = K::ArchivePtrLock::Acquire(handle);
  if (!archive || !K::InitializeTables(archive.Get()) || !archive->tables) return false;
  const K::ArchiveTables& tables = *archive->tables;
  if (tables.hashEntries.empty() || tables.blocks.empty()) return false;
  if (!tables.het) {
    for (const K::HashEntry& e : tables.hashEntries) {
      if (e.blockIndex != F::kHashSlotEmpty && e.blockIndex >= tables.blocks.size()) return false;
    }
  }
  uint64_t previousEnd = 0;
  for (const K::BlockRecord& b : tables.blocks) {
    if ((b.flags & F::kBlockDeleteMarker) != 0) continue;
    // Blocks must come in the order of their positions and may touch but not overlap: after one at
    // 32 with 100 stored bytes the next must start at 132 or later. Delete markers are skipped.
    if (b.dataPosition < previousEnd) return false;
    previousEnd = b.dataPosition + b.storedSize;
    // Block positions count from the start of the archive within its file, so the offset is added
    // before the comparison with the end.
    if (archive->archiveOffset + previousEnd > archive->endOfArchive) return false;
  }
  const bool complete = K::AcquireNameList(archive.Get());
  K::ReleaseNameList(archive.Get());
  return complete;
}
