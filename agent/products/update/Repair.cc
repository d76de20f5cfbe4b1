/*
 * Repairs a product in two stages on the task's thread: a full file check beside the archive
 * patcher, then a loose-file patcher if the product is still playable. The components report
 * through the listener methods on their own threads; these methods mark the product and set bits
 * in m_flags, for which the work thread waits in WaitFor. m_mutex guards the component references
 * and m_wakeMutex the flags, and components are started, cancelled and joined with neither held,
 * because their callbacks take both. An error is stored before the cancel that it causes, so that
 * the end of the work can tell a failure from a plain cancel.
 */
#include "agent/products/update/Repair.h"

#include <chrono>

#include "agent/download/DownloadEngine.h"
#include "agent/products/Product.h"
#include "agent/service/base/Log.h"
#include "archive/Packages/Streaming/StreamingStartup.h"
#include "shared/Codes/AnswerCodes.h"

namespace Vedev {
namespace {

std::mutex g_partsMutex;
RepairParts g_parts;  // guarded by g_partsMutex

// Hands out a copy, so that the parts are called without the mutex held. Work takes another copy
// after the run, so parts replaced meanwhile supply its stopStreaming.
RepairParts Parts() {
  std::lock_guard<std::mutex> lock(g_partsMutex);
  return g_parts;
}

}  // namespace

void SetRepairParts(RepairParts parts) {
  std::lock_guard<std::mutex> lock(g_partsMutex);
  g_parts = std::move(parts);
}

void ValidationStatusInfo::OnStatusUpdate(const Shared::BitTorrent::TorrentStatus& status) {
  DownloaderComponent::StatusHandler::OnStatusUpdate(status);
  // Only the checking state is passed on, so progress in the torrent's other states does not move
  // the repair's progress.
  if (status.GetEngineState() == Shared::BitTorrent::kEngineStateChecking && m_progressCallback) {
    m_progressCallback(status.GetProgress());
  }
}

HDFileRepairOnDemand::HDFileRepairOnDemand(Scoped<Product> product)
    : IAsyncHandler("VaravAvuviz", true), m_product(std::move(product)) {}

// The thread is ended here and not left to the base class, whose destructor runs after the members
// that the thread uses are gone. Drop finds nothing to do when Work has already run to its end.
HDFileRepairOnDemand::~HDFileRepairOnDemand() {
  Cancel();
  Join();
  Drop();
}

// Gives each stage its share of the whole: checking runs from 0.01 to 0.90 and loose-file patching
// from 0.90 to 1.0. Half of the check shows as 0.5 * 0.89 + 0.01 = 0.455, half of the patching as
// 0.95.
double HDFileRepairOnDemand::Mapped(double p) const {
  switch (m_state.load()) {
    case 1007: return 0.01;
    case 1001: return p * 0.89 + 0.01;
    case 1003: return p * (1 - 0.9) + 0.9;
    case 1004: return 1.0;
    default: return 0.0;
  }
}

void HDFileRepairOnDemand::SetCheckProgress(float p) { m_progress = Mapped(p); }

void HDFileRepairOnDemand::SetFlag(uint32_t flag) {
  // The bit is set under the mutex that WaitFor holds while it tests, so a report cannot slip in
  // between its test and its sleep. Bits are not cleared, so a report made before the wait begins
  // counts too.
  std::lock_guard<std::mutex> lock(m_wakeMutex);
  m_flags |= flag;
  m_wake.notify_all();
}

// Also answers true on a cancel, so callers test IsCancelled afterwards. A component that has
// finished with its flag unset makes a step silent; two such steps in a row end the wait with an
// error.
bool HDFileRepairOnDemand::WaitFor(uint32_t flags, std::initializer_list<Awaited> awaited) {
  // Steps in a row that found a component ended without its report; the first is let pass, so
  // that a report made on another thread as the component ended still counts.
  int silentSteps = 0;
  std::unique_lock<std::mutex> lock(m_wakeMutex);
  while (!IsCancelled() && (m_flags & flags) != flags) {
    m_wake.wait_for(lock, std::chrono::milliseconds(200));
    // Copied while the lock is held, because the components are asked below without it.
    const uint32_t seen = m_flags;
    // Not under the lock: a component may hold its own while it reports.
    lock.unlock();
    bool silent = false;
    for (const Awaited& each : awaited) {
      silent = silent || ((seen & each.flag) == 0 && each.component->IsFinished());
    }
    lock.lock();
    // The flags are read again, since the missing report may have come while the lock was open;
    // once all are in, the count returns to 0.
    silentSteps = silent && (m_flags & flags) != flags ? silentSteps + 1 : 0;
    if (silentSteps == 2 && !IsCancelled()) {
      LogAndPrint(kLogErrors, "Repair: a component ended without reporting what it found.\n");
      m_error = Shared::Codes::kThreadNotStarted;
      return false;
    }
  }
  return true;
}

// The references are taken out under the lock but joined outside it: a component may be inside
// OnInitialized, waiting for m_mutex, and joining it with the mutex held would never end. The
// listener is removed only after the join, so reports made until then still arrive.
void HDFileRepairOnDemand::Drop() {
  Scoped<IUpdateComponent> downloader;
  Scoped<IUpdateComponent> patcher;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    downloader = std::move(m_downloader);
    patcher = std::move(m_patcher);
    m_downloader = Scoped<IUpdateComponent>();
    m_patcher = Scoped<IUpdateComponent>();
  }
  for (IUpdateComponent* component : {downloader.Get(), patcher.Get()}) {
    if (component == nullptr) continue;
    component->Cancel();
    component->Join();
    component->RemoveListener(this);
  }
}

