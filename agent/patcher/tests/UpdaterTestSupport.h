// Fakes for the on-demand updater's tests: a product record, an install form, and scripted
// components that announce their work, then wait for the test before they complete or fail.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/patcher/OnDemandServices.h"
#include "agent/patcher/OnDemandUpdater.h"
#include "agent/patcher/tests/PatcherTestSupport.h"
#include "core/Testing/WaitUntil.h"

namespace Vedev::Testing {

using Quillmar::Testing::WaitUntil;

// Stands in for the product, the install form and the components that the on-demand updater works
// with, so a test can steer an update step by step. The fake product keeps its state in plain
// members, and the test's helpers and the interface overrides reach that state under one mutex. A
// scripted component's Work first feeds its piece listeners, if it has files, then announces its
// totals and polls a finish code. The test sets that code through Finish or Fail, which decides
// whether listeners get a completion or an error.
class FakeUpdateProduct final : public IUpdateProduct {
 public:
  explicit FakeUpdateProduct(Scoped<IPatchProduct> patchProduct)
      : m_patchProduct(std::move(patchProduct)) {}

  // ---- What the test sets and reads ----
  std::mutex mutex;
  State state;                  // guarded by mutex
  // Read without the lock, like the other settings here that carry no guard note, so set them
  // before another thread uses the product.
  std::string method = "patch on demand";
  int32_t refreshCode = 0;      // what every Refresh answers
  bool streamingWorks = true;
  bool needsRebase = false;
  bool registers = true;
  std::string rebaseWork;       // "" for none
  std::string torrentPath;
  std::vector<ProductConfig::Threshold> records;  // guarded by mutex
  std::atomic<int> refreshes{0}, registrations{0}, operationsEnded{0}, streamingEnds{0};
  std::vector<int32_t> refreshFlags;  // guarded by mutex
  bool loaded = false;               // guarded by mutex

  // Returns a copy taken under the lock, so its fields belong to one moment; later changes do not
  // show in it.
  State Get() {
    std::lock_guard<std::mutex> lock(mutex);
    return state;
  }
  // The callback runs with the mutex held, and that mutex is not recursive: calling Get,
  // SetPlayable or another locking member from inside it would deadlock.
  void Change(const std::function<void(State&)>& change) {
    std::lock_guard<std::mutex> lock(mutex);
    change(state);
  }

  // ---- IProgressProduct ----
  bool IsPlayable() const override { return Locked().playable; }
  void SetPlayable(bool playable) override {
    std::lock_guard<std::mutex> lock(mutex);
    state.playable = playable;
    // Losing playability also drops both completion flags; turning it on leaves them as they were.
    if (!playable) state.downloadComplete = state.patchApplicationComplete = false;
  }
  void StoreProgress(double progress, double playable) override {
    std::lock_guard<std::mutex> lock(mutex);
    state.updateProgress = progress;
    state.updatePlayableProgress = playable;
  }

  // ---- IUpdateProduct ----
  std::string GetUid() const override { return "game"; }
  std::string GetProductCode() const override { return "qor"; }
  bool IsPatchOnDemand() const override { return method == "patch on demand"; }
  bool IsSimpleUpdate() const override { return method == "simple update"; }
  State GetState() const override { return Locked(); }
  // Stores three known keys and silently ignores others. The background key goes to
  // backgroundFlag, not into state, so Get does not show it.
  void SetStateFlag(const std::string& key, bool value) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (key == "download_complete") state.downloadComplete = value;
    if (key == "patch_application_complete") state.patchApplicationComplete = value;
    if (key == "background_download_available") backgroundFlag = value;
  }
  void SetProgressKey(const std::string& key, double value) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (key == "update_progress") state.updateProgress = value;
    if (key == "update_playable_progress") state.updatePlayableProgress = value;
  }
  // Only notes the call; the JSON is not read, so state stays what the test set.
  void Load(const json::Object&) override {
    std::lock_guard<std::mutex> lock(mutex);
    loaded = true;
  }
  int32_t Refresh(int32_t flags) override {
    // Counted before the flags are stored, so a test that waits on this counter can briefly see
    // refreshFlags one entry short.
    ++refreshes;
    std::lock_guard<std::mutex> lock(mutex);
    refreshFlags.push_back(flags);
    return refreshCode;
  }
  bool InitializeStreaming() override { return streamingWorks; }
  bool NeedsRebase() const override { return needsRebase; }
  void RemovePlaceholderArchive() override {}
  void EndStreaming(bool) override { ++streamingEnds; }
  bool GetConfigSetting(const std::string& name, std::string& value) const override {
    // On false, value is left untouched; an empty rebaseWork counts as a missing setting.
    if (name != "rebase_work" || rebaseWork.empty()) return false;
    value = rebaseWork;
    return true;
  }
  std::vector<ProductConfig::Threshold> GetThresholdRecords() const override {
    // The mutex is not declared mutable, so const readers must cast to lock it.
    std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(mutex));
    return records;
  }
  void SetRecords(std::vector<ProductConfig::Threshold> value) {
    std::lock_guard<std::mutex> lock(mutex);
    records = std::move(value);
  }
  // A different mutex from the one guarding state, so a caller holding it can still use the
  // locking members.
  std::mutex& GetUpdateLock() override { return m_updateLock; }
  void EndInstallOperation() override { ++operationsEnded; }
  bool RegisterInstalledGame(const std::string&) override {
    // Counts attempts, including those refused because registers is false.
    ++registrations;
    return registers;
  }
  std::string RefreshBaseline() override { return "base-7"; }
  void RequestFlush() override {}
  Scoped<IPatchProduct> GetPatchProduct() override { return m_patchProduct; }
  std::vector<std::string> GetTags() const override { return {"enUS", "OSX"}; }
  std::string GetPriorityFilePath() const override { return ""; }
  std::string GetTorrentFilePath() const override { return torrentPath; }
  std::string GetInstallDir() const override { return ""; }
  uint8_t GetAddTorrentOption() const override { return 0; }

  bool backgroundFlag = false;  // guarded by mutex

 private:
  State Locked() const {
    std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(mutex));
    return state;
  }
  Scoped<IPatchProduct> m_patchProduct;
  std::mutex m_updateLock;
};

