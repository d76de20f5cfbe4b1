// The catalog's entries: searching the containers, the skip rules, and sorting the entries into
// buckets and piece waits.
#include "agent/patcher/Catalog.h"

#include <algorithm>
#include <cstdio>

#include "agent/patcher/PathText.h"
#include "agent/service/base/Log.h"
#include "archive/Packages/Kavex/KFile.h"
#include "core/System/String/String.h"
#include "core/System/String/StringHash.h"

namespace Vedev {

using PathText::HasExtension;
using PathText::WithExtension;

// ---- CatalogEntry ----

Scoped<CatalogEntry> CatalogEntry::MakeDeletion(std::string name) {
  // Resolved from the start, so IsSkipped turns away copies of the name in containers searched
  // later.
  Scoped<CatalogEntry> entry =
      MakeScoped<CatalogEntry>(std::move(name), Quillmar::Util::MD5Digest{}, 0);
  entry->m_resolved = true;
  return entry;
}

void CatalogEntry::AddSource(IFileContainer& container, KFileHandle file) {
  KFileStoredBlock block;
  if (m_resolved || !KFileGetStoredBlock(file, &block)) return;
  // A complete copy ends the chain, and so does a delete marker; either is still recorded as the
  // last source. Containers holding patch, patch, full copy in that order give three sources, and
  // a fourth container adds none.
  if (!block.patch || block.deleteMarker) m_resolved = true;
  // The stored bytes in the archive file: the data and their per-chunk digests.
  uint64_t length = KFileGetBlockExtent(KFileGetOwnerArchive(file), block.blockIndex);
  // When no extent is known the block's stored size stands in, so the piece range is not taken
  // from a length of 0.
  if (length == 0) length = block.storedSize;
  m_sources.push_back(
      MakeScoped<File>(Scoped<IFileContainer>(&container), block.diskPosition, length));
}

// ---- Catalog: construction ----

Catalog::Catalog(Scoped<ICacheResolver> resolver, uint32_t mode, std::vector<uint32_t> thresholds)
    : m_resolver(std::move(resolver)), m_mode(mode), m_thresholds(std::move(thresholds)) {
  const int32_t pool = AddWorkerPool(1);
  for (const uint32_t kind : {kJobKindPatch, kJobKindOgg, kJobKindExtract}) {
    MapKeyToPool(kind, pool);
  }
}

Catalog::~Catalog() {
  // The wait belongs here and not in the base class: by the time the base destructor runs, the
  // fields declared in this class are already destroyed.
  WaitForAll();
}

void Catalog::SetThresholds(std::vector<uint32_t> thresholds) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_thresholds = std::move(thresholds);
}

// ---- Keys and skip rules ----

void Catalog::SetKeyPrefix(const IFileContainer& container) {
  m_keyPrefix = container.GetRelativeName();
}

// With the prefix "Data", the name "snd/a.ogg" is hashed as "Data\snd\a.ogg". Without a prefix the
// name is passed to the hash as it stands. Lookups use the prefix of the container searched last.
uint64_t Catalog::KeyOf(const char* name) const {
  if (m_keyPrefix.empty()) return Quillmar::String::HashNoCase64(name);
  std::string joined = m_keyPrefix;
  if (joined.back() != '/' && joined.back() != '\\') joined += '\\';
  joined += name;
  std::replace(joined.begin(), joined.end(), '/', '\\');
  return Quillmar::String::HashNoCase64(joined.c_str());
}

// Fills in the key whatever the answer, since the callers go on to use it. A name already in the
// catalog is skipped only once it is resolved; until then, copies from further containers must
// still reach AddSource.
bool Catalog::IsSkipped(const char* name, uint64_t* key) const {
  *key = KeyOf(name);
  const auto found = m_entries.find(*key);
  if (found != m_entries.end()) return found->second->IsResolved();
  if ((m_mode & kModePatchAndConvert) != 0) {
    // A sound file is catalogued once: as the Ogg Vorbis file or as the WAV file made of it.
    const std::string text(name);
    if (HasExtension(text, "ogg")) {
      return m_entries.count(Quillmar::String::HashNoCase64(WithExtension(text, "wav").c_str())) != 0;
    }
    if (HasExtension(text, "wav")) {
      return m_entries.count(Quillmar::String::HashNoCase64(WithExtension(text, "ogg").c_str())) != 0;
    }
  }
  return m_skipUnknown;
}