uint32_t HDFileRepairOnDemand::Work() {
  const bool ok = RunRepair();
  // A cancel without an error leaves the state at the step it had reached. A cancel caused by
  // OnError has its code stored already and so ends as 1200.
  if (ok && !IsCancelled()) {
    m_state = 1004;
    m_progress = 1.0;
  } else if (m_error.load() != 0) {
    m_state = 1200;
  }
  // The components are joined before the streaming storage closes, so neither is still running by
  // then. The closing also happens when the opening failed.
  Drop();
  const RepairParts parts = Parts();
  if (parts.stopStreaming) {
    parts.stopStreaming();
  } else {
    Quillmar::Streaming::ShutdownStreaming();
  }
  return 0;
}

// False comes with m_error set. True means that no step failed, which includes a cancel and a
// repair that needs no loose-file step.
bool HDFileRepairOnDemand::RunRepair() {
  const RepairParts parts = Parts();
  m_state = 1007;
  m_product->Refresh(kRefreshAll);
  const bool streaming =
      parts.startStreaming ? parts.startStreaming(*m_product) : m_product->InitializeStreaming();
  if (!streaming) {
    m_error = Shared::Codes::kStreamingNotStarted;
    return false;
  }
  m_state = 1001;
  const ProductFields fields = m_product->Snapshot();
  Scoped<DownloadEngine> engine = DownloadEngine::Get();
  std::vector<int32_t> thresholds;
  // Without an engine the thresholds stay empty, and the check can then come only from
  // parts.makeCheck; otherwise the missing downloader ends the repair below.
  if (engine) {
    Scoped<::Downloader::Configuration> configuration = engine->GetConfiguration();
    configuration->SetForceFullFileCheck(true);
    std::vector<std::string> tags = fields.activeDataSets;
    tags.push_back("NEXT");
    configuration->SetTags(tags);
    configuration->SetDataPath(m_product->GetDataDirPath());
    configuration->SetAddTorrentOption(static_cast<uint8_t>(fields.useSparse & 1));
    ProductConfig config = m_product->ConfigSnapshot();
    config.GetThresholdPair(engine->Speed().GetPeak(), engine->GetIgnoreSpeedTest(), thresholds);
  }
  // Second references for this thread, so that Start and WaitFor work on the components without
  // m_mutex.
  Scoped<IUpdateComponent> downloader;
  Scoped<IUpdateComponent> patcher;
  {
    // OnCancel reads the references under the same mutex, so it does not see the pair while it is
    // being built.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (IsCancelled()) return true;
    if (parts.makePatcher) m_patcher = parts.makePatcher(m_product);
    if (!m_patcher) {
      m_error = Shared::Codes::kThreadNotStarted;
      return false;
    }
    m_patcher->SetThresholds(thresholds);
    m_patcher->SetSource(kSourcePatcher);
    m_patcher->AddListener(this);
    Scoped<ValidationStatusInfo> status(new ValidationStatusInfo());
    status->SetProgressCallback([this](float p) { SetCheckProgress(p); });
    if (parts.makeCheck) {
      m_downloader = parts.makeCheck(m_product, status);
    } else if (engine) {
      Scoped<DownloaderComponent> check(new DownloaderComponent(
          m_product->GetTorrentFilePath(), fields.installDir,
          engine->GetConfiguration()));
      check->SetStatusHandler(Scoped<DownloaderComponent::StatusHandler>(status.Get()));
      m_downloader = Scoped<IUpdateComponent>(check.Get());
    }
    if (!m_downloader) {
      m_error = Shared::Codes::kThreadNotStarted;
      return false;
    }
    m_downloader->SetThresholds(thresholds);
    m_downloader->SetSource(kSourceDownloader);
    m_downloader->AddListener(this);
    // Joined up before either component starts, so that no verified piece is missed. A patcher
    // that is no PieceListener goes without.
    if (auto* pieces = dynamic_cast<PieceListener*>(m_patcher.Get())) {
      status->ListenerRegistry<PieceListener>::Add(pieces);
    }
    downloader = m_downloader;
    patcher = m_patcher;
  }
  // The patcher is not started when the downloader fails to; whatever did start is cancelled and
  // joined by Drop in Work.
  if (!downloader->Start() || !patcher->Start()) {
    m_error = Shared::Codes::kThreadNotStarted;
    return false;
  }
  const bool reported = WaitFor(kDownloadChecked | kPatchChecked,
                                {{downloader.Get(), kDownloadChecked}, {patcher.Get(), kPatchChecked}});
  // Taken off before m_patcher is replaced, so the check's handler no longer passes pieces to the
  // old patcher.
  if (auto* check = dynamic_cast<DownloaderComponent*>(downloader.Get())) {
    if (auto* pieces = dynamic_cast<PieceListener*>(patcher.Get())) {
      check->GetStatusHandler()->ListenerRegistry<PieceListener>::Remove(pieces);
    }
  }
  if (!reported) return false;
  if (IsCancelled()) return true;
  // A new snapshot, because OnInitialized may have marked the product as not playable since the
  // first one. Stopping here counts as success and ends in state 1004.
  const ProductFields checked = m_product->Snapshot();
  if (!checked.playable || checked.useOldUpdater) return true;

  m_state = 1003;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (IsCancelled()) return true;
    if (m_patcher) {
      m_patcher->RemoveListener(this);
    }
    // The callback holds its own reference to the product and not `this`, so it does not depend on
    // the life of the repair.
    Scoped<Product> product = m_product;
    m_patcher = parts.makeLooseFilePatcher
                    ? parts.makeLooseFilePatcher(m_product,
                                                 [product] { product->SetPlayable(false); })
                    : Scoped<IUpdateComponent>();
    if (!m_patcher) {
      m_error = Shared::Codes::kThreadNotStarted;
      return false;
    }
    m_patcher->SetSource(kSourceUpdater);
    m_patcher->AddListener(this);
    patcher = m_patcher;
  }
  if (!patcher->Start()) {
    m_error = Shared::Codes::kThreadNotStarted;
    return false;
  }
  return WaitFor(kLooseDone, {{patcher.Get(), kLooseDone}});
}

