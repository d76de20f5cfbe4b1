// The patch catalog: the patcher's list of work.
//
// It walks the product's containers from the highest priority down and records, for every file
// name, where the file's newest data lives: in which containers, and in which torrent pieces.
// When the download's piece priorities arrive (Build), every entry that needs work goes into the
// priority bucket of the least urgent piece it needs and counts the pieces it still waits for; as
// pieces arrive its job is made (PatchJobs.h) and handed to the catalog's one worker thread in
// bucket order, at most ten per scheduling pass. Progress per section and complete sections are
// reported through two callbacks.
//
// Modes: 0 patches archives (a file whose newest copy is a patch is rebuilt into its cache), 1
// also converts every Ogg Vorbis file to WAV into a sound cache, 2 extracts loose files.
//
// Sections cut the buckets by the update component's thresholds, each the last bucket of its
// section: section s covers buckets thresholds[s-1] + 1 (0 for s = 0) to thresholds[s]; the
// section after the last bound covers the rest. A section without buckets is complete.
//
// Threads: everything runs on the patcher's thread except the jobs, which run on the worker
// thread, and Cancel, which any thread may call. The thresholds are guarded by the catalog's lock
// since the patcher may replace them between passes. The callbacks are called on the patcher's
// thread from Schedule and CheckLooseFiles.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "agent/download/storage/PriorityInfo.h"
#include "agent/patcher/CacheResolver.h"
#include "agent/patcher/FileContainer.h"
#include "agent/patcher/PatchJobs.h"
#include "agent/service/base/Scoped.h"
#include "core/System/Hash/MD5.h"
#include "core/System/Jobs/JobController.h"

namespace Vedev {

enum CatalogMode : uint32_t {
  kModePatch = 0,
  kModePatchAndConvert = 1,  // bit 0: Ogg Vorbis files become WAV files
  kModeExtract = 2,          // bit 1: files become loose files
};

// One container's copy of a file: the container and the pieces its stored bytes occupy.
class File final : public Quillmar::Lock::RefCounted {
 public:
  File(Scoped<IFileContainer> container, uint64_t offset, uint64_t length)
      : m_container(std::move(container)), m_pieces(m_container->GetPieceRange(offset, length)) {}
  IFileContainer* GetContainer() const { return m_container.Get(); }
  const PieceRange& GetPieces() const { return m_pieces; }

 private:
  Scoped<IFileContainer> m_container;
  PieceRange m_pieces;
};

class CatalogEntry final : public Quillmar::Lock::RefCounted {
 public:
  // A present file: its digest and size from the highest-priority copy, not yet resolved.
  CatalogEntry(std::string name, const Quillmar::Util::MD5Digest& md5, uint64_t size)
      : m_name(std::move(name)), m_md5(md5), m_size(size) {}
  // A name marked deleted: no sources, resolved.
  static Scoped<CatalogEntry> MakeDeletion(std::string name);

  // While not resolved: appends the container's copy (`file`, opened there) as a source. A copy
  // that is not a patch resolves the entry; so the sources run from the highest priority down to
  // the first complete copy.
  void AddSource(IFileContainer& container, KFileHandle file);

  const std::string& GetName() const { return m_name; }
  const Quillmar::Util::MD5Digest& GetMd5() const { return m_md5; }
  uint64_t GetSize() const { return m_size; }
  bool IsResolved() const { return m_resolved; }
  const std::vector<Scoped<File>>& GetSources() const { return m_sources; }
  int32_t GetBucket() const { return m_bucket; }
  uint32_t GetPendingPieces() const { return m_pendingPieces; }

 private:
  friend class Catalog;
  std::string m_name;
  Quillmar::Util::MD5Digest m_md5;
  bool m_resolved = false;
  std::vector<Scoped<File>> m_sources;
  uint32_t m_pendingPieces = 0;
  int32_t m_bucket = -1;
  uint64_t m_size = 0;
};

class Catalog final : public Quillmar::Jobs::JobController {
 public:
  using ProgressCallback = std::function<void(int32_t section, int64_t done)>;
  using SectionCallback = std::function<void(int32_t section)>;

  struct Bucket {
    std::deque<Scoped<PatchJobBase>> queued;  // made, not yet handed to the pool
    uint32_t total = 0;      // entries of the bucket
    uint32_t done = 0;       // entries whose job was handed out and counted, or could not be made
    uint32_t handedOut = 0;  // jobs handed out since the bucket's last pass
    uint32_t failed = 0;     // entries whose job could not be made since the last pass
  };

