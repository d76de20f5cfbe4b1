// A backend that answers every request at once from canned data, for driving the Launcher's flow
// and screens without a Vedev.
//
// Each operation posts its answer, a result of CommandResults.h built from a record with the
// command's code and uid, into the engine's own result queue, where WaitForResult picks it up
// exactly as from the Backend. A test window sets the canned values and makes the engine post
// progress results. Fixed uids are "gm3" (the second game's short product code).
//
// Threads: the result queue is guarded by the engine's mutex and may be filled from any thread;
// WaitForResult runs on the thread that collects results. The canned values are plain fields that
// the test window writes on the GUI thread and the answers read without a lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "launcher/agent/Backend.h"
#include "launcher/agent/ResultQueue.h"

namespace Corvane {

class MockEngine final : public BackendInterface {
 public:
  // The process's engine, made on first use and destroyed when the process exits.
  static MockEngine& Instance();

  MockEngine() = default;
  ~MockEngine() override = default;
  MockEngine(const MockEngine&) = delete;
  MockEngine& operator=(const MockEngine&) = delete;

  // ---- Canned values ----
  void SetGameInstalled(bool value) { m_gameInstalled = value; }
  void SetGameUpToDate(bool value) { m_gameUpToDate = value; }
  void SetBackgroundDownloadAvailable(bool value) { m_backgroundAvailable = value; }
  void SetBackgroundDownloadComplete(bool value) { m_backgroundComplete = value; }
  void SetGameIsPlayable(bool value) { m_gameIsPlayable = value; }
  void SetRebase(bool value) { m_needsRebase = value; }
  void SetErrorCode(int32_t code) { m_errorCode = code; }
  void SetErrorText(const std::string& text) { m_errorText = text; }
  void SetMinSpecPlayable(bool value) { m_minSpecPlayable = value; }
  // An empty value removes the key.
  void SetMinSpecValue(const std::string& key, const std::string& value);
  void SetConnectionInfo(const ConnectionInfo& figures) { m_connection = figures; }

  // ---- Progress results the test window posts ----
  // An install (code 10) or, with the game installed, update (code 12) progress result whose
  // stages are cut at the thresholds.
  void PostDownloadProgress(int32_t state, double progress, double updateFraction,
                            double downloadFraction, bool playable, double downloadTotal,
                            double updateTotal, const std::vector<double>& thresholds);
  void PostRepairProgress(double progress, bool done);
  void PostCorvaneUpdateProgress(double progress, bool done, bool updateApplied,
                                 bool criticalUpdate);
  void PostZededUduvevProgress(double progress, bool done);
  void PostInstallCanceled();
  void PostGameLaunched();
  void PostGameLaunchFailed();

  // ---- BackendInterface ----
  bool GetClientInfo() override;
  bool GetGamePresent(const Game& entry) override;
  bool GetGamePresentAlt(const Game& entry) override { return true; }
  bool ConfigAgent(const Game& entry) override;
  bool SubmitInstallTicket(const Game& entry, const OptionMap& ticket) override;
  bool SelectLocale(const Game& entry, const std::string& locale, const std::string& assetLocale,
                    const std::string& region) override;
  bool SetAlternate(const Game& entry, bool alternate) override;
  bool RequestInstallSetup(const Game& entry) override;
  bool RequestInstallLanguages(const Game& entry,
                               const std::vector<std::string>& languages) override;
  bool RequestInstallFolder(const Game& entry, const std::string& folder) override;
  bool RequestInstallData(const Game& entry) override;
  bool PostVersion(const Game& entry) override;
  bool StartUpdate(const Game& entry) override;
  bool LaunchGame(const Game& entry, bool run64bit) override;
  bool ResolveConflict(const Game&, const std::string&, int32_t) override { return true; }
  bool CancelRunningOperation(const Game&) override { return true; }
  bool CancelUpdate() override { return true; }
  bool ResetGamePreferences(const Game&) override { return true; }
  bool GetConnectionInfo(const Game& entry) override;
  bool GetOptions() override;
  bool SetOptions(bool, bool, bool, bool) override;
  bool GetAgentInfo() override;
  bool UpdateCorvane() override;
  bool StartRepair(const Game& entry) override;
  bool StartBackfill(const Game& entry) override;
  bool GetBackfillProgress(const Game& entry) override;
  bool StopAgent(const Game&) override { return true; }
  bool CheckAgentRunning() override { return true; }
  bool WaitForResult(ByteBuffer& buffer, uint32_t timeoutMs) override;
  bool WakeResultWaiter() override { return true; }
  bool WaitForQueue() override;

 private:
  void Post(ByteBuffer& buffer);

  ResultQueue m_results;

  ConnectionInfo m_connection;
  bool m_gameInstalled = false;
  bool m_gameIsPlayable = false;
  bool m_needsRebase = false;
  bool m_gameUpToDate = false;
  bool m_backgroundAvailable = false;
  bool m_backgroundComplete = false;
  std::string m_errorText;
  int32_t m_errorCode = 0;
  std::map<std::string, std::string> m_minSpec;
  bool m_minSpecPlayable = false;
};

}  // namespace Corvane