// Copies the references instead of taking them, because Drop must still find and join the
// components. The notification spares WaitFor the rest of its 200 ms step.
void HDFileRepairOnDemand::OnCancel() {
  Scoped<IUpdateComponent> downloader;
  Scoped<IUpdateComponent> patcher;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    downloader = m_downloader;
    patcher = m_patcher;
  }
  if (downloader) downloader->Cancel();
  if (patcher) patcher->Cancel();
  std::lock_guard<std::mutex> lock(m_wakeMutex);
  m_wake.notify_all();
}

int32_t HDFileRepairOnDemand::GetStatus(json::Object& result) {
  // The state first: an error is stored before the state that ends on it, so a state read as
  // ended comes with its error.
  int32_t state = m_state.load();
  const int32_t error = m_error.load();
  result["progress"] = m_progress.load();
  if (error != 0) result["error"] = error;
  // The code decides the shown state even before Work has stored its final one: 805 shows as 1100
  // and 2151 as 1200 while m_state is still 1001. Codes outside both ranges leave the state as
  // read.
  if (error >= 800 && error <= 809) state = 1100;
  if (error >= 2100 && error <= 2700) state = 1200;
  result["state"] = state;
  return 200;
}

// Runs on the component's thread, so it only asks for the cancel; joining from here would make the
// component wait for itself.
void HDFileRepairOnDemand::OnError(int32_t, int32_t code) {
  m_error = code;
  Cancel();
}