Scoped<CatalogEntry> Catalog::FindEntry(const char* name) const {
  const auto found = m_entries.find(KeyOf(name));
  return found != m_entries.end() ? found->second : Scoped<CatalogEntry>();
}

// ---- Searching ----

void Catalog::AddEntry(const char* name, IFileContainer& container) {
  uint64_t key = 0;
  if (IsSkipped(name, &key)) return;
  KFileHandle file = nullptr;
  if (!container.OpenFile(name, 0, &file) || file == nullptr) return;
  // Closes the handle on return; the entry keeps the container and a piece range, not the open
  // file.
  Quillmar::Kavex::OwnedFileHandle owned(file);
  auto found = m_entries.find(key);
  if (found == m_entries.end()) {
    // The block's file size: for a patch, its target's. Asking the file itself would read the
    // patch, which may not be downloaded yet.
    KFileStoredBlock block;
    KFileGetStoredBlock(file, &block);
    const uint64_t size = block.fileSize;
    // The digest and size come from the first copy met, so containers must be searched from the
    // highest priority down. Later copies only add sources.
    found = m_entries.emplace(key, MakeScoped<CatalogEntry>(name, GetFileDigest(file), size)).first;
  }
  found->second->AddSource(container, file);
}

void Catalog::AddDeletion(const char* name) {
  uint64_t key = 0;
  // IsSkipped lets an unresolved name through, so the second test is what leaves an entry that
  // already has patch copies untouched by a marker further down.
  if (IsSkipped(name, &key) || m_entries.count(key) != 0) return;
  m_entries.emplace(key, CatalogEntry::MakeDeletion(name));
}

bool Catalog::SearchArchive(IFileContainer& container, const IFileContainer* streamed) {
  if (m_searched) return false;
  Quillmar::Kavex::Enumerator* enumerator = container.OpenEnumerator();
  // Must come before the first name is read, because every key in the loop is built from the
  // prefix.
  SetKeyPrefix(container);
  bool result = true;
  char name[1024];
  while (!m_cancelled.load() && result && enumerator != nullptr) {
    const int step = KFileEnumerateArchive(enumerator, name, sizeof name);
    if (step == Quillmar::Kavex::kEnumerateFile) {
      if (!container.MatchesMd5List(name)) AddEntry(name, container);
    } else if (step == Quillmar::Kavex::kEnumerateDeleteMarker) {
      AddDeletion(name);
    } else if (step == Quillmar::Kavex::kEnumerateEnd) {
      // The end of one view asks the container for its next; a null enumerator ends the loop with
      // a true result. Cancelling also returns true, with the entries found so far.
      enumerator = container.OpenEnumerator();
    } else {
      result = false;
    }
  }
  container.CloseEnumerator();
  std::printf("Finished Searching Archive. Total entry count = %u\n",
              static_cast<unsigned>(m_entries.size()));
  // Set after the loop so the streamed archive's own names still get in. Containers searched later
  // can then only add sources to entries that are not resolved.
  if (&container == streamed) m_skipUnknown = true;
  return result;
}

// ---- Building ----

bool Catalog::NeedsProcessing(const CatalogEntry& entry) const {
  // An unresolved entry's newest copies are patches whose base was not found.
  if (!entry.IsResolved()) return false;
  if ((m_mode & kModeExtract) != 0) return true;
  // More than one source means at least one patch lies above the base. A single complete copy can
  // be used where it is, so it needs no job.
  if (entry.GetSources().size() > 1) return true;
  return (m_mode & kModePatchAndConvert) != 0 && HasExtension(entry.GetName(), "ogg");
}

void Catalog::Build(const Shared::BitTorrent::PieceLevelInfo& priorities) {
  // No entry lies in a bucket above the table's highest level, so the buckets end there.
  uint32_t highest = 0;
  // Each word holds a piece's level above bit 0, and bit 0 is set when the piece is present: 7 is
  // level 3 and present, 6 is level 3 and missing.
  for (const int32_t word : priorities.entries) {
    highest = std::max(highest, static_cast<uint32_t>(word) >> 1);
  }
  uint32_t count = 0;
  // With a highestLevel of 5 but no word above level 3, four buckets are made, 0 to 3. A negative
  // highestLevel makes none, and then no entry is queued.
  if (priorities.highestLevel >= 0) {
    count = std::min<uint32_t>(static_cast<uint32_t>(priorities.highestLevel), highest) + 1;
  }
  m_buckets.assign(std::min(count, kMaxBuckets), Bucket{});
  for (const auto& [key, entry] : m_entries) {
    if (m_cancelled.load()) break;
    if (NeedsProcessing(*entry)) RegisterEntry(entry, priorities);
  }
}

