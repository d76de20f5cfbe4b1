#include "agent/patcher/Patcher.h"

#include <utility>

#include "agent/service/base/Log.h"
#include "shared/Codes/AnswerCodes.h"

namespace Vedev {

namespace {

constexpr const char* kComponentName = "Patch Application";
// The speed the patcher reports with its totals, and the loose-file check with its count.
constexpr double kPatchSpeed = 100.0;
constexpr double kCheckSpeed = 1.0;

}  // namespace

Patcher::Patcher(Scoped<IPatchProduct> product)
    : IUpdateComponent(kComponentName), m_product(std::move(product)) {}

Patcher::~Patcher() {
  Cancel();
  OnCancel();
  Join();
  Cleanup();
}

// ---- The task ----

uint32_t Patcher::Work() {
  try {
    Prepare();
    if (!SkipApply() && m_catalog) ApplyLoop();
    Cleanup();
    if (Stopped()) return 0;
    const int32_t source = GetSource();
    Notify([source](UpdateListener* l) { l->OnComplete(source); });
  } catch (const ErrorCodeException& error) {
    const int32_t source = GetSource();
    const int32_t code = error.Code();
    Notify([source, code](UpdateListener* l) { l->OnError(source, code); });
    Cleanup();
  }
  return 0;
}

void Patcher::OnCancel() {
  m_cancelled.store(true);
  std::lock_guard<std::recursive_mutex> lock(m_objectsLock);
  if (m_archiveSet) m_archiveSet->Cancel();
  if (m_catalog) m_catalog->Cancel();
}

void Patcher::SetThresholds(const std::vector<int32_t>& thresholds) {
  IUpdateComponent::SetThresholds(thresholds);
  m_thresholdsChanged.store(true);
}

std::vector<uint32_t> Patcher::CatalogThresholds() const {
  std::vector<uint32_t> bounds;
  for (const int32_t bound : GetThresholds()) bounds.push_back(static_cast<uint32_t>(bound));
  return bounds;
}

// ---- Piece notifications (the download engine's threads) ----

void Patcher::OnPieceComplete(int32_t piece, bool downloadComplete) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_piecesLock);
    m_completedPieces.push_back(piece);
    m_downloadComplete = downloadComplete;
  }
  m_piecesReady.Set();
}

void Patcher::OnFileInfo(const std::vector<Shared::BitTorrent::FileInfo>& files,
                         int32_t pieceSize) {
  std::lock_guard<std::recursive_mutex> lock(m_piecesLock);
  m_fileTable = files;
  m_pieceSize = pieceSize;
}

void Patcher::OnFilesReady(const std::vector<Shared::BitTorrent::FileInfo>& files,
                           int32_t pieceLength) {
  OnFileInfo(files, pieceLength);
  SignalFilesReady();
}

void Patcher::OnPriorityInfo(Scoped<PriorityInfo> info) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_piecesLock);
    m_priorityInfo = std::move(info);
  }
  m_priorityReady.Set();
}

// ---- Preparing ----

void Patcher::Install(std::unique_ptr<ArchiveSet> set, std::unique_ptr<Catalog> catalog) {
  std::lock_guard<std::recursive_mutex> lock(m_objectsLock);
  if (set) m_archiveSet = std::move(set);
  if (catalog) m_catalog = std::move(catalog);
  // A cancel that came before the hand-over found nothing to stop.
  if (m_cancelled.load()) {
    if (m_archiveSet) m_archiveSet->Cancel();
    if (m_catalog) m_catalog->Cancel();
  }
}

void Patcher::ConnectCatalog(Catalog& catalog) {
  const int32_t source = GetSource();
  catalog.SetProgressCallback([this, source](int32_t section, int64_t done) {
    Notify([=](UpdateListener* l) { l->OnProgress(source, section, done); });
  });
  catalog.SetSectionCompleteCallback([this, source](int32_t section) {
    Notify([=](UpdateListener* l) { l->OnSectionComplete(source, section); });
  });
  catalog.SetSoundConverter(m_converter);
}

void Patcher::CreateCatalog() {
  if (!m_archiveSet) Install(std::make_unique<ArchiveSet>(false), nullptr);
  const int32_t code = m_archiveSet->OpenArchives(m_product, &m_streamedContainer);
  if (code != 0) throw ErrorCodeException(code);
  if (m_catalog) return;
  const PatchSettings settings = m_product->GetPatchSettings();
  Scoped<ICacheResolver> resolver(new CacheResolver(
      settings.dataDir, settings.updateIdentifier, settings.selectedLocale,
      settings.hasBaseUpdateFilesDir ? settings.baseUpdateFilesDir.c_str() : nullptr));
  auto catalog = std::make_unique<Catalog>(
      resolver, settings.performOggToWav ? kModePatchAndConvert : kModePatch, TakeThresholds());
  ConnectCatalog(*catalog);
  Install(nullptr, std::move(catalog));
}

void Patcher::SearchAll() {
  for (const Scoped<ArchiveHelper>& container : m_archiveSet->GetContainers()) {
    if (Stopped()) return;
    if (!m_catalog->SearchArchive(*container, m_streamedContainer.Get())) {
      throw ErrorCodeException(Shared::Codes::kFileReadFailed);
    }
  }
  m_catalog->SetSearched();
}