  // The most buckets a priority table makes; a table naming more is cut there (its pieces of a
  // higher level count as outside every bucket).
  static constexpr uint32_t kMaxBuckets = 1u << 16;
  static constexpr int32_t kJobsPerPass = 10;

  // An empty catalog with one worker thread for every job kind.
  Catalog(Scoped<ICacheResolver> resolver, uint32_t mode, std::vector<uint32_t> thresholds);
  // Stops the worker (queued jobs are dropped, a running one finishes) before anything goes.
  ~Catalog() override;

  void SetProgressCallback(ProgressCallback callback) { m_progress = std::move(callback); }
  void SetSectionCompleteCallback(SectionCallback callback) {
    m_sectionComplete = std::move(callback);
  }
  // Ogg Vorbis conversions of mode 1 go through it.
  void SetSoundConverter(SoundConverter converter) { m_converter = std::move(converter); }

  // Records every entry of the container's views. False once all containers were searched, or
  // when an enumeration fails. After `streamed` (the archive the download fills) was searched,
  // names not yet in the catalog are skipped.
  bool SearchArchive(IFileContainer& container, const IFileContainer* streamed);
  // All containers were searched; later searches are refused.
  void SetSearched() { m_searched = true; }
  // Stops searching, registering and checking at the next entry (any thread).
  void Cancel() { m_cancelled.store(true); }

  void SetThresholds(std::vector<uint32_t> thresholds);
  // Sorts every entry that needs work into its bucket; queues those whose pieces are all there.
  void Build(const Shared::BitTorrent::PieceLevelInfo& priorities);
  void OnPieceCompleted(int32_t piece);
  // Every entry still waiting is released.
  void OnDownloadComplete();
  // One pass: hands up to ten queued jobs to the pool in bucket order, counting the jobs of the
  // last pass done. True when a job was handed out.
  bool Schedule();
  // Entries wait for pieces, jobs wait in buckets or the pool, or counts are not yet reported.
  bool HasWork();

  bool IsSectionComplete(int32_t section);
  int64_t GetSectionDone(int32_t section);
  int64_t GetSectionTotal(int32_t section);

  // Entries whose newest copies are patches without a base.
  uint32_t CountMissingSource() const;
  // Element n: the entries with n sources.
  std::vector<uint32_t> CountSources() const;
  // The loose-file check: true at the first loose file that differs from the archives (or a
  // deleted name whose file is still there).
  bool CheckLooseFiles();

  size_t GetEntryCount() const { return m_entries.size(); }
  // The entry of a name as the catalog keys it (for checks); null when there is none.
  Scoped<CatalogEntry> FindEntry(const char* name) const;
  const std::vector<Bucket>& GetBuckets() const { return m_buckets; }

 private:
  struct SectionRange {
    int32_t index = 0;
    int64_t first = 0;
    int64_t last = 0;
  };

  uint64_t KeyOf(const char* name) const;
  void SetKeyPrefix(const IFileContainer& container);
  bool IsSkipped(const char* name, uint64_t* key) const;
  void AddEntry(const char* name, IFileContainer& container);
  void AddDeletion(const char* name);
  bool NeedsProcessing(const CatalogEntry& entry) const;
  void RegisterEntry(const Scoped<CatalogEntry>& entry,
                     const Shared::BitTorrent::PieceLevelInfo& priorities);
  void QueueEntry(CatalogEntry& entry);
  void ReleaseWaiters(const std::vector<Scoped<CatalogEntry>>& waiters);
  Scoped<PatchJobBase> CreateProcessingJob(CatalogEntry& entry);
  SectionRange FindSection(int64_t bucket);
  SectionRange SectionBounds(int32_t section);
  // The sum of one count over the section's buckets.
  int64_t SumSection(int32_t section, uint32_t Bucket::*count);
  void ReportProgress(int32_t section);
  void CheckSectionComplete(int32_t section);

  ProgressCallback m_progress;
  SectionCallback m_sectionComplete;
  std::map<uint64_t, Scoped<CatalogEntry>> m_entries;
  std::map<int32_t, std::vector<Scoped<CatalogEntry>>> m_pieceWaiters;
  bool m_searched = false;
  Scoped<ICacheResolver> m_resolver;
  std::atomic<bool> m_cancelled{false};
  bool m_skipUnknown = false;
  const uint32_t m_mode;
  std::vector<Bucket> m_buckets;
  std::string m_keyPrefix;
  std::recursive_mutex m_lock;
  std::vector<uint32_t> m_thresholds;  // guarded by m_lock
  SoundConverter m_converter;
};

}  // namespace Vedev
