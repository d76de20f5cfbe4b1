// The result dispatch: one handler per command code, the error path, and the texts the handlers
// show. Runs on "MessageQueueThread".
#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

#include "core/System/String/String.h"
#include "launcher/flow/AgentErrorTexts.h"
#include "launcher/flow/CommandLine.h"
#include "launcher/flow/CrashReporting.h"
#include "launcher/flow/FlowControllerPrivate.h"
#include "launcher/flow/LauncherPaths.h"
#include "launcher/product/LauncherLog.h"
#include "launcher/product/ProductRegistry.h"
#include "shared/Codes/AnswerCodes.h"

namespace Corvane {
namespace {

using namespace Flow::Action;

// Command codes the dispatch tells apart.
enum DispatchCode : int32_t {
  // Answers whose code has no name here, such as 3, 4 or 26, reach the default branch of
  // OnCommandResult and are dropped. The five kCodeResolveFor values are also handed to
  // ResolveConflict as an argument, so that the answer tells OnConflictResolved which request to
  // repeat.
  kCodeAgentInfo = 2,
  kCodeInstallTicket = 5,
  kCodeSelectLocale = 6,
  kCodeInstallSetup = 7,
  kCodeInstallLanguages = 8,
  kCodeInstallFolder = 9,
  kCodeInstallProgress = 10,
  kCodeVersionProgress = 11,
  kCodeUpdateProgress = 12,
  kCodeCancelInstallPoll = 13,
  kCodeCancelUpdatePoll = 14,
  kCodeClientInfo = 15,
  kCodeGamePresent = 16,
  kCodeGamePresentAlt = 17,
  kCodeConfigAgent = 18,
  kCodePostVersion = 19,
  kCodeStartUpdate = 20,
  kCodeLaunchGame = 21,
  kCodeResolveForCheck = 22,
  kCodeResolveForUpdate = 23,
  kCodeResolveForLaunch = 24,
  kCodeResolveForRepair = 25,
  kCodeCancelInstall = 27,
  kCodeCancelUpdate = 28,
  kCodeNothingToCancel = 29,
  kCodeCancelSelfUpdate = 30,
  kCodeConnectionInfo = 31,
  kCodeGetOptions = 32,
  kCodeSetOptions = 33,
  kCodeUpdateCorvane = 34,
  kCodeCorvaneUpdateProgress = 35,
  kCodeStartRepair = 36,
  kCodeRepairProgress = 37,
  kCodeResolveForLocale = 38,
  kCodeSetAlternate = 39,
  kCodeStartBackfill = 40,
  kCodeBackfillProgress = 41,
  kCodeWaitForQueue = 42,
};

// The engine error that gets the internal error text.
constexpr int32_t kEngineInternalError = 6;

// Read in OnInstallSetupResult, for retail products that have no install folder yet.
constexpr const char* kLegacyInstallPathOption = "legacy_install_path";
// A legacy path that contains this text anywhere is not taken as the install folder.
constexpr const char* kTrashFolder = ".Trashes";
// OnRepairStarted puts the current product code behind this and compares the result with the
// message of a blocked repair.
constexpr const char* kGameSessionPrefix = "/gamesession/";

// The length is passed explicitly, so the conversion does not stop at a zero byte inside the text.
QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// An entry without product-specific data gives an empty title, so a message can still be built for
// it.
QString ProductTitleOf(const Game& entry) {
  return entry.productSpecific ? entry.productSpecific->ProductTitle() : QString();
}

// Ignores case, and a null pointer from the search means the word is absent.
bool Contains(const std::string& text, const char* word) {
  return Quillmar::String::FindNoCase(text.c_str(), word, text.size()) !=
         nullptr;
}

}  // namespace

// Takes the first label of the host when ".patch" follows it directly: a host that starts with
// "eu.patch" gives "eu". Text without that form, the empty string included, gives "enUS", so
// callers always get a value without checking first.
std::string PatchRegionFromUrl(const std::string& patchUrl) {
  // Static, so the pattern is built once, on the first call, and reused.
  static const QRegularExpression pattern(QStringLiteral("http://([^\\.]*)\\.patch"));
  const QRegularExpressionMatch match = pattern.match(FromUtf8(patchUrl));
  return match.hasMatch() ? match.captured(1).toLatin1().toStdString() : std::string("enUS");
}

// Control enters here once per result. The result's code picks the handler, which casts the holder
// to its own type with CheckResult, updates the product entry, and then posts an action to the
// machine, emits a signal or sends the engine a further request. An EngineException thrown at any
// depth below ends in the catch, so handlers need no error path of their own for it; other
// exception types pass through.
void FlowController::OnCommandResult(ByteBuffer& holder) {
  try {
    const CommandResult* result = holder.Result();
    // Thrown inside the try on purpose: the catch below turns it into the default text, like any
    // other engine failure.
    if (result == nullptr) throw EngineException(kErrorMissingData);
    if (result->failed) ThrowResultError(*result);
    switch (result->code) {
      case kCodeAgentInfo: OnAgentInfo(holder); break;
      case kCodeInstallTicket: OnInstallTicketResult(holder); break;
      case kCodeSelectLocale: OnSelectLocaleResult(holder); break;
      case kCodeInstallSetup: OnInstallSetupResult(holder); break;
      case kCodeInstallLanguages: OnInstallLanguagesResult(holder); break;
      case kCodeInstallFolder: OnInstallFolderResult(holder); break;
      // Both tasks report in the same form. The handler looks at the code again only to name its
      // log line.
      case kCodeInstallProgress:
      case kCodeUpdateProgress: OnProgressResult(holder); break;
      case kCodeVersionProgress:
      case kCodePostVersion: OnVersionResult(holder); break;
      // OnCancelResult reads the code again, because it decides whether an install or an update
      // counts as cancelled.
      case kCodeCancelInstallPoll:
      case kCodeCancelUpdatePoll:
      case kCodeCancelInstall:
      case kCodeCancelUpdate:
      case kCodeNothingToCancel:
      case kCodeCancelSelfUpdate: OnCancelResult(holder); break;
      case kCodeClientInfo: OnClientInfo(holder); break;
      case kCodeGamePresent: OnGamePresentResult(holder); break;
      case kCodeGamePresentAlt: OnGamePresentAltResult(holder); break;
      case kCodeConfigAgent: OnConfigAgentResult(holder); break;
      case kCodeStartUpdate: OnUpdateResult(holder); break;
      case kCodeLaunchGame: OnLaunchResult(holder); break;
      // The code of the answer is the only record of what was blocked, so it must stay the one
      // that was given to ResolveConflict.
      case kCodeResolveForCheck:
      case kCodeResolveForUpdate:
      case kCodeResolveForLaunch:
      case kCodeResolveForRepair:
      case kCodeResolveForLocale: OnConflictResolved(holder); break;
      case kCodeConnectionInfo: OnConnectionInfo(holder); break;
      case kCodeGetOptions: EmitDownloaderPreferences(holder); break;
      // Only the type check runs for this answer; it moves nothing in the flow.
      case kCodeSetOptions: CheckResult<SetOptionsResult>(holder); break;
      case kCodeUpdateCorvane: CheckResult<UpdateResult>(holder); break;
      case kCodeCorvaneUpdateProgress: OnCorvaneUpdateProgress(holder); break;
      case kCodeStartRepair: OnRepairStarted(holder); break;
      case kCodeRepairProgress: OnRepairProgress(holder); break;
      case kCodeSetAlternate: OnSetAlternateResult(holder); break;
      case kCodeStartBackfill: CheckResult<BackfillStartResult>(holder); break;
      case kCodeBackfillProgress: OnBackfillProgress(holder); break;
      // The application leaves only after the check has passed: an exception from it would go to
      // the catch and show an error instead.
      case kCodeWaitForQueue:
        CheckResult<WaitForQueueResult>(holder);
        ExitApplication();
        break;
      // An unknown code is ignored, not treated as an error.
      default: break;
    }
  } catch (const EngineException& e) {
    LogPrintf("EngineException (%d)\n%s\n", static_cast<int>(e.Code()), e.what());
    ReportFatalError(FailureText(e));
  }
}

// Picks the text in order of precision: an agent error number wins over the exception's code, and
// for a connection error the HTTP status splits the case further. Every path returns a text, since
// the default branch covers codes not listed.
QString FlowController::FailureText(const EngineException& failure) const {
  // The Vedev said why: its code's text.
  if (failure.AgentError() != 0) return AgentErrorText(failure.AgentError(), std::string());
  switch (failure.Code()) {
    case kEngineInternalError:
      return tr("An internal error occurred, please restart.  If problems persist contact "
                "customer support.");
    case kErrorConnection:
      if (failure.HttpStatus() == 0) {
        // No connection even after the Vedev was started anew.
        return tr("The Sorvendale Update Vedev is not running and could not be started.  Please "
                  "restart %1.  If this happens again, reinstall it or contact Customer Support.")
            .arg(LauncherNameText());
      }
      // Reached with a status other than 0, for example 500: something did answer, so the advice
      // about a program that is not running would be wrong.
      return ZozuvEzaroz::Text2300();
    case kErrorTimeout:
      return tr("The Sorvendale Update Vedev did not answer in time.  Please try again.  If this "
                "happens again, restart your computer.");
    case kErrorBadReply:
      return ZozuvEzaroz::Text2310();
    case kErrorMissingData:
      return ZozuvEzaroz::DefaultText();
    case kErrorUnknownFailure:
    case kErrorAuthentication:
      return ZozuvEzaroz::Text2300();
    default:
      return tr("A communication error occurred, please restart.  If problems persist contact "
                "customer support.");
  }
}

// Adds the current product's title to the code and message. Callers that have no message pass an
// empty string.
QString FlowController::AgentErrorText(int32_t code, const std::string& message) const {
  return ZozuvEzaroz::TextForCode(code, FromUtf8(message), ProductTitleOf(CurrentProductEntry()));
}

QString FlowController::InvalidFolderCharactersText() const {
  if (StartMode() == kStartModeInstaller) return ZozuvEzaroz::FolderUnusableText2();
  return tr("%1 cannot be launched from a folder that has one of the following characters: "
            "*><|?\"")
      .arg(ProductTitleOf(CurrentProductEntry()));
}

// An answer without a patch address is fatal and leaves the stored client info as it was.
// Otherwise the addresses are stored first and the action is posted last, so whatever reacts to it
// finds them filled in.
void FlowController::OnClientInfo(const ByteBuffer& holder) {
  const auto& result = CheckResult<CorvaneInfoResult>(holder);
  if (result.patch_url.empty()) {
    ReportFatalError(tr("Failed to retrieve %1 properties.").arg(LauncherNameText()));
    return;
  }
  ClientInfo& info = CurrentClientInfo();
  info.patchUrl = result.patch_url;
  info.launchPath = result.launch_path;
  // Until the game is installed, its install instructions come from the Launcher's server.
  Game& current = CurrentProductEntry();
  // Fills a gap only: an address the entry already has is kept. OnGamePresentResult later replaces
  // it when an installed game reports its own.
  if (current.patchUrl.empty()) current.patchUrl = result.patch_url;
  // A function supplied in the settings replaces the built-in setup; the two never both run.
  if (m_private->settings.setupCrashReporting) {
    m_private->settings.setupCrashReporting();
  } else {
    SetupCrashReporting();
  }
  Post(kClientInfoFound);
}

// Shared by both game-present handlers. It works on the product named by the answer's uid, not on
// the current one, and dereferences productSpecific unchecked, so that entry must have it. An
// empty patch address leads to the region "enUS".
void FlowController::ApplyGameLocale(const GamePresentResult& result) {
  Game& entry = ProductRegistry::Instance().Lookup(result.uid);
  std::string locale = result.selected_locale;
  entry.productSpecific->GameLocale(locale);
  Q_EMIT requestLoadLocalization(locale, result.selected_asset_locale,
                                 PatchRegionFromUrl(result.patch_url));
}

// Decides what the flow does after looking for the game. The checks run from most to least
// pressing: a task in the way, a running game, a missing install, and only then the details of a
// usable one. Each of the first three returns, so the entry is filled in only for an installed
// game that is free to use.
void FlowController::OnGamePresentResult(const ByteBuffer& holder) {
  FlowControllerPrivate& flow = *m_private;
  const auto& result = CheckResult<GamePresentResult>(holder);
  Game& current = CurrentProductEntry();
  // True only while data is still outstanding: available and complete gives false, just as not
  // available does.
  current.backgroundDownload =
      result.background_download_available && !result.background_download_complete;

  // The check is not lost: the resolve answer comes back with kCodeResolveForCheck, and
  // OnConflictResolved then asks for the game's presence again.
  if (result.install_running || result.update_running) {
    flow.engine->ResolveConflict(current, result.message, kCodeResolveForCheck);
    return;
  }
  // A pid of -1 means that no game process was found.
  if (result.pid != -1 && !result.supports_multibox) {
    LogPrintf("[FlowController] Could not start client, as the game was already running.\n");
    // The exchange lets only the first sighting store the time, so the wait is measured from then
    // and not restarted by each recheck.
    if (!flow.alreadyRunningSeen.exchange(true)) flow.alreadyRunningSince.store(flow.Now());
    // The limit itself still counts as waiting. With a limit of 10000 and a first sighting at
    // 2000, a look at 12000 asks again and one at 12001 reports the running game.
    if (flow.Now() - flow.alreadyRunningSince.load() <= flow.settings.runningGameLimitNs) {
      // This wait holds the result thread, so no other result is dispatched until it is over. A
      // longer recheck interval therefore delays the other answers too.
      flow.Pause(flow.settings.runningGameRecheckMs);
      flow.engine->GetGamePresent(current);
    } else {
      ReportFatalError(tr("%1 is already running.").arg(ProductTitleOf(current)));
    }
    return;
  }
  if (!result.installed) {
    // A known game path with nothing installed there leads to the question of where the game is.
    // This applies only outside installer mode, where an absent game is the normal case.
    if (StartMode() != kStartModeInstaller && !current.gamePath.empty()) {
      Post(kInstallLocationNeeded);
    } else {
      // A Launcher started for a game that is not there offers its install, as the installer
      // does: there is nothing else a player could do with it.
      SetStartMode(kStartModeInstaller);
      // Posted after the start mode was changed, so that code reacting to the action already sees
      // installer mode.
      Post(kInstallNotFound);
    }
    return;
  }

  // From here on the entry belongs to the uid in the answer, which need not be the current product
  // looked at above.
  Game& entry = ProductRegistry::Instance().Lookup(result.uid);
  entry.installed = true;
  entry.currentBuild = result.current_version;
  entry.installedExpansionLevel = result.expansion_level;
  entry.installFolder = result.install_dir;
  entry.publicTestFolder = result.variant_install_dir;
  entry.chosenInstallLanguages = result.installed_locales;
  entry.offeredInstallLanguages = result.display_locales;
  // Exact on purpose: 0.999 is not fully updated. OnVersionResult reads this flag and asks for an
  // update even for a playable game when it is false.
  entry.fullyUpdated = result.update_progress == 1.0;
  // An empty address keeps the earlier one, for example the one OnClientInfo put in.
  if (!result.patch_url.empty()) entry.patchUrl = result.patch_url;
  ApplyGameLocale(result);
  // Uses the install folder assigned above, so it has to stay below that assignment.
  entry.productSpecific->ClaimSingleInstance(FromUtf8(entry.installFolder));
  SetStartMode(kStartModeLauncher);

  // An empty game path never counts as a changed location. This test comes before the one for an
  // install to be treated as missing, so with both true only the changed location is posted.
  if (!entry.gamePath.empty() && entry.gamePath != entry.installFolder) {
    Post(kInstallLocationChanged);
  } else if (entry.productSpecific->TreatInstallAsMissing(entry)) {
    // The same action as for an absent game follows, but here the start mode remains
    // kStartModeLauncher and the entry remains installed. This flag is what marks the forced case.
    entry.forceInstall = true;
    Post(kInstallNotFound);
  } else {
    Post(kInstallFound);
  }
}

// Refreshes languages and locale while an update is being applied; OnProgressResult sends the
// request when that stage is first seen. It posts no action, so the running update's flow is not
// disturbed.
void FlowController::OnGamePresentAltResult(const ByteBuffer& holder) {
  const auto& result = CheckResult<GamePresentResult>(holder);
  ProductRegistry::Instance().Lookup(result.uid).offeredInstallLanguages = result.display_locales;
  ApplyGameLocale(result);
}

void FlowController::OnConfigAgentResult(const ByteBuffer& holder) {
  const auto& result = CheckResult<ConfigAgentResult>(holder);
  if (result.HasError()) {
    // An unusable folder gets the text about forbidden characters; any other error is explained as
    // the launcher being in the wrong place.
    ReportFatalError(result.Status() == Shared::Codes::kFolderUnusable
                         ? InvalidFolderCharactersText()
                         : tr("The Quillmar Launcher must be in the same folder as a Quillmar "
                              "game."));
    return;
  }
  Game& entry = CurrentProductEntry();
  BaseProductSpecific& product = *entry.productSpecific;
  if (product.UsesGameSettings() && (entry.locale == "zhCN" || entry.locale == "enCN")) {
    // The request carries the opposite of the product's setting: override disabled asks for false.
    // The flow does not wait for the answer, which OnSetAlternateResult only logs.
    RequestSetAlternate(!product.ArchiveOverrideDisabled());
  }
  Post(kAgentConfigReady);
}

// Turns a version check into one of four actions, or none while the check is still going on. A
// failed status is looked at before the done flag, because a check that failed may never report
// itself done.
void FlowController::OnVersionResult(const ByteBuffer& holder) {
  const auto& result = CheckResult<VersionResult>(holder);
  Game& entry = CurrentProductEntry();
  entry.backgroundDownload =
      result.background_download_available && !result.background_download_complete;
  // Both builds are stored before the status is examined, so unfinished and failed answers
  // overwrite them as well.
  entry.currentBuild = result.local_build;
  entry.latestBuild = result.build;
  // A check that cannot end (the Vedev keeps no versions of a product that updates itself,
  // 2426, or the check failed) leaves the installed game as it is: it is ready to play, as
  // without a network, instead of the flow waiting for an answer that never comes.
  if (result.Status() != 0) {
    LogPrintf("[FlowController] Version check ended with error %d; the game is played as it is.\n",
              static_cast<int>(result.Status()));
    Post(kOfflineMode);
    return;
  }
  // No action yet: the flow stays where it is until a later answer is done.
  if (!result.done) return;
  // A needed rebase wins over playability: a playable, fully updated game is still rebased first.
  if (result.needs_rebase) {
    Post(kRebaseNeeded);
  } else if (result.playable && entry.fullyUpdated) {
    // Both conditions are needed. A playable game whose progress was 0.98 in OnGamePresentResult
    // has fullyUpdated false and goes on to kUpdateNeeded.
    Post(kNoUpdateNeeded);
  } else {
    Post(kUpdateNeeded);
  }
}

// Failures are sorted out in two layers, first the answer's status and then the tome's own error;
// only an answer that passes both fills the entry. The folder fields are then settled step by
// step, and installSetupAcquired goes out last, when folder, space and languages are all in place.
void FlowController::OnInstallSetupResult(const ByteBuffer& holder) {
  const auto& result = CheckResult<InstallResult>(holder);
  Game& entry = CurrentProductEntry();
  const QString title = ProductTitleOf(entry);
  if (result.Status() == Shared::Codes::kDownloadEmpty) {
    LogPrintf("[FlowController] Failed to download install data file from [%s].\n",
              entry.installDataText.c_str());
    ReportFatalError(ZozuvEzaroz::InstallFileDownloadFailedText(FromUtf8(entry.installDataText)));
    return;
  }
  if (result.Status() == Shared::Codes::kUnreadableBody) {
    LogPrintf("[FlowController] Vedev was unable to parse/download the install blob.  This could "
              "be a mismatched HASH in the blob file name, or the LDAP could be missing an entry "
              "for this product.\n");
    ReportFatalError(ZozuvEzaroz::CommunicationRetryText(
        LauncherNameText(), FromUtf8(CurrentClientInfo().patchUrl)));
    return;
  }
  const int32_t tomeError = result.tome.error;
  if (tomeError != 0) {
    // Not shown as an error: the install data is requested from the engine and the handler ends
    // without a signal.
    if (tomeError == Shared::Codes::kNoDataSource) {
      m_private->engine->RequestInstallData(entry);
      return;
    }
    // The fallback with the bare number is built first, and the cases below replace it for the
    // codes that have a better text.
    QString text = tr("Unknown Tome Path Error (%1)").arg(tomeError);
    switch (tomeError) {
      case Shared::Codes::kWaitingForDisc:
        text = ZozuvEzaroz::InsertDiscText(title);
        break;
      case Shared::Codes::kFolderUnusable:
        text = tr("The %1 Setup program cannot run while it is in a folder that has special "
                  "characters in its name (such as question marks). Please move it to a "
                  "different folder (or rename the folder) and try again.")
                   .arg(title);
        break;
      case Shared::Codes::kFolderPermission:
        text = ZozuvEzaroz::FolderPermissionText();
        break;
      case Shared::Codes::kInstallDataNotFound:
        text = ZozuvEzaroz::InstallDataNotFoundText(title);
        break;
      default: break;
    }
    // These errors are not reported as fatal, unlike the two status cases above. The player can
    // act on them, by inserting a disc for instance, so the presence check is started again
    // afterwards.
    Q_EMIT errorOccurred(text);
    Q_EMIT installSetupErrorOccurred();
    RecheckGamePresent();
    return;
  }

  // The first source that is not empty wins: the folder already in the entry, the answer's game
  // folder, the legacy option for retail products, and finally the default folder worked out
  // below.
  if (entry.installFolder.empty()) entry.installFolder = result.folder.game_dir;
  if (entry.installFolder.empty() && entry.productSpecific->IsRetail()) {
    const std::string legacy = CommandLine::OptionValue(kLegacyInstallPathOption, std::string());
    if (!legacy.empty() && legacy.find(kTrashFolder) == std::string::npos) {
      entry.installFolder = legacy;
    }
  }
  // Joined without a separator, so the parent has to bring its own: "/Games/" and "Foo" give
  // "/Games/Foo".
  entry.defaultInstallFolder = result.folder.default_dir + result.folder.dirname;
  // Instructions that name no parent folder give the folder's bare name: it lands in the
  // player's games folder, which the field shows and the ticket names (a bare name showed and
  // meant no folder at all).
  if (result.folder.default_dir.empty() && !result.folder.dirname.empty()) {
    // With the home folder "/home/p" and the name "Foo" this gives "/home/p/Games/Foo".
    entry.defaultInstallFolder = QDir(QDir::homePath() + QStringLiteral("/Games"))
                                     .absoluteFilePath(QString::fromStdString(result.folder.dirname))
                                     .toStdString();
    // The bare name may have been taken as the install folder a few steps above. Clearing it lets
    // the next step put the full default path in its place; a folder that differs from the bare
    // name is kept.
    if (entry.installFolder == result.folder.dirname) entry.installFolder.clear();
  }
  if (entry.installFolder.empty()) entry.installFolder = entry.defaultInstallFolder;
  entry.defaultInstallFolderName = result.folder.dirname;
  // A negative size becomes 0. Cast directly to the unsigned type, -1 would turn into
  // 18446744073709551615 required bytes.
  entry.spaceRequired = static_cast<uint64_t>(std::max<int64_t>(result.folder.required_space, 0));
  entry.lockedInstallLanguages = result.languages.language;
  entry.offeredInstallLanguages = result.languages.list;
  // Languages chosen earlier are kept, so repeated setup answers do not reset the choice.
  // Otherwise the answer's defaults are taken, and the locked languages if there are none.
  if (entry.chosenInstallLanguages.empty()) {
    entry.chosenInstallLanguages =
        !result.languages.defaults.empty() ? result.languages.defaults : entry.lockedInstallLanguages;
  }
  LogPrintf("[FlowController] Install setup acquired\n\tInstall Directory[%s]\n\tDefault "
            "Directory[%s]\n\tDefault Game Directory[%s]\n\tRequired Space[%lld]\n",
            entry.installFolder.c_str(), result.folder.default_dir.c_str(),
            entry.defaultInstallFolder.c_str(), static_cast<long long>(entry.spaceRequired));
  Q_EMIT installSetupAcquired();
}

// The chosen languages become those the answer names, not those that were asked for.
void FlowController::OnInstallLanguagesResult(const ByteBuffer& holder) {
  const auto& result = CheckResult<InstallResult>(holder);
  CurrentProductEntry().chosenInstallLanguages = result.languages.language;
}

void FlowController::OnInstallFolderResult(const ByteBuffer& holder) {
  const auto& result = CheckResult<InstallResult>(holder);
  // The answer to a folder is the Vedev's own error or the folder's: every form answer before
  // the licence is accepted carries the licence's error too (701), which is the ticket's to meet,
  // not the folder's.
  const int32_t error = result.Status() != 0 ? result.Status() : result.folder.error;
  if (error == 0) {
    Q_EMIT installModifyOk();
    CurrentProductEntry().installFolder = result.folder.game_dir;
    return;
  }
  // The folder is left as it was in the entry; the refused one travels only in the signal, next to
  // its error.
  Q_EMIT showUI();
  Q_EMIT installModifyHasError(error, FromUtf8(result.message), result.folder.game_dir);
}

// Success is judged by the result address alone: without one the ticket failed, whatever the
// status says.
void FlowController::OnInstallTicketResult(const ByteBuffer& holder) {
  const auto& result = CheckResult<InstallTicketResult>(holder);
  Game& entry = CurrentProductEntry();
  if (result.result_uri.empty()) {
    // Stays 0 when the ticket failed without naming an error, so receivers of the signal must take
    // 0 as "unknown" here and not as success.
    int32_t error = 0;
    if (result.HasError()) {
      error = result.ErrorCode();
    } else {
      LogPrintf("[FlowController] Install failed to start, but the error was unknown.\n");
    }
    Q_EMIT installTicketFailed(error, FromUtf8(result.message), result.folder.game_dir);
    return;
  }
  entry.productSpecific->ClaimSingleInstance(FromUtf8(entry.installFolder));
  // The same ticket serves both kinds of install; only the action differs, so that the machine can
  // follow the right path.
  Post(entry.migrate ? kMigrationInstallStarted : kInstallStarted);
}

void FlowController::OnSelectLocaleResult(const ByteBuffer& holder) {
  const auto& result = CheckResult<SelectLocaleResult>(holder);
  Game& entry = CurrentProductEntry();
  if (result.accepted) {
    LogPrintf("[FlowController] SelectLocale Successful\n");
    Post(kLocaleUpdateRequested);
    // The answer to this request is handled by OnUpdateResult, which speaks up only if the update
    // was refused.
    m_private->engine->StartUpdate(entry);
  } else if (result.Status() == Shared::Codes::kOperationBlocked) {
    LogPrintf("[FlowController] SelectLocale failed.  Attempting to resolve agent conflict at "
              "[%s]. \n",
              result.message.c_str());
    // Once the conflict is gone, OnConflictResolved repeats the locale request with the values
    // kept in the entry.
    m_private->engine->ResolveConflict(entry, result.message, kCodeResolveForLocale);
  } else {
    LogPrintf("[FlowController] SelectLocale failed [%s]. \n", result.message.c_str());
    ReportFatalError(ZozuvEzaroz::DefaultText());
  }
}

// Deals with refusals only. An accepted update posts nothing here, since OnProgressResult carries
// the flow from then on.
void FlowController::OnUpdateResult(const ByteBuffer& holder) {
  const auto& result = CheckResult<UpdateResult>(holder);
  Game& entry = CurrentProductEntry();
  if (result.Status() == Shared::Codes::kOperationBlocked) {
    // The message says what is in the way. Only a repair, in upper or lower case, is cleared and
    // the update requested again; any other blocking task is answered as if the update were
    // complete.
    if (Contains(result.message, "repair")) {
      m_private->engine->ResolveConflict(entry, result.message, kCodeResolveForUpdate);
    } else {
      Post(kUpdateComplete);
    }
  } else if (result.Status() == Shared::Codes::kNoTargetFolder) {
    LogPrintf("[FlowController] Could not update game, as the installed game directory was not "
              "found.\n");
    Q_EMIT errorOccurred(ZozuvEzaroz::InstallNotStartedText(ProductTitleOf(entry)));
    // Nothing can be updated without the folder, so the flow is led out through the cancel action
    // after the message.
    Post(kInstallCancelRequested);
  } else if (result.HasError()) {
    // Refused for another reason: said in words, where the update screen waited for good.
    Q_EMIT showUI();
    ReportFatalError(AgentErrorText(result.Status(), result.message));
  }
}

// Each failure brings the window back before its text or conflict is dealt with. A status that is
// neither a failed launch nor a block is told as a game that is already running.
void FlowController::OnLaunchResult(const ByteBuffer& holder) {
  const auto& result = CheckResult<LaunchResult>(holder);
  if (result.launched) {
    LogPrintf("[FlowController] Game Launched Successfully\n");
    Post(kGameLaunched);
    return;
  }
  Q_EMIT showUI();
  if (result.Status() == Shared::Codes::kLaunchFailed) {
    LogPrintf("[FlowController] Game failed to launch.\n");
    ReportFatalError(ZozuvEzaroz::Text2115());
  } else if (result.Status() == Shared::Codes::kOperationBlocked) {
    LogPrintf("[FlowController] Game failed to launch.  Attempting to resolve agent conflict at "
              "[%s].  \n",
              result.message.c_str());
    // The launch is tried again by OnConflictResolved under this code.
    m_private->engine->ResolveConflict(CurrentProductEntry(), result.message,
                                       kCodeResolveForLaunch);
  } else {
    LogPrintf("[FlowController] Game failed to launch, it is already running.\n");
    ReportFatalError(tr("Game is already running."));
  }
}

// Repeats the request that was blocked, chosen by the code that came back. If it is blocked once
// more, its own handler starts another resolve, so the pair can go round several times.
void FlowController::OnConflictResolved(const ByteBuffer& holder) {
  const auto& result = CheckResult<DeleteResult>(holder);
  Game& entry = CurrentProductEntry();
  BackendInterface& engine = *m_private->engine;
  switch (result.code) {
    case kCodeResolveForCheck: engine.GetGamePresent(entry); break;
    case kCodeResolveForUpdate: RequestStartUpdate(); break;
    case kCodeResolveForLaunch:
      LogPrintf("[FlowController] Conflict resolve finished, attempting to launch game. \n");
      engine.LaunchGame(entry, entry.productSpecific->Run64Bit());
      break;
    case kCodeResolveForRepair: engine.StartRepair(entry); break;
    case kCodeResolveForLocale:
      // Uses the locale, asset locale and region held in the entry, because the answer does not
      // carry the original request's values.
      engine.SelectLocale(entry, entry.selectedLocale, entry.assetLocale, entry.regionText);
      break;
    default: break;
  }
}

void FlowController::OnCancelResult(const ByteBuffer& holder) {
  const auto& result = CheckResult<DeleteResult>(holder);
  // An unfinished cancel waits for a later answer. The cancel of a self-update ends here without
  // an action.
  if (!result.done || result.code == kCodeCancelSelfUpdate) return;
  // "Nothing to cancel" does not say what was meant, so the start mode decides: in installer mode
  // it counts as an install.
  const bool installCancel =
      result.code == kCodeCancelInstallPoll || result.code == kCodeCancelInstall ||
      (result.code == kCodeNothingToCancel && StartMode() == kStartModeInstaller);
  // A game that is already installed is never reported as a cancelled install. Code 13 with
  // installed false gives kCancelInstallComplete; the same code with installed true gives
  // kCancelUpdateComplete.
  Post(installCancel && !CurrentProductEntry().installed ? kCancelInstallComplete
                                                          : kCancelUpdateComplete);
}

// Sorts the answer into refused, started and blocked. Only the started case posts kRepairGame; a
// blocked one first needs the player's consent or a resolved conflict.
void FlowController::OnRepairStarted(const ByteBuffer& holder) {
  const auto& result = CheckResult<UpdateResult>(holder);
  if (result.HasError() && result.Status() != Shared::Codes::kOperationBlocked) {
    // Refused: the repair never runs, and its screen would wait for it.
    Q_EMIT showUI();
    ReportFatalError(AgentErrorText(result.Status(), std::string()));
    return;
  }
  if (result.Status() != Shared::Codes::kOperationBlocked) {
    Post(kRepairGame);
    return;
  }
  // For a product code "abc" this is "/gamesession/abc".
  const std::string session = kGameSessionPrefix + ProductRegistry::Instance().CurrentProductCode();
  // The whole message must match, ignoring case. A session of this very product is put to the
  // player as a question; any other obstacle is resolved without asking, and the repair is then
  // started again by OnConflictResolved.
  if (Quillmar::String::EqualsNoCase(result.message.c_str(), session.c_str())) {
    Q_EMIT repairConfirmRequested(FromUtf8(result.message));
  } else {
    m_private->engine->ResolveConflict(CurrentProductEntry(), result.message,
                                       kCodeResolveForRepair);
  }
}

void FlowController::OnConnectionInfo(const ByteBuffer& holder) {
  const auto& result = CheckResult<ConnectionInfoResult>(holder);
  ConnectionInfo info;
  // Only whether there was an error is passed on; the number itself is dropped.
  info.error = result.HasError();
  info.total = result.total;
  info.completed = result.completed;
  info.downloaded = result.downloaded;
  info.download_rate = result.download_rate;
  info.local_address = result.local_address;
  info.public_address = result.public_address;
  info.p2p_download = result.p2p_download;
  info.p2p_download_rate = result.p2p_download_rate;
  info.direct_download = result.direct_download;
  info.direct_download_rate = result.direct_download_rate;
  info.uploaded = result.uploaded;
  info.upload_rate = result.upload_rate;
  Q_EMIT showConnectionInfo(info);
}

void FlowController::EmitDownloaderPreferences(const ByteBuffer& holder) {
  const auto& result = CheckResult<GetOptionsResult>(holder);
  Q_EMIT downloaderPreferencesAcquired(result.p2penable, result.ignorespeedtest,
                                       result.backfillwhileplaying, result.backfillafterquitting);
}

// Success and failure are only logged, as the flow has gone on without waiting for this answer.
void FlowController::OnSetAlternateResult(const ByteBuffer& holder) {
  const auto& result = CheckResult<SetAlternateResult>(holder);
  if (result.accepted) {
    LogPrintf("[FlowController] SetAlternate Successful\n");
  } else {
    LogPrintf("[FlowController] SetAlternate failed [%s]. \n", result.message.c_str());
  }
}

}  // namespace Corvane