void Patcher::Prepare() {
  while (!m_filesReady.Wait(kWaitStepMs)) {
    if (Stopped()) return;
  }
  CreateCatalog();
  std::vector<Shared::BitTorrent::FileInfo> files;
  int32_t pieceSize = -1;
  {
    std::lock_guard<std::recursive_mutex> lock(m_piecesLock);
    files = m_fileTable;
    pieceSize = m_pieceSize;
  }
  m_archiveSet->MapPieceRanges(files, pieceSize);
  SearchAll();
  while (!m_priorityReady.Wait(kWaitStepMs)) {
    if (Stopped()) return;
  }
  Scoped<PriorityInfo> info;
  {
    std::lock_guard<std::recursive_mutex> lock(m_piecesLock);
    info = m_priorityInfo;
  }
  const Shared::BitTorrent::PieceLevelInfo none;
  m_catalog->Build(info && info->Table() != nullptr ? *info->Table() : none);
  if (Stopped()) return;
  LogDependencies();
  ReportTotals();
}

void Patcher::LogDependencies() {
  const std::vector<uint32_t> histogram = m_catalog->CountSources();
  for (size_t n = 0; n < histogram.size(); ++n) {
    LogAndPrint(kLogGeneral, "FILES with %d dependencies: %d\n", static_cast<int>(n),
                static_cast<int>(histogram[n]));
  }
  LogAndPrint(kLogGeneral, "FILES that can not be patched (missing source): %d\n",
              static_cast<int>(m_catalog->CountMissingSource()));
}

// ---- Applying ----

void Patcher::ApplyLoop() {
  while (!Stopped()) {
    if (!m_catalog->HasWork()) return;
    while (!Stopped()) {
      Refresh();
      const uint64_t seen = m_catalog->ChangeCount();
      if (m_catalog->Update()) {
        // A job runs: block until one finishes (a stop is looked at every step), then take in
        // the piece news that came meanwhile; they matter only once the pass is over.
        m_catalog->WaitForChange(seen, kWaitStepMs);
        WaitForPieces(0);
        continue;
      }
      WaitForPieces(0);
      if (!m_catalog->Schedule()) break;
    }
    while (!Stopped() && m_catalog->HasWork() && !WaitForPieces(kWaitStepMs)) Refresh();
  }
}

bool Patcher::WaitForPieces(uint32_t milliseconds) {
  if (!m_piecesReady.Wait(milliseconds)) return false;
  bool complete = false;
  std::vector<int32_t> pieces;
  {
    std::lock_guard<std::recursive_mutex> lock(m_piecesLock);
    complete = m_downloadComplete;
    pieces.swap(m_completedPieces);
  }
  if (complete) {
    m_catalog->OnDownloadComplete();
    return true;
  }
  for (const int32_t piece : pieces) m_catalog->OnPieceCompleted(piece);
  return true;
}

std::vector<uint32_t> Patcher::TakeThresholds() {
  m_thresholdsChanged.store(false);
  return CatalogThresholds();
}

void Patcher::Refresh() {
  if (!m_thresholdsChanged.exchange(false)) return;
  m_catalog->SetThresholds(CatalogThresholds());
  ReportTotals();
  ReportProgress();
}

void Patcher::NotifyInitialized(const std::vector<int64_t>& totals, double speed) {
  const int32_t source = GetSource();
  Notify([&](UpdateListener* l) { l->OnInitialized(source, totals, speed); });
}

void Patcher::ReportTotals() {
  std::vector<int64_t> totals;
  for (int32_t section = 0; section < kSectionCount; ++section) {
    totals.push_back(m_catalog->GetSectionTotal(section));
  }
  NotifyInitialized(totals, kPatchSpeed);
  const int32_t source = GetSource();
  for (int32_t section = 0; section < kSectionCount; ++section) {
    if (!m_catalog->IsSectionComplete(section)) continue;
    Notify([=](UpdateListener* l) { l->OnSectionComplete(source, section); });
  }
}

void Patcher::ReportProgress() {
  const int32_t source = GetSource();
  for (int32_t section = 0; section < kSectionCount; ++section) {
    if (m_catalog->IsSectionComplete(section)) continue;
    const int64_t done = m_catalog->GetSectionDone(section);
    Notify([=](UpdateListener* l) { l->OnProgress(source, section, done); });
  }
}

void Patcher::Cleanup() {
  std::unique_ptr<Catalog> catalog;
  std::unique_ptr<ArchiveSet> set;
  {
    std::lock_guard<std::recursive_mutex> lock(m_objectsLock);
    catalog = std::move(m_catalog);
    set = std::move(m_archiveSet);
  }
  // The catalog first: its worker may still read the set's archives.
  catalog.reset();
  m_streamedContainer.Reset();
  set.reset();
}

// ---- LooseFilePatcher ----

void LooseFilePatcher::CreateCatalog() {
  if (!m_archiveSet) Install(std::make_unique<ArchiveSet>(true), nullptr);
  const int32_t code = m_archiveSet->Open(m_product);
  if (code != 0) throw ErrorCodeException(code);
  if (m_catalog) return;
  Scoped<ICacheResolver> resolver(new LooseFileResolver(m_product));
  auto catalog = std::make_unique<Catalog>(resolver, kModeExtract, TakeThresholds());
  ConnectCatalog(*catalog);
  Install(nullptr, std::move(catalog));
}

void LooseFilePatcher::Prepare() {
  if (m_needsUpdate) {
    CheckPass();
  } else {
    Patcher::Prepare();
  }
}

void LooseFilePatcher::CheckPass() {
  CreateCatalog();
  SearchAll();
  if (Stopped()) return;
  NotifyInitialized({static_cast<int64_t>(m_catalog->GetEntryCount())}, kCheckSpeed);
  if (m_catalog->CheckLooseFiles()) m_needsUpdate();
}

}  // namespace Vedev
