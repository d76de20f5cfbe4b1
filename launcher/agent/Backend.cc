#include "launcher/agent/Backend.h"

#include <atomic>

#include "core/System/File/Bundle.h"
#include "core/System/File/Paths.h"
#include "core/System/Lock/Event.h"
#include "core/System/Lock/Mutex.h"
#include "core/System/Log/Log.h"
#include "core/System/Thread/Thread.h"
#include "launcher/agent/Engine.h"

namespace Corvane {
namespace {

constexpr const char* kCommandThreadName = "Corvane Backend Internal Command Thread";
constexpr uint32_t kIdleWaitMs = 1000;

const char* Flag(bool value) { return value ? "true" : "false"; }

// The options of an install request. A refused body ("") travels as none: the client then
// refuses to send the request (EngineException 8), and the flow says so.
OptionMap InstallData(const std::string& body) {
  if (body.empty()) return OptionMap();
  return {{"install_data", body}};
}

}  // namespace

struct BackendPrivate {
  explicit BackendPrivate(const BackendSettings& settings, std::unique_ptr<AgentInterface> client)
      : engine(std::make_unique<Engine>(
            std::move(client),
            Engine::Pacing{settings.firstTrackerPauseMs, settings.longestTrackerPauseMs,
                           settings.trackerSleep})),
        currentEntry(settings.currentEntry) {
    Quillmar::Lock::EventCreate(&wake);
  }
  ~BackendPrivate() { Quillmar::Lock::EventDestroy(&wake); }

  static uint32_t CommandThreadMain(void* argument);

