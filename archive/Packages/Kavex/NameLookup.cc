/*
 * Finds the block or the disk file that belongs to a name or an MD5, in one archive or across the
 * open ones. GetFileBlockEntry leads: it tries the disk if the flags ask for it, then passes a
 * SearchState to FindInArchive, for the given archive or for the open ones in turn. Inside an
 * archive the MD5 goes first and the name second, through the HET and BET tables when there are no
 * classic hash entries and through the hash table otherwise. The lookups call InitializeTables
 * before they read the tables. An owner handed out comes with a reference that the caller must
 * release.
 */
#include "archive/Packages/Kavex/internal/NameLookup.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/internal/ArchiveHandles.h"
#include "archive/Packages/Kavex/internal/ArchiveRecord.h"
#include "archive/Packages/Kavex/internal/KavexCrypt.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "archive/Packages/Kavex/internal/TableLoader.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/String/String.h"

namespace Quillmar::Kavex {

namespace F = Format;

// ---- HET ----
uint64_t HetTable::HashName(const char* name) {
  return HetNameHash(name);
}

uint32_t HetTable::FindName(const char* name, const BetTable& bet) const {
  return Find(HashName(name), bet);
}

uint32_t HetTable::Find(uint64_t hash, const BetTable& bet) const {
  // An empty table would divide by zero below, and too few slot bytes would let the probe read
  // past their end.
  if (slotCount == 0 || hashBits == 0 || hashBits > 64 || slotBytes.size() < slotCount) {
    return 0xFFFFFFFF;
  }
  const uint64_t h = HetMaskedHash(hash, hashBits);
  const uint8_t byte = HetSlotByte(h, hashBits);
  const uint64_t second = HetSecondHash(h, hashBits);
  const uint32_t start = static_cast<uint32_t>(h % slotCount);
  uint32_t slot = start;
  // Linear probing from the home slot: a zero byte ends the chain, a full turn ends the search.
  // With 8 slots and a start of 6 the order is 6, 7, 0 and on to 5.
  do {
    if (slotBytes[slot] == 0) return 0xFFFFFFFF;
    uint64_t index = 0;
    uint64_t stored = 0;
    // The slot byte is a cheap first test; several names can share it, so the second hash kept in
    // the BET table decides. The index is checked against entryCount before it is used there.
    if (slotBytes[slot] == byte && BlockIndexOf(slot, &index) && index < bet.entryCount &&
        bet.SecondHashOf(static_cast<uint32_t>(index), &stored) && stored == second) {
      return static_cast<uint32_t>(index);
    }
    slot = (slot + 1) % slotCount;
  } while (slot != start);
  return 0xFFFFFFFF;
}

// ---- Hash table ----
uint32_t HashTableFind(ArchiveRecord* archive, const char* name, bool allowNeutral) {
  // The answer is a slot of the hash table, not a block index; FindNameBlock does that last step.
  if (!InitializeTables(archive) || !archive->tables) return 0xFFFFFFFF;
  const ArchiveTables& tables = *archive->tables;
  const std::vector<HashEntry>& entries = tables.hashEntries;
  // A hash count is a power of two; anything else could not be probed by the mask.
  if (entries.empty() || (entries.size() & (entries.size() - 1)) != 0) return 0xFFFFFFFF;
  const uint16_t locale = tables.locale;
  const uint8_t platform = tables.platform;
  const uint32_t mask = static_cast<uint32_t>(entries.size() - 1);
  const NameHashes hashes = HashName(name);
  // The mask keeps the low bits of the home slot: with 8 entries the mask is 7, and a home slot of
  // 13 starts at 5.
  const uint32_t start = hashes.homeSlot & mask;
  if (entries[start].blockIndex == F::kHashSlotEmpty) return 0xFFFFFFFF;
  uint32_t fallback = 0xFFFFFFFF;
  uint32_t i = start;
  do {
    const HashEntry& e = entries[i];
    // A deleted entry is passed over but does not end the chain, because names placed after it
    // would become unreachable; only an empty slot or a full turn ends it.
    if (e.nameA == hashes.nameA && e.nameB == hashes.nameB && e.blockIndex != F::kHashSlotDeleted) {
      if (e.locale == locale && e.platform == platform) return i;
      // An exact match of locale and platform has returned already. An entry that is neutral (0)
      // in one or both is only kept, and a later one in the chain replaces an earlier one.
      if (allowNeutral && (e.locale == 0 || e.locale == locale) &&
          (e.platform == 0 || e.platform == platform)) {
        fallback = i;
      }
    }
    i = (i + 1) & mask;
  } while (i != start && entries[i].blockIndex != F::kHashSlotEmpty);
  return fallback;
}

bool HashTableFindIndex(ArchiveRecord* archive, const char* name, uint32_t* index) {
  *index = HashTableFind(archive, name, true);
  return *index != 0xFFFFFFFF;
}

uint32_t FindNameBlock(ArchiveRecord* archive, const char* name) {
  if (!InitializeTables(archive) || !archive->tables) return 0xFFFFFFFF;
  const ArchiveTables& tables = *archive->tables;
  if (tables.hashEntries.empty() && tables.het && tables.bet) {
    return tables.het->FindName(name, *tables.bet);
  }
  const uint32_t slot = HashTableFind(archive, name, true);
  return slot != 0xFFFFFFFF ? tables.hashEntries[slot].blockIndex : 0xFFFFFFFF;
}

// ---- MD5 index ----
namespace {

// Block indexes ordered by (MD5, index): the ordered multimap of the MD5 index.
bool Md5Less(const ArchiveTables& t, uint32_t a, uint32_t b) {
  // Equal MD5s fall back to the index, so blocks with the same MD5 stand in rising order, which
  // FindByMD5 needs to pick the first at or after a given index.
  const int c = std::memcmp(t.blocks[a].md5, t.blocks[b].md5, 16);
  return c != 0 ? c < 0 : a < b;
}

void BuildMd5Index(ArchiveRecord* archive) {
  ArchivePtrLock lock = ArchivePtrLock::Acquire(archive->handle);
  ArchiveTables& t = *archive->tables;
  if (t.md5IndexBuilt) return;
  t.md5Index.clear();
  for (uint32_t i = 0; i < t.blocks.size(); ++i) {
    if ((t.blocks[i].flags & F::kBlockExists) != 0) t.md5Index.push_back(i);
  }
  std::sort(t.md5Index.begin(), t.md5Index.end(),
            [&t](uint32_t a, uint32_t b) { return Md5Less(t, a, b); });
  t.md5IndexBuilt = true;
}

}  // namespace

// With no start index the lowest block of that MD5 is returned; otherwise the first at or after
// it, or the highest one if all lie before. For blocks 3, 7 and 12 a start of 8 gives 12, a start
// of 13 also gives 12, and 0xFFFFFFFF gives 3.
uint32_t FindByMD5(ArchiveRecord* archive, const uint8_t md5[16], uint32_t startIndex) {
  if (!InitializeTables(archive) || !archive->tables) return 0xFFFFFFFF;
  if (!archive->tables->md5IndexBuilt) BuildMd5Index(archive);
  const ArchiveTables& t = *archive->tables;
  auto first = std::partition_point(t.md5Index.begin(), t.md5Index.end(), [&](uint32_t i) {
    return std::memcmp(t.blocks[i].md5, md5, 16) < 0;
  });
  uint32_t last = 0xFFFFFFFF;
  for (auto it = first; it != t.md5Index.end() && std::memcmp(t.blocks[*it].md5, md5, 16) == 0;
       ++it) {
    if (startIndex == 0xFFFFFFFF || *it >= startIndex) return *it;
    last = *it;
  }
  return last;
}

// ---- Lookup over archives ----
namespace {

bool IsZero(const uint8_t md5[16]) {
  if (md5 == nullptr) return true;
  for (int i = 0; i < 16; ++i) {
    if (md5[i] != 0) return false;
  }
  return true;
}

bool ExistsAsFile(const std::string& path) {
  return Quillmar::File::IsFile(path.c_str());
}

std::string BasePathJoin(const char* name) {
  char base[1024];
  KFileGetBasePath(base, sizeof base);
  return std::string(base) + name;
}

const char* LastComponent(const char* name) {
  const char* leaf = name;
  for (const char* p = name; *p != 0; ++p) {
    if (*p == '/' || *p == '\\') leaf = p + 1;
  }
  return leaf;
}

// Looks for the name on disk (flag 0x2: its last component in the base path; flag 0x1: the name
// as a path, joined to the base path when relative).
bool FindOnDisk(const char* name, uint32_t flags, std::string* path) {
  if ((flags & kLookupDiskLeaf) != 0) {
    const std::string candidate = BasePathJoin(LastComponent(name));
    if (ExistsAsFile(candidate)) {
      *path = candidate;
      return true;
    }
  }
  if ((flags & kLookupDiskPath) != 0) {
    const std::string candidate =
        Quillmar::File::GetRootChars(name) != 0 ? std::string(name) : BasePathJoin(name);
    if (ExistsAsFile(candidate)) {
      *path = candidate;
      return true;
    }
  }
  return false;
}

struct SearchState {
  const char* name = nullptr;
  const uint8_t* md5 = nullptr;
  uint32_t flags = 0;
  uint32_t startHint = 0xFFFFFFFF;
  int64_t expectedStoredSize = -1;
  // Hash of the name as given, worked out once for the whole search; an archive with a base folder
  // needs its own hash of the prefixed name.
  uint64_t hetHash = 0;
  bool folderChecked = false;  // an unprefixed name was checked on disk already
  // Results.
  ArchiveRecord* owner = nullptr;
  uint32_t block = 0xFFFFFFFF;
  std::string diskPath;
};

int FindInArchive(ArchiveRecord* archive, SearchState& s) {
  if (archive->openerCount.load() == 0 && (s.flags & kLookupClosedArchives) == 0) return kNotFound;
  uint32_t block = 0xFFFFFFFF;
  if (!IsZero(s.md5)) block = FindByMD5(archive, s.md5, s.startHint);
  // The name is tried only when the MD5 led nowhere; a block it finds must still pass the MD5 test
  // further down.
  if (block == 0xFFFFFFFF && s.name != nullptr) {
    const std::string& prefix = archive->baseFolder;
    const std::string full = prefix + s.name;
    if (archive->IsFolder()) {
      // A name of a folder archive is a file inside its folder: a ".." or a root in the name,
      // or a link on the way out, never reaches another file of the disk.
      if (!prefix.empty() && Quillmar::File::IsConfinedName(s.name) && ExistsAsFile(full) &&
          Quillmar::File::ResolvesInside(prefix.c_str(), full.c_str())) {
        // A file in a folder archive has no block: owner and path are the result, and block stays
        // 0xFFFFFFFF.
        s.owner = archive;
        s.diskPath = full;
        return kFoundInFolder;
      }
      return kNotFound;
    }
    if (!prefix.empty() && (s.flags & kLookupDiskPath) != 0 && ExistsAsFile(full)) {
      // No owner is set for a file on disk, so the caller gets no reference to release.
      s.diskPath = full;
      return kFoundOnDisk;
    }
    ArchiveRecord* searched = archive;
    ArchivePtrLock parent;
    if (archive->IsView()) {
      // A view is searched through its parent's tables with the view's folder as prefix. Further
      // down archive is switched to the parent, so the owner reported is the parent and not the
      // view.
      parent = ArchivePtrLock::Hold(archive->parentHandle);
      if (!parent) return kNotFound;
      searched = parent.Get();
    }
    if (!InitializeTables(searched) || !searched->tables) return kNotFound;
    const ArchiveTables& t = *searched->tables;
    if (t.hashEntries.empty() && t.het && t.bet) {
      const uint64_t hash = prefix.empty() ? s.hetHash : HetTable::HashName(full.c_str());
      block = t.het->Find(hash, *t.bet);
    } else {
      const uint32_t entry = HashTableFind(searched, full.c_str(), true);
      if (entry != 0xFFFFFFFF) block = t.hashEntries[entry].blockIndex;
    }
    if (block == 0xFFFFFFFF) return kNotFound;
    archive = searched;
  }
  if (block == 0xFFFFFFFF) return kNotFound;
  BlockRecord record;
  if (!ReadFileAttributes(&record, archive, block)) return kNotFound;
  if (!IsZero(s.md5) && std::memcmp(record.md5, s.md5, 16) != 0) return kNotFound;
  if ((record.flags & F::kBlockExists) == 0) return kNotFound;
  if (s.expectedStoredSize >= 0 &&
      static_cast<uint64_t>(s.expectedStoredSize) != record.storedSize) {
    return kNotFound;
  }
  s.owner = archive;
  s.block = block;
  // A delete marker still counts as an answer with an owner, so the search over the open archives
  // stops here and a file of that name in a later one stays hidden.
  return (record.flags & F::kBlockDeleteMarker) != 0 ? kFoundDeleted : kFoundInArchive;
}

}  // namespace

// On entry *blockIndex may hold the first block to consider for an MD5, with 0xFFFFFFFF for no
// preference; on return it holds a block only for kFoundInArchive. If outRecord is given and comes
// back set, the caller owes a ReleaseArchive; if it is null, the reference is dropped here and the
// handle in outArchive keeps nothing alive.
int GetFileBlockEntry(uint64_t handle, const char* name, const uint8_t md5Filter[16],
                      uint32_t lookupFlags, uint64_t* outArchive, ArchiveRecord** outRecord,
                      uint32_t* blockIndex, char* diskPath, int64_t expectedStoredSize) {
  if (outArchive != nullptr) *outArchive = 0;
  if (outRecord != nullptr) *outRecord = nullptr;
  SearchState s;
  s.name = name;
  s.md5 = md5Filter;
  s.flags = lookupFlags;
  s.expectedStoredSize = expectedStoredSize;
  if (blockIndex != nullptr) {
    s.startHint = *blockIndex;
    *blockIndex = 0xFFFFFFFF;
  }
  ArchivePtrLock given;
  if (handle != 0) {
    given = ArchivePtrLock::Hold(handle);
    if (!given) {
      ReportDetail(0, kArchiveDetailTag, "%s - Null archive handle", "GetFileBlockEntry");
      return kNotFound;
    }
  }
  std::unique_lock<Quillmar::Lock::RecursiveMutex> recordLock;
  if (given && (given->openFlags & kOpenWritable) != 0) {
    // recordLock is declared after given, so it is unlocked before given lets the archive go.
    recordLock = std::unique_lock<Quillmar::Lock::RecursiveMutex>(given->mutexes[0]);
  }
  int result = kNotFound;
  if (name != nullptr && (lookupFlags & (kLookupDiskPath | kLookupDiskLeaf)) != 0 &&
      FindOnDisk(name, lookupFlags, &s.diskPath)) {
    result = kFoundOnDisk;
  }
  if (result == kNotFound && (lookupFlags & kLookupDiskOnly) == 0) {
    s.hetHash = HetTable::HashName(name);
    if (given && (lookupFlags & kLookupAfterArchive) == 0) {
      result = FindInArchive(given.Get(), s);
      if (s.owner != nullptr) GetArchivePtr(s.owner->handle, true);
    } else {
      uint64_t handles[kHandleSlotCount];
      const uint32_t count =
          std::min(ListOpenArchives(handles, kHandleSlotCount), kHandleSlotCount);
      uint32_t i = 0;
      if (given) {
        while (i < count && handles[i] != handle) ++i;
        // Steps past the given archive: with handles 5, 9, 12 and 9 given, the search starts at
        // 12. If the handle is not in the list, i equals count and nothing is searched.
        if (i < count) ++i;
      }
      for (; i < count && result == kNotFound; ++i) {
        ArchivePtrLock held = ArchivePtrLock::Hold(handles[i]);
        if (!held) continue;
        result = FindInArchive(held.Get(), s);
        // The owner's reference for the caller, taken while this guard keeps it alive.
        if (s.owner != nullptr) GetArchivePtr(s.owner->handle, true);
      }
    }
  }
  if (s.owner != nullptr) {
    if (outArchive != nullptr) *outArchive = s.owner->handle;
    if (result == kFoundInArchive && blockIndex != nullptr) *blockIndex = s.block;
    if (outRecord != nullptr) {
      *outRecord = s.owner;
    } else {
      ReleaseArchive(s.owner);
    }
  }
  if ((result == kFoundOnDisk || result == kFoundInFolder) && diskPath != nullptr) {
    // The caller's buffer must have room for 1024 characters.
    Quillmar::String::Copy(diskPath, s.diskPath.c_str(), 1024);
  }
  return result;
}

void SetFileFlagByte(ArchiveRecord* archive, uint32_t blockIndex, uint8_t value) {
  if (!archive->tables) return;
  ArchiveTables& t = *archive->tables;
  // Archives with a BET table keep the markers in its column, and only if opened with
  // kOpenKeepSignatureColumn; otherwise the value is dropped. An index out of range changes
  // nothing.
  if (t.bet) {
    if ((archive->openFlags & kOpenKeepSignatureColumn) != 0 &&
        blockIndex < t.bet->markerColumn.size()) {
      t.bet->markerColumn[blockIndex] = value;
    }
    return;
  }
  if (blockIndex < t.blocks.size()) t.blocks[blockIndex].signatureMarker = value;
}

}  // namespace Quillmar::Kavex

