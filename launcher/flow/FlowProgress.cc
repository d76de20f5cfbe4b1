// The progress handlers of the result dispatch: install and update tasks, the Vedev's and the
// Launcher's own updates, repairs and background downloads. Runs on "MessageQueueThread".
#include <cmath>
#include <cstdarg>
#include <limits>

#include "core/System/Log/Log.h"
#include "launcher/agent/AgentClient.h"
#include "launcher/flow/AgentErrorTexts.h"
#include "launcher/flow/FlowControllerPrivate.h"
#include "launcher/flow/StartupState.h"
#include "launcher/product/LauncherLog.h"
#include "launcher/product/ProductRegistry.h"

namespace Corvane {
namespace {

using namespace Flow::Action;

// Both values must equal the ones of the same name in FlowDispatch.cc. Here they only choose the
// label of a log line.
constexpr int32_t kCodeInstallProgress = 10;
constexpr int32_t kCodeCorvaneUpdateProgress = 35;

// Task states (inclusive ranges) and the Vedev's error codes.
constexpr int32_t kStateApplying = 1003;
// Progress texts for tools and the launcher are shown only below this state.
constexpr int32_t kStateComplete = 1004;
bool IsRunning(int32_t state) { return state >= 1001 && state <= 1099; }
bool IsFixable(int32_t state) { return state >= 1100 && state <= 1199; }
bool IsFailed(int32_t state) { return state >= 1200 && state <= 1299; }
// Both ends count: 2100 and 2700 are errors, 2099 and 2701 are not.
bool IsAgentError(int32_t error) { return error >= 2100 && error <= 2700; }

// A Vedev error text longer than this is not shown; the default text is.
constexpr int kLongestErrorText = 500;

// A number of the Vedev's answer as a 64-bit count: truncated toward zero, a value beyond the
// range held at its end, one that is not a number taken as 0.
int64_t Truncate(double value) {
  // Has to come first: every comparison with NaN is false, so it would slip past both limits into
  // the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  // As a double this literal rounds up to 2 to the power of 63, one more than the largest count.
  // The test must therefore include equality, or that value would reach the cast.
  if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments from the second one on against the format.
void LogClient(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogClient(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Quillmar::Log::VPrintf(kAgentClientLogChannel, AgentClient::GetLogPath(), format, args);
  va_end(args);
}

}  // namespace

// Turns the answer's parallel lists into stages. Where the two download lists differ in length the
// shorter one ends the loop, and missing update figures count as 0.
UpdateProgressData FlowController::OnUpdateProgress(const UpdateProgressResult& result) const {
  UpdateProgressData data;
  data.SetProgress(result.progress);
  data.SetRate(result.download_rate);
  // A plain install's data download comes without thresholds: all of it is needed to play, so
  // the stages after the first begin only at the end of the bar.
  const bool unstaged = result.thresholds.empty();
  if (!result.download_current.empty() && !result.download_total.empty()) {
    for (size_t i = 0; i < result.download_current.size(); ++i) {
      if (i >= result.download_total.size()) break;
      // Stage i needs threshold i - 1. With thresholds {0.4} and three downloads, stage 0 starts
      // at 0.0, stage 1 at 0.4, and the third is left out.
      if (!unstaged && i > 0 && i - 1 >= result.thresholds.size()) break;
      const double threshold = i == 0 ? 0.0 : unstaged ? 1.0 : result.thresholds[i - 1];
      data.SetStage(static_cast<int32_t>(i), Truncate(result.download_total[i]),
                    Truncate(result.download_current[i]),
                    i < result.update_total.size() ? Truncate(result.update_total[i]) : 0,
                    i < result.update_current.size() ? Truncate(result.update_current[i]) : 0,
                    threshold);
    }
  } else {
    // Without byte counts one stage is made up from the fraction alone: progress 0.25 fills a
    // quarter of the placeholder total.
    data.SetStage(0, UpdateProgressData::kPlaceholderTotal,
                  Truncate(result.progress * UpdateProgressData::kPlaceholderTotal), 0, 0, 1.0);
  }
  return data;
}

// For tasks that report only a fraction, such as tools, the launcher itself and repairs. The flag
// set at the end lets receivers tell these made-up totals from real byte counts.
UpdateProgressData FlowController::PlainProgress(double progress) const {
  UpdateProgressData data;
  data.SetStage(0, UpdateProgressData::kPlaceholderTotal,
                Truncate(progress * UpdateProgressData::kPlaceholderTotal), 0, 0, 1.0);
  data.SetProgress(progress);
  data.SetPlainProgress(true);
  return data;
}

// Called with every usable progress answer, so an earlier notice is withdrawn as soon as the state
// leaves 1100 to 1199.
void FlowController::EmitImpeded(const UpdateProgressResult& result) {
  if (IsFixable(result.state)) {
    Q_EMIT updateImpeded(result.Status(), QString::fromUtf8(result.message.c_str()));
  } else {
    Q_EMIT updateNotImpeded();
  }
}

// Handles each poll of an install or update. Vanished tasks end the handler early; otherwise even
// a failed answer goes on to the progress signals after its error was reported.
void FlowController::OnProgressResult(const ByteBuffer& holder) {
  FlowControllerPrivate& flow = *m_private;
  const auto& result = CheckResult<UpdateProgressResult>(holder);
  Game& entry = CurrentProductEntry();
  entry.backgroundDownload =
      result.background_download_available && !result.background_download_complete;
  // The update task no longer exists, so it is started again and this answer's figures are not
  // used.
  if (result.update_gone) {
    flow.engine->StartUpdate(entry);
    return;
  }
  if (result.install_gone) {
    const QString product = entry.productSpecific ? entry.productSpecific->ProductTitle() : QString();
    Q_EMIT showUI();
    ReportFatalError(tr("The installation of %1 was interrupted: the Sorvendale Update Vedev "
                        "stopped and did not take it up again.  Please start %2 again to install "
                        "%1.")
                         .arg(product, LauncherNameText()));
    return;
  }
  // Kept from before the state is applied, so that installCompleted below goes out only on the
  // change from not installed to installed.
  const bool wasInstalled = entry.installed;
  // Only running states change the flag: 1002 clears it, 1003 sets it, and a failure such as 1250
  // leaves it alone.
  if (IsRunning(result.state)) {
    entry.installed = result.state == kStateApplying || result.state == kStateComplete;
  }
  const bool failed = IsFailed(result.state);
  if (result.system_requirements.empty()) {
    if (IsAgentError(result.Status()) || failed) {
      Q_EMIT showUI();
      QString text = AgentErrorText(result.Status(), result.message);
      if (text.size() > kLongestErrorText) text = ZozuvEzaroz::DefaultText();
      ReportFatalError(text);
    }
  } else {
    // Unmet requirements replace the general error text. The second argument is true while the
    // task has not failed; once it has, the install is cancelled.
    Q_EMIT minSpecError(result.system_requirements, !failed);
    if (failed) Post(kInstallCancelRequested);
  }
  EmitImpeded(result);

  const UpdateProgressData data = OnUpdateProgress(result);
  const char* kind = result.code == kCodeInstallProgress         ? "InstallProgress"
                     : result.code == kCodeCorvaneUpdateProgress ? "CorvaneUpdateProgress"
                                                                 : "Other";
  LogClient("Command::%s HasData[%d]\n", kind, data.HasData() ? 1 : 0);
  if (!wasInstalled && entry.installed) Q_EMIT installCompleted();
  // The exchange posts this for the first answer with thresholds only, although later polls carry
  // them too.
  if (!result.thresholds.empty() && !flow.rebaseDonePosted.exchange(true)) Post(kRebaseDone);
  // Switches to the update screen once, at the first applying state; later polls find the flag
  // set.
  if (result.state == kStateApplying && !flow.updatingGamePosted.exchange(true)) {
    flow.engine->GetGamePresentAlt(entry);
    Q_EMIT showUI();
    Q_EMIT switchToUpdateUI();
    Post(kUpdatingGame);
  }
  LogClient("gameUpdateProgressed Complete[%.4f] Remaining Bytes[%lld] Total Bytes[%lld] "
            "StageCount[%d] CurrentTotalBytes[%lld]\n",
            data.Progress(), static_cast<long long>(data.TotalRemaining()),
            static_cast<long long>(data.SumOfTotals()), static_cast<int>(data.StageCount()),
            static_cast<long long>(data.SumOfRequired()));
  Q_EMIT gameUpdateProgressed(data);
  LogClient("gameIsPlayable [%d]\n", result.playable ? 1 : 0);
  Q_EMIT gameIsPlayable(result.playable);
  LogClient("IsComplete [%d]\n", result.done ? 1 : 0);
  if (result.done) {
    LogClient("emitting update complete\n");
    Post(kUpdateComplete);
  }
}

void FlowController::OnAgentInfo(const ByteBuffer& holder) {
  const auto& result = CheckResult<UpdateProgressResult>(holder);
  EmitImpeded(result);
  // Looked at first, so a finished tool update counts as ready even if the answer also carries an
  // error.
  if (result.done) {
    Post(kAgentReady);
    return;
  }
  if (IsAgentError(result.Status())) {
    Q_EMIT showUI();
    ReportFatalError(tr("Failed to update tools."));
    return;
  }
  // Nothing is shown before the first progress, so a check that finds nothing to do does not bring
  // up the window.
  if (result.state < kStateComplete && result.progress != 0.0) {
    Q_EMIT showUI();
    Q_EMIT toolsPatchText(PlainProgress(result.progress), tr("Tools"));
  }
}

void FlowController::OnCorvaneUpdateProgress(const ByteBuffer& holder) {
  const auto& result = CheckResult<CorvaneUpdateProgressResult>(holder);
  EmitImpeded(result);
  if (!result.done) {
    if (IsAgentError(result.Status())) {
      Q_EMIT showUI();
      LogPrintf("Launcher update error occurred: %s...\n",
                AgentErrorText(result.Status(), std::string()).toUtf8().constData());
      // A failed launcher update is only logged, and the start goes on with the version that is
      // there.
      Q_EMIT corvaneIsReady();
    } else if (result.state < kStateComplete && result.progress != 0.0) {
      Q_EMIT showUI();
      Q_EMIT toolsPatchText(PlainProgress(result.progress), LauncherNameText());
    }
    return;
  }
  if (result.update_applied) {
    LogPrintf("Launcher update complete.\n");
    if (result.critical_update) {
      LogPrintf("Critical update - Restarting.\n");
      // Set before the exit is posted, and the return keeps corvaneIsReady from being sent for a
      // launcher that is about to restart.
      StartupFlag(true);
      Post(kExitRequested);
      return;
    }
  }
  Q_EMIT corvaneIsReady();
}

void FlowController::OnRepairProgress(const ByteBuffer& holder) {
  const auto& result = CheckResult<UpdateProgressResult>(holder);
  Q_EMIT showUI();
  // A repair that failed ends on its reason, once: its progress would stand still for good, and
  // a skip would then call the damaged game up to date.
  if (IsAgentError(result.Status()) || IsFailed(result.state)) {
    // Only the first failed answer gets a message; the polls that follow end here silently.
    if (m_private->repairFailureShown.exchange(true)) return;
    QString text = AgentErrorText(result.Status(), result.message);
    if (text.size() > kLongestErrorText) text = ZozuvEzaroz::DefaultText();
    LogPrintf("[FlowController] Repair failed (%d).\n", static_cast<int>(result.Status()));
    ReportFatalError(text);
    return;
  }
  Q_EMIT repairProgressed(PlainProgress(result.progress));
  if (result.done) {
    PostRepairComplete();
    Q_EMIT repairCompleted();
  }
  EmitImpeded(result);
}

void FlowController::OnBackfillProgress(const ByteBuffer& holder) {
  const auto& result = CheckResult<BackfillProgressResult>(holder);
  if (!result.background_download_complete) return;
  // Cleared before the action is posted, so code reacting to it no longer sees a pending download.
  CurrentProductEntry().backgroundDownload = false;
  Post(kBgdlComplete);
}

}  // namespace Corvane
