// Test support of the flow controller: a product whose rules a test sets, an engine that records
// every request and answers through the scripted engine of the agent access, results built by
// hand, and waits on the Qt event loop.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/agent/MockEngine.h"
#include "launcher/agent/ResultQueue.h"
#include "launcher/flow/FlowController.h"
#include "launcher/flow/testing/WaitUntil.h"
#include "launcher/product/ProductRegistry.h"

namespace Corvane::Testing {

// The product's rules as a test sets them; records what the flow asks of it.
class FakeProduct : public BaseProductSpecific {
 public:
  struct Rules {
    std::string title = "Tales of Emberfal";
    bool retail = true;
    bool run64Bit = false;
    bool treatInstallAsMissing = false;
    bool usesGameSettings = false;
    bool archiveOverrideDisabled = false;
    std::string gameLocale;  // "" leaves the Vedev's locale
    std::vector<std::string>* claims = nullptr;
    int* patchListSettings = nullptr;
  };
  explicit FakeProduct(const Rules* rules) : m_rules(rules) {}

  std::string ProductCode() const override { return "Qor"; }
  QString ProductTitle() const override { return QString::fromStdString(m_rules->title); }
  bool IsRetail() const override { return m_rules->retail; }
  bool Run64Bit() override { return m_rules->run64Bit; }
  bool TreatInstallAsMissing(const Game&) const override { return m_rules->treatInstallAsMissing; }
  bool UsesGameSettings() const override { return m_rules->usesGameSettings; }
  bool ArchiveOverrideDisabled() override { return m_rules->archiveOverrideDisabled; }
  void GameLocale(std::string& locale) override {
    if (!m_rules->gameLocale.empty()) locale = m_rules->gameLocale;
  }
  void ClaimSingleInstance(const QString& folder) override {
    if (m_rules->claims != nullptr) m_rules->claims->push_back(folder.toStdString());
  }
  void ApplyPatchListSetting() override {
    if (m_rules->patchListSettings != nullptr) ++*m_rules->patchListSettings;
  }

 private:
  const Rules* m_rules;
};

// The scripted engine behind a recorder: every request is written down ("GetGamePresent qor",
// "LaunchGame 1", "ResolveConflict /update/qor 23"), then answered by the scripted engine. A
// conflict is answered as the backend does, with a finished result under its continuation code,
// and a test may queue results of its own.
class RecordingEngine : public BackendInterface {
 public:
  MockEngine& script() { return m_mock; }

