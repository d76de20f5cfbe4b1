// The update component "Patch Application": applies a product's patches while its data is still
// downloading.
//
// It waits for the download's file table, opens the product's archives (ArchiveSet), fills a
// catalog with a cache resolver, waits for the piece priorities, builds the catalog and then runs
// its jobs as the pieces they need arrive, reporting totals, progress, complete sections and
// completion (or an error code) to its update listeners. LooseFilePatcher is the same component
// for loose files: it extracts files out of the loose-file archives, or, check-only, only tells
// its owner that some loose file differs from the archives.
//
//   Scoped<Patcher> patcher = MakeScoped<Patcher>(product);
//   patcher->SetThresholds(thresholds);
//   patcher->AddListener(&listener);
//   patcher->SetSource(kSourcePatcher);
//   patcher->Start();
//   downloadPieceListeners.Add(patcher.Get());   // may come after Start
//   ...
//   downloadPieceListeners.Remove(patcher.Get()); // before the patcher goes
//
// Threads: the patcher's own thread runs everything in Work; the download engine's threads call
// the piece listener operations; the canceller's thread calls Cancel (OnCancel); the catalog's
// worker runs the jobs. completedPieces, downloadComplete, the file table and the priority
// information are guarded by piecesLock; the archive set and catalog pointers by objectsLock,
// which OnCancel and the clean-up take. The events carry the wake-ups (each at most one pending
// signal).
//
// Failures: archive set errors (2111, 2121, 2421) and a failed container search (2111) reach the
// listeners as OnError; job failures are only logged by the jobs (their entries count as done). A
// cancelled patcher cleans up and ends without a notification. When the file table or the piece
// priorities never arrive, the patcher waits until it is cancelled.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "agent/patcher/ArchiveSet.h"
#include "agent/patcher/Catalog.h"
#include "agent/patcher/PatchProduct.h"
#include "agent/download/UpdateComponent.h"
#include "core/System/Lock/Event.h"

namespace Vedev {

// An auto-reset event of the core library that the owner creates and destroys with itself.
class OwnedEvent {
 public:
  OwnedEvent() { Quillmar::Lock::EventCreate(&m_event); }
  ~OwnedEvent() { Quillmar::Lock::EventDestroy(&m_event); }
  OwnedEvent(const OwnedEvent&) = delete;
  OwnedEvent& operator=(const OwnedEvent&) = delete;
  void Set() { Quillmar::Lock::EventSet(&m_event); }
  // Whether the event came within the time (consuming it).
  bool Wait(uint32_t milliseconds) {
    return Quillmar::Lock::EventWaitTimeout(milliseconds, &m_event) != nullptr;
  }