  std::unique_ptr<Engine> engine;
  Quillmar::Lock::RecursiveMutex commandLock;
  std::deque<CommandRecord> queue;  // guarded by commandLock
  Quillmar::Lock::Event wake;
  std::atomic<bool> running{true};
  Quillmar::Thread::Record* thread = nullptr;
  Game* const currentEntry;
};

uint32_t BackendPrivate::CommandThreadMain(void* argument) {
  auto* backend = static_cast<BackendPrivate*>(argument);
  if (!backend->running) return 0;
  // The first thing the backend does: make sure a Vedev answers, starting one when none does.
  // That may take half a minute, so it runs here and not on the thread that made the backend
  // (the GUI thread, whose window must show meanwhile); queued commands wait behind it.
  try {
    backend->engine->Client().EnsureAgentRunning();
  } catch (const std::exception& e) {
    Quillmar::Log::Printf(kEngineLogChannel, kEngineLogName, "Vedev check exception: %s\n",
                          e.what());
  }
  do {
    Quillmar::Lock::EventWaitTimeout(kIdleWaitMs, &backend->wake);
    for (;;) {
      CommandRecord record;
      {
        std::lock_guard<Quillmar::Lock::RecursiveMutex> lock(backend->commandLock);
        if (backend->queue.empty()) break;
        record = std::move(backend->queue.front());
        backend->queue.pop_front();
      }
      try {
        Backend::InterceptCommand(backend, record);
      } catch (const std::exception& e) {
        // The executor turns the engine's errors into results; nothing else may end the thread.
        Quillmar::Log::Printf(kEngineLogChannel, kEngineLogName, "Command %d exception: %s\n",
                              static_cast<int>(record.code), e.what());
      }
    }
  } while (backend->running);
  return 0;
}

Backend::Backend(const BackendSettings& settings)
    : Backend(settings, std::make_unique<AgentClient>(settings.agent)) {}

Backend::Backend(const BackendSettings& settings, std::unique_ptr<AgentInterface> client)
    : m_private(std::make_unique<BackendPrivate>(settings, std::move(client))) {
  // A thread that cannot start leaves the queue unserved; WaitForResult then keeps timing out.
  Quillmar::Thread::Create(&BackendPrivate::CommandThreadMain, m_private.get(),
                           &m_private->thread, kCommandThreadName, false, 0);
}

Backend::~Backend() {
  m_private->running = false;
  Quillmar::Lock::EventSet(&m_private->wake);
  if (m_private->thread != nullptr) {
    Quillmar::Thread::Join(m_private->thread);
    Quillmar::Thread::Release(m_private->thread);
    m_private->thread = nullptr;
  }
}

Engine& Backend::GetEngine() { return *m_private->engine; }

void Backend::Enqueue(const CommandRecord& record) {
  {
    std::lock_guard<Quillmar::Lock::RecursiveMutex> lock(m_private->commandLock);
    m_private->queue.push_back(record);
  }
  Quillmar::Lock::EventSet(&m_private->wake);
}

bool Backend::InterceptCommand(BackendPrivate* backend, CommandRecord& record) {
  Engine& engine = *backend->engine;
  switch (record.code) {
    case kCommandAgentInfo:
      // From now on the tracker of "agent" polls command 2; nothing is sent here.
      engine.TrackOperation(record, kTrackAgent);
      return true;
    case kCommandWaitForQueue: {
      // Every command queued before this one has finished. Posted without the event: the
      // waiter collects it when its wait ends.
      ByteBuffer buffer;
      WaitForQueueResult::Create(record, buffer);
      engine.Post(buffer, false);
      return true;
    }
    default:
      return engine.Execute(record);
  }
}

bool Backend::PopResult(ByteBuffer& buffer, uint32_t timeoutMs) {
  return m_private->engine->PopResult(buffer, timeoutMs);
}

bool Backend::WaitForResult(ByteBuffer& buffer, uint32_t timeoutMs) {
  return PopResult(buffer, timeoutMs);
}

bool Backend::WakeResultWaiter() {
  m_private->engine->WakeResultWaiter();
  return true;
}

// ---- Queuing operations ----

bool Backend::GetClientInfo() {
  Enqueue(CommandRecord(kCommandClientInfo, "client"));
  return true;
}

bool Backend::GetGamePresent(const Game& entry) {
  Enqueue(CommandRecord(kCommandGamePresent, entry.uid));
  return true;
}

bool Backend::GetGamePresentAlt(const Game& entry) {
  Enqueue(CommandRecord(kCommandGamePresentAlt, entry.uid));
  return true;
}

bool Backend::ConfigAgent(const Game& entry) {
  Enqueue(CommandRecord(kCommandConfigAgent, entry.uid, {{"install_dir", entry.gamePath}}));
  return true;
}

bool Backend::SubmitInstallTicket(const Game& entry, const OptionMap& ticket) {
  auto value = [&ticket](const char* key) {
    auto found = ticket.find(key);
    return found == ticket.end() ? std::string() : found->second;
  };
  const std::string body = BuildInstallTicketBody(entry.uid, value("target_dir"),
                                                  value("target_language"),
                                                  value("force_install") == "true");
  Enqueue(CommandRecord(kCommandInstallTicket, entry.uid, InstallData(body)));
  return true;
}

bool Backend::SelectLocale(const Game& entry, const std::string& locale,
                           const std::string& assetLocale, const std::string& region) {
  Enqueue(CommandRecord(kCommandSelectLocale, entry.uid,
                        {{"select_locale", locale},
                         {"select_asset_locale", assetLocale},
                         {"region", region}}));
  return true;
}

bool Backend::SetAlternate(const Game& entry, bool alternate) {
  Enqueue(CommandRecord(kCommandSetAlternate, entry.uid, {{"alternate", Flag(alternate)}}));
  return true;
}

bool Backend::RequestInstallSetup(const Game& entry) {
  const Game& current = m_private->currentEntry != nullptr ? *m_private->currentEntry : entry;
  Enqueue(CommandRecord(kCommandInstallData, entry.uid,
                        InstallData(BuildInstructionsBody(entry, current, entry.forceInstall))));
  return true;
}

bool Backend::RequestInstallLanguages(const Game& entry,
                                      const std::vector<std::string>& languages) {
  Enqueue(CommandRecord(kCommandInstallLanguages, entry.uid,
                        InstallData(BuildLanguageBody(entry.uid, languages))));
  return true;
}

bool Backend::RequestInstallFolder(const Game& entry, const std::string& folder) {
  Enqueue(CommandRecord(kCommandInstallFolder, entry.uid,
                        InstallData(BuildGameDirBody(entry.uid, folder))));
  return true;
}

bool Backend::RequestInstallData(const Game& entry) {
  Enqueue(CommandRecord(kCommandInstallData, entry.uid,
                        InstallData(BuildInstallDataBody(entry.uid, entry.tomePath))));
  return true;
}

bool Backend::PostVersion(const Game& entry) {
  Enqueue(CommandRecord(kCommandPostVersion, entry.uid));
  return true;
}

bool Backend::StartUpdate(const Game& entry) {
  Enqueue(CommandRecord(kCommandStartUpdate, entry.uid));
  return true;
}

bool Backend::LaunchGame(const Game& entry, bool run64bit) {
  Enqueue(CommandRecord(kCommandLaunchGame, entry.uid, {{"run64bit", Flag(run64bit)}}));
  return true;
}

bool Backend::ResolveConflict(const Game& entry, const std::string& conflictUri, int32_t code) {
  Enqueue(CommandRecord(code, entry.uid, {{"conflictUri", conflictUri}}));
  return true;
}

bool Backend::CancelRunningOperation(const Game& entry) {
  Enqueue(CommandRecord(kCommandCancelRunning, entry.uid));
  return true;
}

bool Backend::CancelUpdate() {
  Enqueue(CommandRecord(kCommandCancelSelfUpdate, "client"));
  return true;
}

bool Backend::ResetGamePreferences(const Game& entry) {
  const Game& current = m_private->currentEntry != nullptr ? *m_private->currentEntry : entry;
  return current.productSpecific == nullptr || current.productSpecific->ResetGamePreferences();
}

bool Backend::GetConnectionInfo(const Game& entry) {
  Enqueue(CommandRecord(kCommandConnectionInfo, entry.uid));
  return true;
}

bool Backend::GetOptions() {
  Enqueue(CommandRecord(kCommandGetOptions, std::string()));
  return true;
}

bool Backend::SetOptions(bool p2pEnable, bool ignoreSpeedTest, bool backfillWhilePlaying,
                         bool backfillAfterQuitting) {
  Enqueue(CommandRecord(kCommandSetOptions, std::string(),
                        {{"p2penable", Flag(p2pEnable)},
                         {"ignorespeedtest", Flag(ignoreSpeedTest)},
                         {"backfillwhileplaying", Flag(backfillWhilePlaying)},
                         {"backfillafterquitting", Flag(backfillAfterQuitting)}}));
  return true;
}

bool Backend::GetAgentInfo() {
  Enqueue(CommandRecord(kCommandAgentInfo, "agent"));
  return true;
}

bool Backend::UpdateCorvane() {
  Enqueue(CommandRecord(kCommandUpdateCorvane, "client"));
  return true;
}

bool Backend::StartRepair(const Game& entry) {
  Enqueue(CommandRecord(kCommandStartRepair, entry.uid));
  return true;
}

bool Backend::StartBackfill(const Game& entry) {
  Enqueue(CommandRecord(kCommandStartBackfill, entry.uid));
  return true;
}

bool Backend::GetBackfillProgress(const Game& entry) {
  Enqueue(CommandRecord(kCommandBackfillProgress, entry.uid));
  return true;
}

bool Backend::StopAgent(const Game& entry) {
  Enqueue(CommandRecord(kCommandStopAgent, entry.uid));
  return true;
}

bool Backend::CheckAgentRunning() {
  Enqueue(CommandRecord(kCommandCheckAgent, std::string()));
  return true;
}

bool Backend::WaitForQueue() {
  Enqueue(CommandRecord(kCommandWaitForQueue, std::string()));
  return true;
}

std::string ExecutableName() {
  char path[1024] = {};
  if (!Quillmar::Process::GetBundlePath(path, sizeof path)) return std::string();
  return Quillmar::File::GetFileNamePart(path);
}

}  // namespace Corvane