void Catalog::RegisterEntry(const Scoped<CatalogEntry>& entry,
                            const Shared::BitTorrent::PieceLevelInfo& priorities) {
  int64_t bucket = entry->m_bucket;
  for (const Scoped<File>& source : entry->m_sources) {
    if (m_cancelled.load()) break;
    const PieceRange& pieces = source->GetPieces();
    // A negative first piece means the range is empty, so this source neither delays the entry nor
    // moves its bucket.
    if (pieces.first < 0) continue;
    for (int64_t piece = pieces.first; piece <= pieces.last; ++piece) {
      int64_t level = -1;
      if (static_cast<uint64_t>(piece) < priorities.entries.size()) {
        const uint32_t word = static_cast<uint32_t>(priorities.entries[static_cast<size_t>(piece)]);
        if ((word & 1) == 0) {
          // The count and the waiter lists must grow together. A missing piece shared by two
          // sources counts twice and puts the entry in that piece's list twice, so both are
          // released at once.
          ++entry->m_pendingPieces;
          m_pieceWaiters[static_cast<int32_t>(piece)].push_back(entry);
        }
        level = word >> 1;
      }
      // The highest level wins: pieces of levels 2, 5 and 3 put the entry in bucket 5. A piece
      // beyond the table keeps level -1 and changes nothing.
      bucket = std::max(bucket, level);
    }
  }
  // Stored before QueueEntry runs, which picks the bucket from this field.
  entry->m_bucket = static_cast<int32_t>(std::min<int64_t>(bucket, INT32_MAX));
  if (bucket < 0 || static_cast<uint64_t>(bucket) >= m_buckets.size()) return;
  // Counted even while pieces are missing, so the section cannot look complete before this entry's
  // job is handed out.
  ++m_buckets[static_cast<size_t>(bucket)].total;
  if (entry->m_sources.empty() || entry->m_pendingPieces == 0) QueueEntry(*entry);
}

// ---- Pieces ----

void Catalog::ReleaseWaiters(const std::vector<Scoped<CatalogEntry>>& waiters) {
  // An entry is in a waiter list once per piece it waits for: the last release queues it.
  for (const Scoped<CatalogEntry>& entry : waiters) {
    // Keeps the unsigned count from wrapping below 0 and the entry from being queued a second
    // time.
    if (entry->m_pendingPieces == 0) continue;
    if (--entry->m_pendingPieces == 0) QueueEntry(*entry);
  }
}

void Catalog::OnPieceCompleted(int32_t piece) {
  const auto found = m_pieceWaiters.find(piece);
  if (found == m_pieceWaiters.end()) return;
  LogAndPrint(kLogPatching, "PatchApplication piece completed (%d).  Pieces remaining: %u.\n",
              piece, static_cast<unsigned>(m_pieceWaiters.size() - 1));
  // The list is moved out first because the erase destroys the map's element. A repeated report of
  // the same piece then finds no waiters.
  const std::vector<Scoped<CatalogEntry>> waiters = std::move(found->second);
  m_pieceWaiters.erase(found);
  ReleaseWaiters(waiters);
}

void Catalog::OnDownloadComplete() {
  LogAndPrint(kLogPatching, "PatchApplication notified of Download Completion. Pieces to clear: %u\n",
              static_cast<unsigned>(m_pieceWaiters.size()));
  // The map is emptied before the release, so a piece reported afterwards finds nothing to count
  // down again.
  std::map<int32_t, std::vector<Scoped<CatalogEntry>>> waiting = std::move(m_pieceWaiters);
  m_pieceWaiters.clear();
  for (const auto& [piece, waiters] : waiting) ReleaseWaiters(waiters);
}

// ---- Statistics ----

uint32_t Catalog::CountMissingSource() const {
  uint32_t count = 0;
  for (const auto& [key, entry] : m_entries) count += entry->IsResolved() ? 0 : 1;
  return count;
}

std::vector<uint32_t> Catalog::CountSources() const {
  std::vector<uint32_t> histogram;
  // Entries with 0, 1, 1 and 3 sources give the counts 1, 2, 0, 1.
  for (const auto& [key, entry] : m_entries) {
    const size_t n = entry->GetSources().size();
    if (histogram.size() <= n) histogram.resize(n + 1, 0);
    ++histogram[n];
  }
  return histogram;
}

}  // namespace Vedev
