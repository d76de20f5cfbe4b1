#include "agent/patcher/OnDemandUpdater.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "agent/patcher/OnDemandImpl.h"
#include "agent/service/base/Log.h"
#include "shared/Codes/AnswerCodes.h"

namespace Vedev {

namespace {

// The refresh steps: every one for an update, the forced remote version for an install; the
// configuration written and applied before an install's components.
constexpr int32_t kRefreshAll = 0x7FFFFFFF;
constexpr int32_t kRefreshRemoteForced = 6;
constexpr int32_t kRefreshConfiguration = 24;
constexpr uint32_t kLoopWaitMs = 100;
constexpr double kRebaseSpeed = 10.0;
constexpr int64_t kDefaultRebaseWork = 100;
constexpr double kMinimumInstallDownloadSpeed = 10000.0;

std::string TaskName(const std::string& what) {
  char name[1024];
  std::snprintf(name, sizeof name, "Update %s", what.c_str());
  return name;
}

UpdateMode ModeOf(const Scoped<IUpdateProduct>& product) {
  if (!product) return UpdateMode::kUnknown;
  if (product->IsPatchOnDemand()) return UpdateMode::kStreamedUpdate;
  if (product->IsSimpleUpdate()) return UpdateMode::kSimpleUpdate;
  return UpdateMode::kUnknown;
}

}  // namespace

// ---- OnDemandUpdater ----

OnDemandUpdater::OnDemandUpdater(const std::string& uid, OnDemandServices services)
    : IAsyncHandler(TaskName(uid), true),
      m_impl(std::make_unique<Impl>(*this, uid, nullptr, std::move(services))) {}

OnDemandUpdater::OnDemandUpdater(Scoped<IUpdateProduct> product, OnDemandServices services)
    : IAsyncHandler(TaskName(product ? product->GetProductCode() : std::string()), true) {
  const std::string uid = product ? product->GetUid() : std::string();
  m_impl = std::make_unique<Impl>(*this, uid, std::move(product), std::move(services));
}

OnDemandUpdater::~OnDemandUpdater() {
  Cancel();
  Join();
  m_impl.reset();
}

uint32_t OnDemandUpdater::Work() {
  m_impl->Work();
  return 0;
}

void OnDemandUpdater::OnCancel() { m_impl->Cancel(); }

int32_t OnDemandUpdater::GetStatus(json::Object& reply) {
  m_impl->Progress().WriteStatusJson(reply);
  return 200;
}

int32_t OnDemandUpdater::HandlePost(const json::Object& request, json::Object& reply) {
  return m_impl->HandlePost(request, reply);
}

bool OnDemandUpdater::ReadyToStart(json::Object&) { return m_impl->ReadyToStart(); }

void OnDemandUpdater::WriteConfig(const char* name, json::Object& object) {
  m_impl->WriteConfig(name, object);
}

const char* OnDemandUpdater::GetType() {
  const UpdateMode mode = m_impl->GetMode();
  return mode == UpdateMode::kSimpleUpdate || mode == UpdateMode::kStreamedUpdate ? "update"
                                                                                   : "install";
}

std::string OnDemandUpdater::GetInstallDir() const { return m_impl->GetInstallDir(); }
std::string OnDemandUpdater::GetInstallMedia() const { return m_impl->GetInstallMedia(); }

void OnDemandUpdater::WriteDownloadStatus(json::Object& object) {
  m_impl->WriteDownloadStatus(object);
}

UpdateMode OnDemandUpdater::GetMode() const { return m_impl->GetMode(); }
int32_t OnDemandUpdater::GetPhase() const { return m_impl->GetPhase(); }
StatusSnapshot OnDemandUpdater::GetSnapshot() const { return m_impl->Progress().Snapshot(); }

// ---- Impl: construction ----

OnDemandUpdater::Impl::Impl(OnDemandUpdater& owner, std::string uid,
                            Scoped<IUpdateProduct> product, OnDemandServices services)
    : m_owner(owner),
      m_services(std::move(services)),
      m_mode(ModeOf(product)),
      m_uid(std::move(uid)),
      m_product(std::move(product)),
      m_progress(*this) {
  m_engine = m_services.getEngine ? m_services.getEngine() : DownloadEngine::Get();
  if (!m_product) return;
  const IUpdateProduct::State state = m_product->GetState();
  m_progress.SetBaselines(state.updateProgress, state.updatePlayableProgress);
  m_progress.Update([&](StatusSnapshot& s) { s.playable = state.playable; });
}

OnDemandUpdater::Impl::~Impl() { ReleaseComponents(); }

bool OnDemandUpdater::Impl::IsInstall() const {
  const UpdateMode mode = m_mode.load();
  return mode == UpdateMode::kInstall || mode == UpdateMode::kStreamedInstall;
}

// ---- The task ----

void OnDemandUpdater::Impl::Work() {
  if (!m_product) return;
  std::lock_guard<std::mutex> updateLock(m_product->GetUpdateLock());
  if (IsInstall()) m_product->Load(m_answers);
  m_running = true;
  Run();
  m_stopped = true;
  EndInstallOperation();
}

bool OnDemandUpdater::Impl::Advance(int32_t from, int32_t to) {
  // Only from where the step left it: an error of a component (phase 7) is never overwritten.
  int32_t expected = from;
  return m_phase.compare_exchange_strong(expected, to);
}

void OnDemandUpdater::Impl::EndInstallOperation() {
  std::lock_guard<std::mutex> lock(m_operationMutex);
  // Once: the cancel hook and the end of the work may both come here.
  if (!IsInstall() || !m_product || m_operationEnded) return;
  m_operationEnded = true;
  m_product->EndInstallOperation();
}

void OnDemandUpdater::Impl::Cancel() {
  if (m_stopped.exchange(true)) return;
  m_wake.Set();
  CancelComponents();
  EndInstallOperation();
}

void OnDemandUpdater::Impl::Reset() {
  m_stopped = false;
  m_progress.Reset(IsInstall());
  m_complete = 0;
  m_impeded = 0;
  m_wakeOldUpdater = false;
}

void OnDemandUpdater::Impl::Run() {
  if (m_ranBefore) Reset();
  m_ranBefore = true;
  bool ok = true;
  while (true) {
    if (Stopped() || !ok) {
      DestroyComponents(true);
      break;
    }
    ok = RefreshStep();
    if (!ok) continue;
    const IUpdateProduct::State state = m_product->GetState();
    if (state.downloadComplete && state.patchApplicationComplete) {
      m_product->SetPlayable(true);
      m_phase = kAlreadyComplete;
      m_progress.SetPhase(kAlreadyComplete);
      m_product->SetStateFlag("patch_application_complete", true);
      m_stopped = true;
      continue;
    }
    Loop();
  }
  if (!ok) {
    const IUpdateProduct::State state = m_product->GetState();
    const bool forgiven = state.supportsOffline && state.playable && state.downloadComplete;
    m_progress.Update([&](StatusSnapshot& s) {
      if (forgiven && s.error == Shared::Codes::kPatchInfoFailed) {
        m_phase = kAlreadyComplete;
        s.error = 0;
      }
    });
  }
  const int32_t phase = m_phase.load();
  if (phase == kDone || phase == kAlreadyComplete) {
    m_product->SetProgressKey("update_progress", 1.0);
    m_progress.Update([](StatusSnapshot& s) { s.state = kTaskStateComplete; });
  } else {
    m_progress.Update([](StatusSnapshot& s) {
      if (s.error == 0) s.state = kTaskStateEnded;
    });
  }
}

bool OnDemandUpdater::Impl::RefreshStep() {
  m_progress.Update([](StatusSnapshot& s) { s.state = kTaskStateRefreshing; });
  const int32_t code = m_product->Refresh(IsUpdate() ? kRefreshAll : kRefreshRemoteForced);
  if (code != 0) {
    m_progress.Update([code](StatusSnapshot& s) { s.error = code; });
    return false;
  }
  const UpdateMode mode = m_mode.load();
  if (mode == UpdateMode::kSimpleUpdate || mode == UpdateMode::kStreamedUpdate) {
    StreamingCheck();
    if (m_phase.load() == kFailed) {
      m_stopped = true;
      return false;
    }
  }
  return true;
}

void OnDemandUpdater::Impl::StreamingCheck() {
  const UpdateMode mode = m_mode.load();
  if (mode != UpdateMode::kStreamedInstall && mode != UpdateMode::kStreamedUpdate) return;
  if (!m_product->InitializeStreaming()) OnError(0, Shared::Codes::kStreamingNotStarted);
}

void OnDemandUpdater::Impl::Loop() {
  m_phase = kPrepare;
  m_progress.SetPhase(kPrepare);
  while (!Stopped()) {
    if (!Step()) m_wake.Wait(kLoopWaitMs);
  }
}

bool OnDemandUpdater::Impl::Step() {
  const int32_t phase = m_phase.load();
  m_progress.SetPhase(phase);
  switch (phase) {
    case kPrepare:
      Prepare();
      return true;
    case kFirstComponent:
      return WaitForFirstComponent();
    case kInitialize:
      Initialize();
      return true;
    case kWaitInitialized:
      return OnComponentInit();
    case kRunning:
      return CheckNewVersion();
    case kDone:
      m_progress.RecomputeProgress();
      m_stopped = true;
      return true;
    case kFailed:
      m_stopped = true;
      return true;
    default:
      return true;
  }
}

// ---- Phase 0 ----

bool OnDemandUpdater::Impl::Prepare() {
  if (IsUpdate()) {
    m_product->RemovePlaceholderArchive();
    IUpdateProduct::State state = m_product->GetState();
    if (state.updateProgress >= 1.0) {
      m_product->SetProgressKey("update_progress", 0.0);
      const double playable = state.updatePlayableProgress;
      m_progress.SetBaselines(0.0, playable);
      m_progress.Update([](StatusSnapshot& s) { s.playable = false; });
      m_product->SetPlayable(false);
      state = m_product->GetState();
    }
    if (state.updatePlayableProgress >= 1.0 && !state.playable) {
      m_product->SetProgressKey("update_playable_progress", 0.0);
      m_progress.SetBaselines(m_progress.Snapshot().progress, 0.0);
    }
    m_product->RequestFlush();
  }
  AnnounceFirstSource();
  if (m_phase.load() == kFailed) return true;
  bool created = false;
  if (IsInstall()) {
    created = CreateInstaller();
  } else if (!m_product->NeedsRebase()) {
    Advance(kPrepare, kInitialize);
    return true;
  } else {
    created = CreateRebase();
  }
  if (!created) m_phase = kFailed;
  Advance(kPrepare, kFirstComponent);
  return true;
}

void OnDemandUpdater::Impl::AnnounceFirstSource() {
  if (IsInstall()) {
    const IInstallForm::InstallSettings settings =
        m_form ? m_form->GetInstallSettings() : IInstallForm::InstallSettings();
    OnInitialized(kSourceInstaller, settings.installTotals, settings.installSpeed);
    if (m_mode.load() == UpdateMode::kStreamedInstall) {
      double speed = m_engine ? static_cast<double>(m_engine->Speed().GetMean()) : 0.0;
      if (speed < kMinimumInstallDownloadSpeed) speed = kMinimumInstallDownloadSpeed;
      OnInitialized(kSourceDownloader, settings.downloadTotals, speed);
    }
    return;
  }
  if (!m_product->NeedsRebase()) return;
  int64_t work = kDefaultRebaseWork;
  std::string text;
  if (m_product->GetConfigSetting("rebase_work", text)) {
    const long long parsed = std::atoll(text.c_str());
    if (parsed >= 1) work = parsed;
  }
  OnInitialized(kSourceInstaller, {work}, kRebaseSpeed);
  if (m_mode.load() == UpdateMode::kStreamedUpdate) {
    OnInitialized(kSourceDownloader, {work}, kRebaseSpeed);
  }
}

// ---- Phases 1 to 4 ----

bool OnDemandUpdater::Impl::WaitForFirstComponent() {
  m_progress.Update([](StatusSnapshot& s) { s.state = kTaskStateFirstComponent; });
  if (IsComplete(kSourceInstaller)) {
    if (m_phase.load() != kFailed) {
      Advance(kFirstComponent, m_mode.load() == UpdateMode::kInstall ? kDone : kInitialize);
    }
    return true;
  }
  const std::pair<int64_t, int64_t> counters =
      m_services.streamingCounters ? m_services.streamingCounters() : std::pair<int64_t, int64_t>();
  std::function<int64_t()> bytesWritten;
  {
    std::lock_guard<std::mutex> lock(m_componentMutex);
    bytesWritten = m_installer.bytesWritten;
  }
  const int64_t written = bytesWritten ? bytesWritten() : 0;
  m_progress.Update([&](StatusSnapshot& s) {
    s.downloadRate = counters.first;
    s.streamedBytes = counters.second;
    s.writtenBytes = written;
  });
  return false;
}

bool OnDemandUpdater::Impl::Initialize() {
  m_progress.Update([](StatusSnapshot& s) { s.state = kTaskStateComponents; });
  if (IsInstall()) {
    const int32_t code = m_product->Refresh(kRefreshConfiguration);
    if (code != 0) {
      OnError(0, code);
      return true;
    }
  }
  StreamingCheck();
  if (m_phase.load() == kFailed) return true;
  CreateComponents();
  if (m_phase.load() == kFailed) return true;
  m_progress.SetInitialized(0, true);
  m_progress.SetInitialized(kSourceInstaller, true);
  Advance(kInitialize, kWaitInitialized);
  return true;
}

bool OnDemandUpdater::Impl::OnComponentInit() {
  if (!AllComponentsInitialized()) return false;
  LogAndPrint(kLogPatching, "OnComponentInit: Finished Initializing\n");
  m_progress.ComputeThresholds();
  m_progress.FillCompletedSections();
  const bool background = HasBackgroundDownload();
  m_product->SetStateFlag("background_download_available", background);
  m_progress.Update([background](StatusSnapshot& s) { s.backgroundDownloadAvailable = background; });
  Advance(kWaitInitialized, kRunning);
  return true;
}

bool OnDemandUpdater::Impl::CheckNewVersion() {
  const bool allComplete = AllComponentsFinished();
  if (m_wakeOldUpdater.load()) WakeOldUpdater();
  const bool changed = ChooseThresholdsNow();
  const int32_t version = m_product->GetState().currentVersion;
  if (version != m_startVersion) {
    LogAndPrint(kLogPatching, "New version released (%d), reinitializing update process\n",
                version);
    CancelComponents();
    DestroyComponents(false);
    // The new components report from scratch: what the old ones finished no longer counts.
    m_complete = 0;
    for (int32_t source = 0; source < kSourceCount; ++source) m_progress.ForgetSource(source);
    Advance(kRunning, kPrepare);
    return true;
  }
  if (allComplete) {
    Advance(kRunning, kDone);
    return true;
  }
  if (changed) {
    if (m_engine && m_engine->GetIgnoreSpeedTest()) {
      LogAndPrint(kLogPatching, "Recalibration triggered: Ignoring Speed Test\n");
    } else {
      LogAndPrint(kLogPatching, "Recalibration triggered: Speed - %lld\n",
                  static_cast<long long>(m_engine ? m_engine->Speed().GetPeak() : 0));
    }
    Recalibrate();
  }
  return false;
}

}  // namespace Vedev