  // Queues a result; it comes out before the scripted engine's.
  void Inject(ByteBuffer& buffer) { m_injected.Post(buffer, true); }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls;
  }
  void ClearCalls() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.clear();
  }
  // Called with each call as it is made, on the thread that makes it (set before the flow runs).
  std::function<void(const std::string&)> onCall;

  bool GetClientInfo() override { return Note("GetClientInfo") && m_mock.GetClientInfo(); }
  bool GetGamePresent(const Game& entry) override {
    return Note("GetGamePresent " + entry.uid) && m_mock.GetGamePresent(entry);
  }
  bool GetGamePresentAlt(const Game& entry) override {
    return Note("GetGamePresentAlt " + entry.uid) && m_mock.GetGamePresentAlt(entry);
  }
  bool ConfigAgent(const Game& entry) override {
    return Note("ConfigAgent " + entry.gamePath) && m_mock.ConfigAgent(entry);
  }
  bool SubmitInstallTicket(const Game& entry, const OptionMap& ticket) override {
    return Note("SubmitInstallTicket") && m_mock.SubmitInstallTicket(entry, ticket);
  }
  bool SelectLocale(const Game& entry, const std::string& locale, const std::string& asset,
                    const std::string& region) override {
    return Note("SelectLocale " + locale + " " + asset + " " + region) &&
           m_mock.SelectLocale(entry, locale, asset, region);
  }
  bool SetAlternate(const Game& entry, bool alternate) override {
    return Note(std::string("SetAlternate ") + (alternate ? "1" : "0")) &&
           m_mock.SetAlternate(entry, alternate);
  }
  bool RequestInstallSetup(const Game& entry) override {
    return Note("RequestInstallSetup") && m_mock.RequestInstallSetup(entry);
  }
  bool RequestInstallLanguages(const Game& entry,
                               const std::vector<std::string>& languages) override {
    return Note("RequestInstallLanguages") && m_mock.RequestInstallLanguages(entry, languages);
  }
  bool RequestInstallFolder(const Game& entry, const std::string& folder) override {
    return Note("RequestInstallFolder " + folder) && m_mock.RequestInstallFolder(entry, folder);
  }
  bool RequestInstallData(const Game& entry) override {
    return Note("RequestInstallData") && m_mock.RequestInstallData(entry);
  }
  bool PostVersion(const Game& entry) override {
    return Note("PostVersion") && m_mock.PostVersion(entry);
  }
  bool StartUpdate(const Game& entry) override {
    return Note("StartUpdate") && m_mock.StartUpdate(entry);
  }
  bool LaunchGame(const Game& entry, bool run64bit) override {
    return Note(std::string("LaunchGame ") + (run64bit ? "1" : "0")) &&
           m_mock.LaunchGame(entry, run64bit);
  }
  bool ResolveConflict(const Game& entry, const std::string& uri, int32_t code) override {
    Note("ResolveConflict " + uri + " " + std::to_string(code));
    ByteBuffer buffer;
    DeleteResult::Create(CommandRecord(code, entry.uid), buffer)->done = true;
    Inject(buffer);
    return true;
  }
  bool CancelRunningOperation(const Game& entry) override {
    return Note("Command26") && m_mock.CancelRunningOperation(entry);
  }
  bool CancelUpdate() override { return Note("CancelUpdate") && m_mock.CancelUpdate(); }
  bool ResetGamePreferences(const Game& entry) override {
    return Note("ResetGamePreferences") && m_mock.ResetGamePreferences(entry);
  }
  bool GetConnectionInfo(const Game& entry) override {
    return Note("GetConnectionInfo") && m_mock.GetConnectionInfo(entry);
  }
  bool GetOptions() override { return Note("GetOptions") && m_mock.GetOptions(); }
  bool SetOptions(bool a, bool b, bool c, bool d) override {
    return Note("SetOptions") && m_mock.SetOptions(a, b, c, d);
  }
  bool GetAgentInfo() override { return Note("GetAgentInfo") && m_mock.GetAgentInfo(); }
  bool UpdateCorvane() override { return Note("UpdateCorvane") && m_mock.UpdateCorvane(); }
  bool StartRepair(const Game& entry) override {
    return Note("StartRepair") && m_mock.StartRepair(entry);
  }
  bool StartBackfill(const Game& entry) override {
    return Note("StartBackfill") && m_mock.StartBackfill(entry);
  }
  bool GetBackfillProgress(const Game& entry) override {
    return Note("GetBackfillProgress") && m_mock.GetBackfillProgress(entry);
  }
  bool StopAgent(const Game& entry) override { return Note("StopAgent") && m_mock.StopAgent(entry); }
  bool CheckAgentRunning() override { return Note("CheckAgentRunning"); }
  bool WaitForResult(ByteBuffer& buffer, uint32_t timeoutMs) override {
    if (m_injected.Pop(buffer, 0)) return true;
    return m_mock.WaitForResult(buffer, timeoutMs) || m_injected.Pop(buffer, 0);
  }
  bool WakeResultWaiter() override {
    m_injected.Signal();
    return true;
  }
  bool WaitForQueue() override { return Note("WaitForQueue") && m_mock.WaitForQueue(); }

 private:
  bool Note(const std::string& call) {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_calls.push_back(call);
    }
    if (onCall) onCall(call);
    return true;
  }

  MockEngine m_mock;
  ResultQueue m_injected;
  std::mutex m_lock;
  std::vector<std::string> m_calls;  // guarded by m_lock
};

// A result of class T for the command code, in a fresh buffer.
template <class T>
T* MakeResult(ByteBuffer& buffer, int32_t code, const std::string& uid = "qor") {
  return T::Create(CommandRecord(code, uid), buffer);
}

}  // namespace Corvane::Testing