 private:
  Quillmar::Lock::Event m_event;
};

class Patcher : public IUpdateComponent,
                public ListenerRegistry<UpdateListener>,
                public PieceListener {
 public:
  // The sections reported.
  static constexpr int32_t kSectionCount = 3;
  // The wait steps for the file table, the priorities and piece news.
  static constexpr uint32_t kWaitStepMs = 100;

  explicit Patcher(Scoped<IPatchProduct> product);
  // Cancels, waits for the thread, then releases everything.
  ~Patcher() override;

  // ---- The task ----
  uint32_t Work() override;
  void OnCancel() override;

  // ---- The update component ----
  void AddListener(UpdateListener* listener) override { Add(listener); }
  void RemoveListener(UpdateListener* listener) override { Remove(listener); }
  // Also marks the thresholds changed: the next pass hands them to the catalog and reports the
  // totals again.
  void SetThresholds(const std::vector<int32_t>& thresholds) override;

  // Ogg Vorbis conversions go through it (the installer's conversion code). Before Start.
  void SetSoundConverter(SoundConverter converter) { m_converter = std::move(converter); }

  // ---- The download's piece listener ----
  void OnPieceFinished(int32_t piece, bool all) override { OnPieceComplete(piece, all); }
  void OnFilesReady(const std::vector<Shared::BitTorrent::FileInfo>& files,
                    int32_t pieceLength) override;
  void OnPriorityInfo(Scoped<PriorityInfo> info) override;
  void OnDownloadRate(int32_t bytesPerSecond) override {}
  void OnCheckingStarted() override {}
  // A download that is complete has no piece levels left to rank: the patcher stops waiting for
  // them (a torrent found complete at its check may finish before it ever reports them).
  void OnDownloadFinished() override { m_priorityReady.Set(); }

  // The patcher's own piece operations, which the listener side leads to.
  void OnPieceComplete(int32_t piece, bool downloadComplete);
  void OnFileInfo(const std::vector<Shared::BitTorrent::FileInfo>& files, int32_t pieceSize);
  void SignalFilesReady() { m_filesReady.Set(); }

 protected:
  // Makes (once) and opens the archive set, then the catalog; throws ErrorCodeException.
  virtual void CreateCatalog();
  virtual void Prepare();
  virtual bool SkipApply() { return false; }

  // Searches every container of the set in its order; throws ErrorCodeException(2111).
  void SearchAll();
  bool Stopped() const { return m_cancelled.load() || IsCancelled(); }
  // Hands the new catalog and set over under objectsLock (a cancel then reaches them).
  void Install(std::unique_ptr<ArchiveSet> set, std::unique_ptr<Catalog> catalog);
  void ConnectCatalog(Catalog& catalog);
  void NotifyInitialized(const std::vector<int64_t>& totals, double speed);
  std::vector<uint32_t> CatalogThresholds() const;
  // The thresholds a new catalog starts with; only changes after this one are news to Refresh.
  std::vector<uint32_t> TakeThresholds();

  Scoped<IPatchProduct> m_product;
  std::unique_ptr<ArchiveSet> m_archiveSet;  // written under m_objectsLock
  std::unique_ptr<Catalog> m_catalog;        // written under m_objectsLock
  Scoped<ArchiveHelper> m_streamedContainer;
  SoundConverter m_converter;

 private:
  void ApplyLoop();
  bool WaitForPieces(uint32_t milliseconds);
  void Refresh();
  void ReportTotals();
  void ReportProgress();
  void LogDependencies();
  void Cleanup();

  std::atomic<bool> m_cancelled{false};
  std::atomic<bool> m_thresholdsChanged{false};
  std::recursive_mutex m_piecesLock;
  std::vector<Shared::BitTorrent::FileInfo> m_fileTable;  // guarded by m_piecesLock
  int32_t m_pieceSize = -1;                               // guarded by m_piecesLock
  std::vector<int32_t> m_completedPieces;                 // guarded by m_piecesLock
  bool m_downloadComplete = false;                        // guarded by m_piecesLock
  Scoped<PriorityInfo> m_priorityInfo;       // guarded by m_piecesLock
  std::recursive_mutex m_objectsLock;
  OwnedEvent m_filesReady;
  OwnedEvent m_priorityReady;
  OwnedEvent m_piecesReady;
};

class LooseFilePatcher final : public Patcher {
 public:
  explicit LooseFilePatcher(Scoped<IPatchProduct> product) : Patcher(std::move(product)) {}

  // Only the check pass runs (no extraction). Before Start.
  void SetCheckOnly(bool checkOnly) { m_checkOnly = checkOnly; }
  // Set: the work begins with the check pass, which calls it when a loose file needs writing.
  void SetNeedsUpdate(std::function<void()> needsUpdate) { m_needsUpdate = std::move(needsUpdate); }

 protected:
  void CreateCatalog() override;
  void Prepare() override;
  bool SkipApply() override { return m_checkOnly; }

 private:
  void CheckPass();

  std::function<void()> m_needsUpdate;
  bool m_checkOnly = false;
};

}  // namespace Vedev
