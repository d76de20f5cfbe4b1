// The on-demand updater's implementation (OnDemandUpdater.h holds the contract). Private to
// agent/patcher: OnDemandUpdater.cc (the handler, the run loop and the phases),
// OnDemandListeners.cc (the listener callbacks, the install handshake and the game's
// registration) and UpdateComponents.cc (the components).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/download/DownloadEngine.h"
#include "agent/patcher/OnDemandUpdater.h"
#include "agent/patcher/Patcher.h"

namespace Vedev {

// The phases of the work loop (OnDemandUpdater.h).
enum UpdatePhase : int32_t {
  kPrepare = 0,
  kFirstComponent = 1,
  kInitialize = 2,
  kWaitInitialized = 3,
  kRunning = 4,
  kDone = 5,
  kAlreadyComplete = 6,
  kFailed = 7,
};

class OnDemandUpdater::Impl final : public UpdateListener,
                                    public PieceListener,
                                    public IProgressProduct {
 public:
  static constexpr int32_t kSourceCount = 5;

  Impl(OnDemandUpdater& owner, std::string uid, Scoped<IUpdateProduct> product,
       OnDemandServices services);
  ~Impl() override;

  // ---- The task (OnDemandUpdater.cc) ----
  void Work();
  void Cancel();
  int32_t GetPhase() const { return m_phase.load(); }
  UpdateMode GetMode() const { return m_mode.load(); }
  bool IsInstall() const;
  bool IsUpdate() const { return !IsInstall(); }
  UpdateProgress& Progress() { return m_progress; }

  // ---- The handshake (OnDemandListeners.cc) ----
  int32_t HandlePost(const json::Object& request, json::Object& reply);
  bool ReadyToStart();
  void WriteConfig(const char* name, json::Object& object);

  // ---- UpdateListener (OnDemandListeners.cc) ----
  void OnError(int32_t source, int32_t code) override;
  void OnErrorText(int32_t source, int32_t code, const std::string& text) override;
  // Stores the error (low disk space wins over the code), with `message` when `withMessage`;
  // logs it and ends the update.
  void StoreError(int32_t code, bool withMessage, const std::string& message);
  void OnImpediment(int32_t source, int32_t code) override;
  void OnProgress(int32_t source, int32_t section, int64_t amount) override;
  void OnInitialized(int32_t source, const std::vector<int64_t>& totals, double speed) override;
  void OnSectionComplete(int32_t source, int32_t section) override;
  void OnComplete(int32_t source) override;

  // ---- PieceListener: only the rate matters ----
  void OnPieceFinished(int32_t, bool) override {}
  void OnFilesReady(const std::vector<Shared::BitTorrent::FileInfo>&, int32_t) override {}
  void OnPriorityInfo(Scoped<PriorityInfo>) override {}
  void OnDownloadRate(int32_t bytesPerSecond) override;
  void OnCheckingStarted() override {}
  void OnDownloadFinished() override {}
  // The installer's data download: bytes arrived and in all.
  void OnInstallDownload(int64_t done, int64_t total);

  // ---- IProgressProduct: the product, once there is one ----
  bool IsPlayable() const override { return m_product && m_product->IsPlayable(); }
  void SetPlayable(bool playable) override {
    if (m_product) m_product->SetPlayable(playable);
  }
  void StoreProgress(double progress, double playableProgress) override {
    if (m_product) m_product->StoreProgress(progress, playableProgress);
  }

  // ---- Components (UpdateComponents.cc) ----
  void WriteDownloadStatus(json::Object& object);
  std::string GetInstallDir();
  std::string GetInstallMedia();

 private:
  // OnDemandUpdater.cc
  void Run();
  void Reset();
  bool RefreshStep();
  void StreamingCheck();
  void Loop();
  bool Step();
  bool Prepare();
  void AnnounceFirstSource();
  bool WaitForFirstComponent();
  bool Initialize();
  bool OnComponentInit();
  bool CheckNewVersion();
  void EndInstallOperation();
  // Moves the phase from `from` to `to`; false (nothing changed) when it is no longer `from`.
  bool Advance(int32_t from, int32_t to);

  // OnDemandListeners.cc
  void RegisterGame();

  // UpdateComponents.cc
  void CreateComponents();
  bool CreateInstaller();
  bool CreateRebase();
  bool CreatePatcher();
  bool CreateUpdater();
  bool CreateDownloader();
  // Under the component lock: listener, source, start; records the component when it started.
  bool StartComponent(const Scoped<IUpdateComponent>& component, int32_t source);
  bool IsRecorded(int32_t source);
  bool ChooseThresholdsNow();
  void ConfigureDownload();
  void Recalibrate();
  void WakeOldUpdater();
  void CancelComponents();
  void DestroyComponents(bool withProductHook);
  // Takes every component out under the lock and lets them go outside it.
  void ReleaseComponents();
  bool AllComponentsInitialized();
  bool AllComponentsFinished();
  bool HasBackgroundDownload();

  bool IsComplete(int32_t source) const { return (m_complete.load() >> source) & 1u; }
  bool Stopped() const { return m_stopped.load() || !m_running.load(); }

  OnDemandUpdater& m_owner;
  const OnDemandServices m_services;
  std::atomic<UpdateMode> m_mode{UpdateMode::kUnknown};
  const std::string m_uid;
  Scoped<IUpdateProduct> m_product;  // set before the start, constant while the task runs
  std::unique_ptr<IInstallForm> m_form;
  json::Object m_answers;
  // HandlePost and ReadyToStart against each other; held while the form is read, which looks at
  // the resource tree, so nothing that the database's save calls may take it.
  std::mutex m_postMutex;
  // The answers and the product as WriteConfig (under the database's lock, at a save) and
  // GetInstallDir read them; taken only around those reads and their writes in HandlePost.
  std::mutex m_answersMutex;

  std::atomic<bool> m_running{false};
  std::atomic<bool> m_stopped{false};
  bool m_ranBefore = false;
  std::atomic<int32_t> m_phase{-1};
  OwnedEvent m_wake;

  std::mutex m_operationMutex;
  bool m_operationEnded = false;  // guarded by m_operationMutex

  std::mutex m_componentMutex;
  std::map<int32_t, Scoped<IUpdateComponent>> m_components;  // guarded by m_componentMutex
  InstallerLink m_installer;                                  // guarded by m_componentMutex
  OldUpdaterLink m_oldUpdater;                                // guarded by m_componentMutex
  DownloadLink m_download;                                    // guarded by m_componentMutex
  Scoped<Patcher> m_patcher;                                  // guarded by m_componentMutex
  Scoped<LooseFilePatcher> m_loosePatcher;                    // guarded by m_componentMutex
  Scoped<::Downloader::Configuration> m_downloadConfig;      // guarded by m_componentMutex
  std::vector<uint32_t> m_thresholds;                         // the task thread's

  std::atomic<uint32_t> m_complete{0};
  std::atomic<uint32_t> m_impeded{0};
  std::atomic<bool> m_wakeOldUpdater{false};
  int32_t m_startVersion = 0;

  UpdateProgress m_progress;
  Scoped<DownloadEngine> m_engine;
};

}  // namespace Vedev
