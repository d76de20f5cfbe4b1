#include "launcher/agent/Engine.h"

#include "core/System/Log/Log.h"
#include "core/System/Thread/Sleep.h"
#include "launcher/agent/Backend.h"
#include "launcher/agent/CommandResults.h"
#include "shared/Codes/AnswerCodes.h"

namespace Corvane {
namespace {

constexpr int32_t kRetries = 10;
// Progress results with an error of this range end their operation's tracking.
constexpr int32_t kLastFatalStatus = 2700;

// A failure the Vedev explained (an error code in its answer) comes again on a retry.
bool Retryable(const EngineException& failure) {
  const int32_t code = failure.Code();
  if (failure.AgentError() != 0) return false;
  return code == kErrorUnknownFailure || code == kErrorConnection || code == kErrorAuthentication;
}

// Commands that end or cancel something on the Vedev's side. Without a Vedev there is nothing
// to end: their retry asks whether one answers (and takes its token), but never starts one.
bool EndsSomething(int32_t code) {
  switch (code) {
    case kCommandCancelInstallPoll:
    case kCommandCancelUpdatePoll:
    case 22:
    case 23:
    case 24:
    case 25:
    case 38:
    case kCommandCancelInstall:
    case kCommandCancelUpdate:
    case kCommandCancelSelfUpdate:
      return true;
    default:
      return false;
  }
}

bool EndsTracking(const CommandResult& result) {
  return result.done ||
         (result.status >= Shared::Codes::kFirstFailure && result.status <= kLastFatalStatus);
}

}  // namespace

Engine::Engine(std::unique_ptr<AgentInterface> client, Pacing pacing)
    : m_client(std::move(client)), m_pacing(std::move(pacing)) {}

Engine::~Engine() {
  m_running = false;
  m_results.Signal();
  while (m_liveTrackers.load() != 0) Quillmar::Thread::Sleep(1);
  m_client.reset();
  // Only trackers whose thread never started are left; nothing else refers to them.
  for (auto& [uid, tracker] : m_trackers) DeleteTracker(tracker);
  m_trackers.clear();
}

bool Engine::Execute(CommandRecord& record) {
  if (record.code == 0) return false;
  int32_t retries = kRetries;
  for (;;) {
    try {
      ByteBuffer buffer;
      ResolveCancel(record);
      bool answer = false;
      if (record.code == kCommandNothingToCancel) {
        DeleteResult::Create(record, buffer)->done = true;
        Post(buffer, false);
        answer = true;
      } else if (m_client->PerformOperation(record, buffer)) {
        ApplyTrackingRules(record, buffer);
        Post(buffer, false);
        answer = true;
      }
      m_results.Signal();
      return answer;
    } catch (const EngineException& failure) {
      Quillmar::Log::Printf(kEngineLogChannel, kEngineLogName, "EngineException (%d)\n%s\n",
                            static_cast<int>(failure.Code()), failure.Message());
      if (!Retryable(failure) || retries == 0) {
        FinalFailure(record, failure);
        return false;
      }
      if (retries == kRetries && EndsSomething(record.code)) {
        if (!m_client->QueryAgentRunning()) {
          FinalFailure(record, failure);
          return false;
        }
      } else if (retries == kRetries) {
        // The Vedev may have ended, restarted on another port or forgotten the token: make
        // sure one answers, and take its token again.
        const CommandRecord check(kCommandCheckAgent, std::string());
        ByteBuffer dropped;
        try {
          m_client->PerformOperation(check, dropped);
        } catch (const EngineException&) {
          // The check reports its own failures; the retry shows whether it helped.
        }
      }
      Quillmar::Log::Printf(kEngineLogChannel, kEngineLogName, "%d more retries\n",
                            static_cast<int>(retries));
      --retries;
    }
  }
}

void Engine::FinalFailure(CommandRecord& record, const EngineException& failure) {
  m_running = false;  // tracking stays off for the rest of the engine's life
  record.error = true;
  ByteBuffer buffer;
  ErrorResult::Create(record, buffer)->SetException(failure);
  Post(buffer, false);
  m_results.Signal();
}

void Engine::ApplyTrackingRules(const CommandRecord& record, const ByteBuffer& buffer) {
  switch (record.code) {
    case kCommandInstallTicket:
    case kCommandInstallData:
    case kCommandInstallLanguages:
    case kCommandInstallFolder:
      if (CheckResult<InstallResult>(buffer).ticket_accepted) TrackOperation(record, kTrackInstall);
      break;
    case InstallProgress: {
      const UpdateProgressResult& result = CheckResult<UpdateProgressResult>(buffer);
      // The install has ended and left the product: follow its update from here.
      if (result.installed) TrackOperation(record, kTrackUpdate);
      if (EndsTracking(result)) StopTracking(record);
      break;
    }
    case kCommandCancelInstallPoll:
    case kCommandCancelUpdatePoll:
    case kCommandAgentInfo:
    case kCommandVersionProgress:
    case kCommandUpdateProgress:
    case CorvaneUpdateProgress:
    case kCommandRepairProgress:
      if (EndsTracking(CheckResult<CommandResult>(buffer))) StopTracking(record);
      break;
    case kCommandPostVersion:
      TrackOperation(record, kTrackVersion);
      break;
    case kCommandStartUpdate:
      TrackOperation(record, kTrackUpdate);
      break;
    case kCommandCancelInstall:
      if (!CheckResult<CommandResult>(buffer).done) TrackOperation(record, kTrackCancelInstall);
      break;
    case kCommandCancelUpdate:
      if (!CheckResult<CommandResult>(buffer).done) TrackOperation(record, kTrackCancelUpdate);
      break;
    case kCommandUpdateCorvane:
      TrackOperation(record, kTrackSelfUpdate);
      break;
    case kCommandStartRepair:
      TrackOperation(record, kTrackRepair);
      break;
    case kCommandStartBackfill:
      TrackOperation(record, kTrackBackfill);
      break;
    case kCommandBackfillProgress:
      if (CheckResult<BackfillProgressResult>(buffer).background_download_complete) {
        StopTracking(record);
      }
      break;
    default:
      break;
  }
}

void Engine::Post(ByteBuffer& buffer, bool signal) { m_results.Post(buffer, signal); }

bool Engine::PopResult(ByteBuffer& buffer, uint32_t timeoutMs) {
  return m_results.Pop(buffer, timeoutMs);
}

void Engine::WakeResultWaiter() { m_results.Signal(); }

}  // namespace Corvane