void HDFileRepairOnDemand::OnImpediment(int32_t source, int32_t code) {
  // An impediment ends the repair like an error; its clearing (0) is no error.
  if (code == 0) return;
  OnError(source, code);
}

// Counts for the loose-file patcher alone; the check moves the progress through SetCheckProgress.
// With 250 of 1000 done in state 1003 the result is 0.25 * 0.1 + 0.9 = 0.925, and a total of 0
// counts as no progress.
void HDFileRepairOnDemand::OnProgress(int32_t source, int32_t, int64_t amount) {
  if (source != kSourceUpdater) return;
  const int64_t total = m_patchTotal.load();
  m_progress = Mapped(total > 0 ? static_cast<double>(amount) / static_cast<double>(total) : 0.0);
}

void HDFileRepairOnDemand::OnInitialized(int32_t source, const std::vector<int64_t>& sizes,
                                         double) {
  if (source == kSourceUpdater) {
    m_patchTotal = sizes.empty() ? 0 : sizes.front();
    return;
  }
  if (source != kSourceDownloader && source != kSourcePatcher) return;
  // Work in the first section makes the product unplayable, work only in later ones just clears
  // the component's flag. From the downloader, {10, 0} ends playability, {0, 500} clears
  // "download_complete", and {0, 0} or an empty list changes nothing.
  const bool urgent = !sizes.empty() && sizes.front() > 0;
  bool later = false;
  for (size_t i = 1; i < sizes.size(); ++i) later = later || sizes[i] > 0;
  const char* flag = source == kSourceDownloader ? "download_complete"
                                                 : "patch_application_complete";
  if (urgent) {
    m_product->SetPlayable(false);
  } else if (later) {
    m_product->SetStateFlag(flag, false);
  }
  Scoped<IUpdateComponent> component;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    component = source == kSourceDownloader ? m_downloader : m_patcher;
  }
  // The product is marked before the flag is set, because RunRepair reads `playable` as soon as
  // both flags are in. The cancel comes after the flag, so that WaitFor does not take the
  // component's end for a silent one.
  SetFlag(source == kSourceDownloader ? kDownloadChecked : kPatchChecked);
  if (component) component->Cancel();
}

void HDFileRepairOnDemand::OnComplete(int32_t source) {
  // The check and the archive patcher count as done with their OnInitialized report, so their
  // completion is ignored here.
  if (source != kSourceUpdater) return;
  const int32_t state = m_state.load();
  m_progress = state == 1001 ? 0.9 : (state == 1003 || state == 1004) ? 1.0
               : state == 1007 ? 0.01 : 0.0;
  SetFlag(kLooseDone);
}

Scoped<IAsyncHandler> MakeRepairHandler(const Scoped<Product>& product) {
  return Scoped<IAsyncHandler>(new HDFileRepairOnDemand(product));
}

}  // namespace Vedev