namespace K = Quillmar::Kavex;

bool KFileGetFileEntry(uint64_t archive, const char* name, const uint8_t md5Filter[16],
                       uint32_t lookupFlags, uint64_t* outArchive, K::ArchiveRecord** outRecord,
                       K::BlockRecord* outBlock) {
  K::ArchiveRecord* record = nullptr;
  uint32_t block = 0xFFFFFFFF;
  const int result = K::GetFileBlockEntry(archive, name, md5Filter, lookupFlags, outArchive,
                                          &record, &block, nullptr, -1);
  // Only a live block counts as success. A delete marker or a file of a folder archive also brings
  // an owner, whose reference is given back below.
  if (result == K::kFoundInArchive && record != nullptr) {
    if (outBlock != nullptr) K::ReadFileAttributes(outBlock, record, block);
    if (outRecord != nullptr) {
      *outRecord = record;
    } else {
      K::ReleaseArchive(record);
    }
    return true;
  }
  if (record != nullptr) K::ReleaseArchive(record);
  if (outRecord != nullptr) *outRecord = nullptr;
  return false;
}

bool KFileHasSignatureMarker(const char* name) {
  K::ArchiveRecord* record = nullptr;
  uint32_t block = 0xFFFFFFFF;
  // Handle 0 and no flags search the open archives only, never the disk.
  const int result =
      K::GetFileBlockEntry(0, name, nullptr, 0, nullptr, &record, &block, nullptr, -1);
  bool marked = false;
  if (result == K::kFoundInArchive && record != nullptr && record->tables) {
    const K::ArchiveTables& t = *record->tables;
    if (t.bet) {
      marked = block < t.bet->markerColumn.size() && t.bet->markerColumn[block] != 0;
    } else {
      marked = block < t.blocks.size() && t.blocks[block].signatureMarker != 0;
    }
  }
  if (record != nullptr) K::ReleaseArchive(record);
  return marked;
}

