#include "launcher/agent/MockEngine.h"

#include "shared/Codes/AnswerCodes.h"

namespace Corvane {
namespace {

constexpr const char* kFixedUid = "gm3";
constexpr int32_t kCurrentVersion = 6285;
constexpr double kRequiredSpace = 15100000000.0;
constexpr int32_t kStateComplete = 1004;
constexpr int32_t kStateFailed = 1200;
// Placeholders: the scripted engine talks to no server.
constexpr const char* kClientPatchUrl = "http://127.0.0.1:1119/client";
constexpr const char* kGamePatchUrl = "http://127.0.0.1:1119/patch";

template <class Result>
Result* Make(ByteBuffer& buffer, int32_t code, const std::string& uid) {
  return Result::Create(CommandRecord(code, uid), buffer);
}

}  // namespace

MockEngine& MockEngine::Instance() {
  static MockEngine engine;
  return engine;
}

void MockEngine::Post(ByteBuffer& buffer) { m_results.Post(buffer, true); }

bool MockEngine::WaitForResult(ByteBuffer& buffer, uint32_t timeoutMs) {
  return m_results.Pop(buffer, timeoutMs);
}

void MockEngine::SetMinSpecValue(const std::string& key, const std::string& value) {
  if (value.empty()) {
    m_minSpec.erase(key);
  } else {
    m_minSpec[key] = value;
  }
}

void MockEngine::PostDownloadProgress(int32_t state, double progress, double updateFraction,
                                      double downloadFraction, bool playable,
                                      double downloadTotal, double updateTotal,
                                      const std::vector<double>& thresholds) {
  ByteBuffer buffer;
  auto* result = Make<UpdateProgressResult>(
      buffer, m_gameInstalled ? kCommandUpdateProgress : InstallProgress, kFixedUid);
  result->download_rate = m_connection.download_rate;
  result->state = state;
  result->progress = progress;
  result->done = state == kStateComplete;
  result->playable = playable;
  result->thresholds = thresholds;
  // n thresholds cut n + 1 stages; each gets the part of both totals that falls into it.
  auto part = [](double fraction, double lower, double upper) {
    if (fraction < lower) return 0.0;
    if (fraction >= upper) return 1.0;
    return (fraction - lower) / (upper - lower);
  };
  for (size_t stage = 0; stage <= thresholds.size(); ++stage) {
    const double lower = stage == 0 ? 0.0 : thresholds[stage - 1];
    const double upper = stage < thresholds.size() ? thresholds[stage] : 1.0;
    result->download_current.push_back(downloadTotal * part(downloadFraction, lower, upper));
    result->download_total.push_back(downloadTotal);
    result->update_current.push_back(updateTotal * part(updateFraction, lower, upper));
    result->update_total.push_back(updateTotal);
  }
  result->status = m_errorCode;
  if (m_minSpec.empty()) {
    if (!m_errorText.empty()) result->message = m_errorText;
  } else {
    for (const auto& [key, value] : m_minSpec) result->system_requirements[key] = value;
    if (!m_minSpecPlayable) {
      result->status = Shared::Codes::kRequirementsNotMet;
      result->state = kStateFailed;
    }
  }
  Post(buffer);
}

void MockEngine::PostRepairProgress(double progress, bool done) {
  ByteBuffer buffer;
  auto* result = Make<UpdateProgressResult>(buffer, kCommandRepairProgress, kFixedUid);
  result->progress = progress;
  result->done = done;
  Post(buffer);
}

void MockEngine::PostCorvaneUpdateProgress(double progress, bool done, bool updateApplied,
                                           bool criticalUpdate) {
  ByteBuffer buffer;
  auto* result = Make<CorvaneUpdateProgressResult>(buffer, CorvaneUpdateProgress, kFixedUid);
  result->progress = progress;
  result->done = done;
  result->update_applied = updateApplied;
  result->critical_update = criticalUpdate;
  Post(buffer);
}

void MockEngine::PostZededUduvevProgress(double progress, bool done) {
  ByteBuffer buffer;
  auto* result = Make<UpdateProgressResult>(buffer, kCommandAgentInfo, kFixedUid);
  result->progress = progress;
  result->done = done;
  Post(buffer);
}

void MockEngine::PostInstallCanceled() {
  ByteBuffer buffer;
  Make<DeleteResult>(buffer,
                     m_gameInstalled ? kCommandCancelUpdatePoll : kCommandCancelInstallPoll,
                     kFixedUid)
      ->done = true;
  Post(buffer);
}

void MockEngine::PostGameLaunched() {
  ByteBuffer buffer;
  Make<LaunchResult>(buffer, kCommandLaunchGame, kFixedUid)->launched = true;
  Post(buffer);
}

void MockEngine::PostGameLaunchFailed() {
  ByteBuffer buffer;
  Make<LaunchResult>(buffer, kCommandLaunchGame, kFixedUid)->launched = false;
  Post(buffer);
}

bool MockEngine::GetClientInfo() {
  ByteBuffer buffer;
  Make<CorvaneInfoResult>(buffer, kCommandClientInfo, "client")->patch_url = kClientPatchUrl;
  Post(buffer);
  return true;
}

bool MockEngine::GetGamePresent(const Game& entry) {
  ByteBuffer buffer;
  auto* result = Make<GamePresentResult>(buffer, kCommandGamePresent, entry.uid);
  result->installed = m_gameInstalled;
  result->current_version = kCurrentVersion;
  result->update_progress = m_gameUpToDate ? 1.0 : 0.5;
  result->display_locales = {"enUS", "frFR", "koKR", "zhCN", "ptBR", "esES", "esMX"};
  result->selected_locale = entry.selectedLocale;
  result->selected_asset_locale = entry.assetLocale;
  result->patch_url = kGamePatchUrl;
  result->install_dir = "C:/Program Files/" + entry.uid;
  result->variant_install_dir = "C:/Program Files/PTR/" + entry.uid;
  if (m_gameInstalled) {
    result->background_download_available = m_backgroundAvailable;
    result->background_download_complete = m_backgroundComplete;
  }
  Post(buffer);
  return true;
}

bool MockEngine::ConfigAgent(const Game& entry) {
  ByteBuffer buffer;
  Make<ConfigAgentResult>(buffer, kCommandConfigAgent, entry.uid);
  Post(buffer);
  return true;
}

bool MockEngine::SubmitInstallTicket(const Game& entry, const OptionMap& ticket) {
  ByteBuffer buffer;
  auto* result =
      InstallTicketResult::Create(CommandRecord(kCommandInstallTicket, entry.uid, ticket), buffer);
  result->ticket_accepted = true;
  result->result_uri = "install/" + entry.uid;
  Post(buffer);
  return true;
}

bool MockEngine::SelectLocale(const Game& entry, const std::string&, const std::string&,
                              const std::string&) {
  ByteBuffer buffer;
  Make<SelectLocaleResult>(buffer, kCommandSelectLocale, entry.uid)->accepted = true;
  Post(buffer);
  return true;
}

bool MockEngine::SetAlternate(const Game& entry, bool) {
  ByteBuffer buffer;
  Make<SetAlternateResult>(buffer, kCommandSetAlternate, entry.uid)->accepted = true;
  Post(buffer);
  return true;
}

bool MockEngine::RequestInstallSetup(const Game& entry) {
  ByteBuffer buffer;
  auto* result = Make<InstallResult>(buffer, kCommandInstallData, entry.uid);
  result->folder.default_dir = "C:\\Program Files\\";
  result->folder.dirname = entry.uid;
  result->folder.required_space = static_cast<int64_t>(kRequiredSpace);
  result->languages.defaults = {"enUS"};
  result->languages.list = {"deDE", "enGB", "enSG", "enUS", "esES", "esMX", "frFR",
                            "itIT", "koKR", "plPL", "ptBR", "ptPT", "ruRU", "trTR",
                            "zhCN", "zhTW", "enCN", "enTW"};
  Post(buffer);
  return true;
}

bool MockEngine::RequestInstallLanguages(const Game& entry,
                                         const std::vector<std::string>& languages) {
  ByteBuffer buffer;
  auto* result = Make<InstallResult>(buffer, kCommandInstallLanguages, entry.uid);
  result->ticket_accepted = true;
  result->languages.language = languages;
  Post(buffer);
  return true;
}

bool MockEngine::RequestInstallFolder(const Game& entry, const std::string& folder) {
  ByteBuffer buffer;
  auto* result = Make<InstallResult>(buffer, kCommandInstallFolder, entry.uid);
  result->ticket_accepted = true;
  result->folder.game_dir = folder;
  Post(buffer);
  return true;
}

bool MockEngine::RequestInstallData(const Game& entry) {
  ByteBuffer buffer;
  Make<InstallResult>(buffer, kCommandInstallData, entry.uid)->ticket_accepted = true;
  Post(buffer);
  return true;
}

bool MockEngine::PostVersion(const Game& entry) {
  ByteBuffer buffer;
  auto* result = Make<VersionResult>(buffer, kCommandPostVersion, entry.uid);
  result->done = true;
  result->needs_rebase = m_needsRebase;
  result->playable = m_gameUpToDate;
  result->background_download_available = m_backgroundAvailable;
  result->background_download_complete = m_backgroundComplete;
  Post(buffer);
  return true;
}

bool MockEngine::StartUpdate(const Game& entry) {
  ByteBuffer buffer;
  Make<UpdateResult>(buffer, kCommandStartUpdate, entry.uid);
  Post(buffer);
  return true;
}

bool MockEngine::LaunchGame(const Game& entry, bool) {
  ByteBuffer buffer;
  Make<LaunchResult>(buffer, kCommandLaunchGame, entry.uid)->launched = true;
  Post(buffer);
  return true;
}

bool MockEngine::GetConnectionInfo(const Game& entry) {
  ByteBuffer buffer;
  auto* result = Make<ConnectionInfoResult>(buffer, kCommandConnectionInfo, entry.uid);
  result->total = m_connection.total;
  result->completed = m_connection.completed;
  result->downloaded = m_connection.downloaded;
  result->download_rate = m_connection.download_rate;
  result->local_address = m_connection.local_address;
  result->public_address = m_connection.public_address;
  result->p2p_download = m_connection.p2p_download;
  result->p2p_download_rate = m_connection.p2p_download_rate;
  result->direct_download = m_connection.direct_download;
  result->direct_download_rate = m_connection.direct_download_rate;
  result->uploaded = m_connection.uploaded;
  result->upload_rate = m_connection.upload_rate;
  Post(buffer);
  return true;
}

bool MockEngine::GetOptions() {
  ByteBuffer buffer;
  Make<GetOptionsResult>(buffer, kCommandGetOptions, kFixedUid);
  Post(buffer);
  return true;
}

bool MockEngine::SetOptions(bool, bool, bool, bool) {
  ByteBuffer buffer;
  Make<SetOptionsResult>(buffer, kCommandSetOptions, kFixedUid);
  Post(buffer);
  return true;
}

bool MockEngine::GetAgentInfo() {
  ByteBuffer buffer;
  Make<UpdateProgressResult>(buffer, kCommandAgentInfo, "agent");
  Post(buffer);
  return true;
}

bool MockEngine::UpdateCorvane() {
  ByteBuffer buffer;
  Make<UpdateResult>(buffer, kCommandUpdateCorvane, "client");
  Post(buffer);
  return true;
}

bool MockEngine::StartRepair(const Game& entry) {
  ByteBuffer buffer;
  Make<UpdateResult>(buffer, kCommandStartRepair, entry.uid);
  Post(buffer);
  return true;
}

bool MockEngine::StartBackfill(const Game& entry) {
  ByteBuffer buffer;
  Make<BackfillStartResult>(buffer, kCommandStartBackfill, entry.uid)->done = true;
  Post(buffer);
  return true;
}

bool MockEngine::GetBackfillProgress(const Game& entry) {
  ByteBuffer buffer;
  Make<BackfillProgressResult>(buffer, kCommandBackfillProgress, entry.uid)
      ->background_download_complete = m_backgroundComplete;
  Post(buffer);
  return true;
}

bool MockEngine::WaitForQueue() {
  ByteBuffer buffer;
  Make<WaitForQueueResult>(buffer, kCommandWaitForQueue, kFixedUid);
  Post(buffer);
  return true;
}

}  // namespace Corvane