// A form that is finalized after `steps` accepted posts; a post with "reject" is refused.
class FakeForm final : public IInstallForm {
 public:
  explicit FakeForm(int steps, InstallSettings settings) : m_steps(steps), m_settings(settings) {}
  bool ReadForm(const json::Object& request, const std::string&) override {
    // Only the presence of the key matters; its value is not looked at.
    return request.Find("reject") == request.end();
  }
  json::Object WriteForm(const json::Object&, const json::Object& answers) override {
    json::Object next = answers;
    // Counts the post before writing it, so the first answer carries step 1.
    next["step"] = static_cast<double>(++m_posts);
    return next;
  }
  void WriteResponse(json::Object& reply, const std::string& uid) override {
    reply["response_uri"] = "install/" + uid;
  }
  // With steps of 2, the second WriteForm finalizes the form; with 0 it is final from the start.
  bool IsFinalized() const override { return m_posts >= m_steps; }
  InstallSettings GetInstallSettings() const override { return m_settings; }
  InstallChoices GetInstallChoices() const override { return InstallChoices(); }

 private:
  const int m_steps;
  const InstallSettings m_settings;
  int m_posts = 0;
};

// A component that announces its totals, then waits until the test lets it complete (or fail),
// or until it is cancelled. The download kind also holds piece listeners and feeds them the
// file table and an all-present priority table first.
class ScriptedComponent final : public IUpdateComponent,
                                public ListenerRegistry<UpdateListener> {
 public:
  struct Script {
    std::vector<int64_t> totals{100, 0, 0};
    double speed = 10.0;
    std::vector<Shared::BitTorrent::FileInfo> files;  // for the piece listeners
    int32_t pieceSize = 2048;
    int32_t pieces = 0;
  };
  explicit ScriptedComponent(Script script)
      : IUpdateComponent("Scripted"), m_script(std::move(script)) {}
  ~ScriptedComponent() override {
    // Cancel must come before Join, or a component the test never finished would keep Join
    // waiting. Both run here, while the members Work reads still exist.
    Cancel();
    Join();
  }

  void AddListener(UpdateListener* listener) override { Add(listener); }
  void RemoveListener(UpdateListener* listener) override { Remove(listener); }
  // A running component announces its work again for new thresholds, as the real ones do.
  void SetThresholds(const std::vector<int32_t>& thresholds) override {
    IUpdateComponent::SetThresholds(thresholds);
    ++thresholdCalls;
    // Before Work has started there is nothing to repeat: Work makes the first announcement
    // itself.
    if (!started.load()) return;
    const int32_t source = GetSource();
    Notify([&](UpdateListener* l) { l->OnInitialized(source, m_script.totals, m_script.speed); });
  }

  // Code 0 means still waiting and 1 means success.
  void Finish() { m_finish = 1; }
  // Pass neither 0 nor 1: 0 leaves Work waiting, and 1 is reported as a completion.
  void Fail(int32_t code) { m_finish = code; }
  // Notifies from the calling thread and leaves the finish code alone, so Work keeps waiting
  // afterwards.
  void Impede(int32_t code) {
    const int32_t source = GetSource();
    Notify([&](UpdateListener* l) { l->OnImpediment(source, code); });
  }

  ListenerRegistry<PieceListener> pieces;
  std::atomic<int> thresholdCalls{0};
  std::atomic<bool> started{false};

 protected:
  uint32_t Work() override {
    // Set before the announcement, so thresholds arriving in between cause a second OnInitialized
    // and are not skipped.
    started = true;
    if (!m_script.files.empty()) {
      pieces.Notify([&](PieceListener* l) { l->OnFilesReady(m_script.files, m_script.pieceSize); });
      auto table = std::make_unique<Shared::BitTorrent::PieceLevelInfo>();
      // One entry of 1 per piece: with pieces at 3 the table is 1, 1, 1.
      table->entries.assign(static_cast<size_t>(m_script.pieces), 1);
      Scoped<PriorityInfo> info(new PriorityInfo(std::move(table)));
      pieces.Notify([&](PieceListener* l) { l->OnPriorityInfo(info); });
    }
    const int32_t source = GetSource();
    Notify([&](UpdateListener* l) { l->OnInitialized(source, m_script.totals, m_script.speed); });
    // The code is never reset, so a Finish or Fail made before Work starts still counts and ends
    // this loop at once.
    while (m_finish.load() == 0 && !IsCancelled()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Cancelling wins over a finish code already set: listeners then get neither OnComplete nor
    // OnError.
    if (IsCancelled()) return 0;
    const int32_t finish = m_finish.load();
    if (finish == 1) {
      Notify([&](UpdateListener* l) { l->OnComplete(source); });
    } else {
      Notify([&](UpdateListener* l) { l->OnError(source, finish); });
    }
    // Returns 0 after a failure too; the error code reaches the test's side only through OnError.
    return 0;
  }
  // Nothing to wake: the loop in Work checks for cancellation between its 2 ms sleeps.
  void OnCancel() override {}

 private:
  const Script m_script;
  std::atomic<int32_t> m_finish{0};
};

}  // namespace Vedev::Testing