void KFileClearSignatureMarkers() {
  uint64_t handles[K::kHandleSlotCount];
  const uint32_t count =
      std::min(K::ListOpenArchives(handles, K::kHandleSlotCount), K::kHandleSlotCount);
  for (uint32_t i = 0; i < count; ++i) {
    K::ArchivePtrLock archive = K::ArchivePtrLock::Acquire(handles[i]);
    // Views are left out because lookups report the parent as owner, so the markers that count are
    // those in the parent's tables.
    if (!archive || archive->IsView() || !K::InitializeTables(archive.Get())) continue;
    K::ArchiveTables& t = *archive->tables;
    for (K::BlockRecord& b : t.blocks) b.signatureMarker = 0;
    if (t.bet) std::fill(t.bet->markerColumn.begin(), t.bet->markerColumn.end(), 0);
  }
}

bool KFileSetArchivePlatform(uint64_t handle, uint8_t platform) {
  K::ArchivePtrLock archive = K::ArchivePtrLock::Acquire(handle);
  if (!archive) return false;
  // The platform can be set before there are any tables, so an empty set is made to hold it.
  // HashTableFind compares entries with this value and can fall back to those of platform 0.
  if (!archive->tables) archive->tables = std::make_unique<K::ArchiveTables>();
  archive->tables->platform = platform;
  return true;
}
