// The on-demand updater's components: creation and start, the download's configuration and
// thresholds, recalibration, cancel, release, and what is read of the download component.
#include <utility>

#include "agent/download/Configuration.h"
#include "agent/patcher/OnDemandImpl.h"
#include "core/System/File/File.h"
#include "shared/Codes/AnswerCodes.h"

namespace Vedev {

namespace {

// Converts value by value, keeping the bits: 4294967295 becomes -1, and turning it back to
// unsigned gives 4294967295 again.
std::vector<int32_t> AsSigned(const std::vector<uint32_t>& values) {
  std::vector<int32_t> out;
  for (const uint32_t value : values) out.push_back(static_cast<int32_t>(value));
  return out;
}

}  // namespace

// Borrows the selection of a temporary ProductConfig that holds only the records. The current
// thresholds go in as the starting pair; when no pair is found the caller's vector is left
// untouched and the answer is false.
bool ChooseThresholds(std::vector<ProductConfig::Threshold> records, int64_t speed,
                      bool ignoreSpeedTest, std::vector<uint32_t>& thresholds) {
  ProductConfig config;
  config.thresholds = std::move(records);
  std::vector<int32_t> pair = AsSigned(thresholds);
  if (!config.GetThresholdPair(speed, ignoreSpeedTest, pair)) return false;
  thresholds.assign(pair.begin(), pair.end());
  return true;
}

// Uses the peak speed measured so far, or 0 without an engine. On false m_thresholds keeps its
// earlier values.
bool OnDemandUpdater::Impl::ChooseThresholdsNow() {
  const int64_t speed = m_engine ? m_engine->Speed().GetPeak() : 0;
  const bool ignore = m_engine && m_engine->GetIgnoreSpeedTest();
  return ChooseThresholds(m_product->GetThresholdRecords(), speed, ignore, m_thresholds);
}

// ---- Creation ----

void OnDemandUpdater::Impl::CreateComponents() {
  // The order counts: the thresholds go into the configuration and each component, and
  // CreateDownloader registers the patchers made before it as piece listeners. The first failure
  // skips the remaining components and is reported as one error.
  ChooseThresholdsNow();
  ConfigureDownload();
  if (!CreatePatcher() || !CreateUpdater() || !CreateDownloader()) {
    OnError(0, Shared::Codes::kThreadNotStarted);
  }
}

// Without an engine the stored configuration is null, and MakeDownloadLink then gives no
// component, so CreateDownloader fails.
void OnDemandUpdater::Impl::ConfigureDownload() {
  Scoped<::Downloader::Configuration> config =
      m_engine ? m_engine->GetConfiguration() : Scoped<::Downloader::Configuration>();
  if (config) {
    config->SetTags(m_product->GetTags());
    config->SetThresholds(AsSigned(m_thresholds));
    config->ClearChangeLog();
    config->SetDataPath(m_product->GetPriorityFilePath());
    config->SetAddTorrentOption(m_product->GetAddTorrentOption());
    config->SetForceFullFileCheck(false);
  }
  std::lock_guard<std::mutex> lock(m_componentMutex);
  m_downloadConfig = std::move(config);
}

// Takes m_componentMutex itself, and that mutex is not recursive: the Create methods must ask
// before they lock it.
bool OnDemandUpdater::Impl::IsRecorded(int32_t source) {
  std::lock_guard<std::mutex> lock(m_componentMutex);
  return m_components.count(source) > 0;
}

// The caller holds m_componentMutex. Listener and source are set before Start, so the first
// notification already carries the right source. Only a component that started is recorded, so
// m_components never makes the run wait for one that didn't.
bool OnDemandUpdater::Impl::StartComponent(const Scoped<IUpdateComponent>& component,
                                           int32_t source) {
  if (!component) return false;
  component->AddListener(this);
  component->SetSource(source);
  if (!component->Start()) return false;
  m_components[source] = component;
  return true;
}

// The link is made outside the lock and recorded under it. Without a form or an installer maker it
// fails.
bool OnDemandUpdater::Impl::CreateInstaller() {
  if (IsRecorded(kSourceInstaller)) return true;
  if (!m_form || !m_services.makeInstaller) return false;
  InstallerLink link = m_services.makeInstaller(
      m_product, *m_form, [this](int32_t rate) { OnDownloadRate(rate); },
      [this](int64_t done, int64_t total) { OnInstallDownload(done, total); });
  std::lock_guard<std::mutex> lock(m_componentMutex);
  if (!StartComponent(link.component, kSourceInstaller)) return false;
  m_installer = std::move(link);
  return true;
}

// Shares the installer's source, so a run has either an installer or a rebase: once one is
// recorded, this answers true without making the other.
bool OnDemandUpdater::Impl::CreateRebase() {
  if (IsRecorded(kSourceInstaller)) return true;
  if (!m_services.makeRebase) return false;
  Scoped<IUpdateComponent> rebase = m_services.makeRebase(m_product);
  std::lock_guard<std::mutex> lock(m_componentMutex);
  return StartComponent(rebase, kSourceInstaller);
}

// Thresholds are set before Start so that the first catalog is built with them. m_patcher keeps
// the concrete type beside the entry in m_components, because the download needs it as a
// PieceListener.
bool OnDemandUpdater::Impl::CreatePatcher() {
  if (IsRecorded(kSourcePatcher)) return true;
  auto patcher = MakeScoped<Patcher>(m_product->GetPatchProduct());
  patcher->SetThresholds(AsSigned(m_thresholds));
  std::lock_guard<std::mutex> lock(m_componentMutex);
  if (!StartComponent(Scoped<IUpdateComponent>(patcher.Get()), kSourcePatcher)) return false;
  m_patcher = patcher;
  return true;
}

// One source stands for either kind of updater. The version is noted before anything starts, since
// the run may change it.
bool OnDemandUpdater::Impl::CreateUpdater() {
  if (IsRecorded(kSourceUpdater)) return true;
  const IUpdateProduct::State state = m_product->GetState();
  m_startVersion = state.currentVersion;
  if (state.useOldUpdater) {
    OldUpdaterLink link =
        m_services.makeOldUpdater ? m_services.makeOldUpdater(m_product) : OldUpdaterLink();
    if (!link.component) return false;
    link.component->SetThresholds(AsSigned(m_thresholds));
    std::lock_guard<std::mutex> lock(m_componentMutex);
    if (!StartComponent(link.component, kSourceUpdater)) return false;
    m_oldUpdater = std::move(link);
    return true;
  }
  auto loose = MakeScoped<LooseFilePatcher>(m_product->GetPatchProduct());
  loose->SetThresholds(AsSigned(m_thresholds));
  std::lock_guard<std::mutex> lock(m_componentMutex);
  if (!StartComponent(Scoped<IUpdateComponent>(loose.Get()), kSourceUpdater)) return false;
  m_loosePatcher = loose;
  return true;
}

// A missing torrent file is a failure, not a reason to wait.
bool OnDemandUpdater::Impl::CreateDownloader() {
  if (IsRecorded(kSourceDownloader)) return true;
  const std::string torrent = m_product->GetTorrentFilePath();
  if (Quillmar::File::GetFileType(torrent.c_str()) == Quillmar::File::kKindMissing) return false;
  if (!m_services.makeDownloader) return false;
  Scoped<::Downloader::Configuration> config;
  {
    std::lock_guard<std::mutex> lock(m_componentMutex);
    config = m_downloadConfig;
  }
  const int64_t estimate = m_engine ? m_engine->Speed().GetMean() : 0;
  DownloadLink link = m_services.makeDownloader(m_product, config, estimate);
  if (!link.component) return false;
  const bool oldUpdater = m_product->GetState().useOldUpdater;
  std::lock_guard<std::mutex> lock(m_componentMutex);
  // Listeners are added before Start, so that the file table and the first pieces can't pass them
  // by. The old updater is not a piece listener here.
  if (link.addPieceListener) {
    link.addPieceListener(this);
    if (m_patcher) link.addPieceListener(m_patcher.Get());
    if (!oldUpdater && m_loosePatcher) link.addPieceListener(m_loosePatcher.Get());
  }
  link.component->SetThresholds(AsSigned(m_thresholds));
  if (!StartComponent(link.component, kSourceDownloader)) {
    // The failed link is never stored in m_download, so ReleaseComponents could not undo these
    // registrations later.
    if (link.removePieceListener) {
      link.removePieceListener(this);
      if (m_patcher) link.removePieceListener(m_patcher.Get());
      if (m_loosePatcher) link.removePieceListener(m_loosePatcher.Get());
    }
    return false;
  }
  m_download = std::move(link);
  return true;
}

// ---- While they run ----

void OnDemandUpdater::Impl::Recalibrate() {
  // Works only from the running state; in any other, nothing is touched. It applies m_thresholds
  // as they stand, so new ones must be chosen beforehand.
  if (!Advance(kRunning, kWaitInitialized)) return;
  std::lock_guard<std::mutex> lock(m_componentMutex);
  for (const auto& [source, component] : m_components) {
    if ((source != kSourceDownloader && source != kSourcePatcher) || IsComplete(source)) continue;
    // The old progress goes first: the component's thread may report new totals as soon as it has
    // the thresholds, and forgetting afterwards would lose them.
    m_progress.ForgetSource(source);
    component->SetThresholds(AsSigned(m_thresholds));
  }
}

void OnDemandUpdater::Impl::WakeOldUpdater() {
  std::lock_guard<std::mutex> lock(m_componentMutex);
  if (m_oldUpdater.wake) m_oldUpdater.wake();
  m_wakeOldUpdater = false;
}

// Only asks the components to stop. Waiting here could deadlock, as a component's thread may need
// the same mutex; ReleaseComponents does the waiting.
void OnDemandUpdater::Impl::CancelComponents() {
  std::lock_guard<std::mutex> lock(m_componentMutex);
  for (const auto& [source, component] : m_components) component->Cancel();
}

// A completed component counts as initialized even if it never reported totals. With no components
// recorded the answer is true, so it says nothing before creation.
bool OnDemandUpdater::Impl::AllComponentsInitialized() {
  std::lock_guard<std::mutex> lock(m_componentMutex);
  for (const auto& [source, component] : m_components) {
    if (!IsComplete(source) && !m_progress.IsInitialized(source)) return false;
  }
  return true;
}

bool OnDemandUpdater::Impl::AllComponentsFinished() {
  std::lock_guard<std::mutex> lock(m_componentMutex);
  for (const auto& [source, component] : m_components) {
    if (!IsComplete(source)) return false;
  }
  return true;
}

// The component is tested first because statusFlag may hold only a bare pointer to it.
bool OnDemandUpdater::Impl::HasBackgroundDownload() {
  std::lock_guard<std::mutex> lock(m_componentMutex);
  return m_download.component && m_download.statusFlag && m_download.statusFlag();
}

void OnDemandUpdater::Impl::WriteDownloadStatus(json::Object& object) {
  std::lock_guard<std::mutex> lock(m_componentMutex);
  if (m_download.component && m_download.writeStatus) m_download.writeStatus(object);
}

// ---- The end ----

void OnDemandUpdater::Impl::DestroyComponents(bool withProductHook) {
  // Joins the component threads before streaming ends, so none of them is still running when it
  // shuts down.
  ReleaseComponents();
  if (m_product) m_product->EndStreaming(withProductHook);
}

void OnDemandUpdater::Impl::ReleaseComponents() {
  std::map<int32_t, Scoped<IUpdateComponent>> components;
  DownloadLink download;
  Scoped<Patcher> patcher;
  Scoped<LooseFilePatcher> loose;
  {
    std::lock_guard<std::mutex> lock(m_componentMutex);
    // The download stops telling the listeners that go with it (and this one) about pieces.
    if (m_download.component && m_download.removePieceListener) {
      if (m_patcher) m_download.removePieceListener(m_patcher.Get());
      if (m_loosePatcher) m_download.removePieceListener(m_loosePatcher.Get());
      m_download.removePieceListener(this);
    }
    m_downloadConfig.Reset();
    // Leaves the member map empty, so a second call finds nothing to stop.
    components.swap(m_components);
    download = std::move(m_download);
    m_download = DownloadLink();
    m_installer = InstallerLink();
    m_oldUpdater = OldUpdaterLink();
    // Moved into locals so that the last count is dropped after the lock is released: a patcher's
    // destructor waits for its thread, which may itself want the lock.
    patcher = std::move(m_patcher);
    loose = std::move(m_loosePatcher);
  }
  // Outside the lock: a component's thread may be waiting for it in OnError. Each is stopped and
  // waited for here, whoever else still holds it, so that no component thread outlives the run.
  for (auto& [source, component] : components) {
    // Unregistering comes before Cancel, so this updater is no longer on the component's list
    // while it winds down.
    component->RemoveListener(this);
    component->Cancel();
    component->Join();
  }
}

}  // namespace Vedev
