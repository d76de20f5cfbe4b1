/*
 * Carries one update pass from the version check to the installer run. CheckAndUpdate compares
 * builds, UpdateFromServer chooses between the incremental and the full patch, and ApplyPatch then
 * drives one attempt through DownloadPatch and ApplySimplePatch and removes its files. Request
 * threads follow the pass through atomics read in WriteStatus, while m_mutex covers the downloader
 * handle and the cancel signal. A cancel is not reported as a failed download: DownloadPatch
 * returns true for it, and its caller must look at m_running before using the patch.
 */
#include "agent/products/update/SimpleUpdater.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>

#include "agent/download/DownloadEngine.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/products/ProductServices.h"
#include "agent/products/update/Downloads.h"
#include "agent/products/update/InstallerRun.h"
#include "agent/products/update/SimpleVersioner.h"
#include "agent/service/base/Log.h"
#include "agent/service/fetch/HttpDownload.h"
#include "agent/service/util/Util.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "shared/Codes/AnswerCodes.h"
#include "shared/Components/BundleVersion.h"

namespace Vedev {
namespace {

constexpr int32_t kStageUpdate = 2;

std::mutex g_timingMutex;
SimpleUpdaterTiming g_timing;  // guarded by g_timingMutex

// Codes in this range only mark the download as held up, and polling goes on; the range of
// IsFailure ends the attempt. Both bounds belong to the range, so 800 and 809 count and 810 does
// not.
bool IsFixable(int32_t code) { return code >= 800 && code <= 809; }
bool IsFailure(int32_t code) { return code >= 2100 && code <= 2700; }

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return folder + (last == '/' || last == '\\' ? "" : "/") + name;
}

}  // namespace

SimpleUpdaterTiming GetSimpleUpdaterTiming() {
  std::lock_guard<std::mutex> lock(g_timingMutex);
  return g_timing;
}

void SetSimpleUpdaterTimingForTesting(SimpleUpdaterTiming timing) {
  std::lock_guard<std::mutex> lock(g_timingMutex);
  g_timing = timing;
}

// Without an MD5 in the path, "/t/p.kvx.torrent" gives "/t/p.kvx". With one, the cut at `at + 4`
// keeps the four characters of ".kvx" and drops what follows. ApplyPatch takes an empty result as
// a failed preparation.
std::string MakePatchFileName(const std::string& torrentPath) {
  uint8_t md5[16];
  if (Util::ExtractMd5(torrentPath, md5)) {
    const size_t at = torrentPath.rfind(".kvx");
    return at == std::string::npos ? std::string() : torrentPath.substr(0, at + 4);
  }
  const size_t at = torrentPath.rfind(".torrent");
  return at == std::string::npos ? std::string() : torrentPath.substr(0, at);
}

UpdaterImpl::UpdaterImpl() : m_status(new StatusInfo()) {}

UpdaterImpl::~UpdaterImpl() { DropDownloader(); }

void UpdaterImpl::Cancel() {
  Scoped<DownloaderObj> downloader;
  {
    // DownloadPatch tests m_cancelled and publishes its downloader under this same lock. So either
    // it sees the cancel and creates nothing, or the copy taken here is the downloader to stop.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelSignalled = true;
    m_cancelSignal.notify_all();
    m_running = false;
    downloader = m_downloader;
    m_cancelled = true;
  }
  // Called on the copied handle after the lock is released, so the downloader's own work never
  // runs under m_mutex.
  if (downloader) downloader->Cancel();
}

// The predicate makes a cancel that came before the wait return at once, and keeps a spurious
// wakeup from ending the wait early.
bool UpdaterImpl::WaitForCancel(uint32_t ms) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_cancelSignal.wait_for(lock, std::chrono::milliseconds(ms),
                                 [this] { return m_cancelSignalled; });
}

// Takes the handle out under the lock but joins without it, because Join may last and Cancel needs
// the mutex meanwhile. A second call finds no handle and does nothing, so the destructor can
// repeat what ApplyPatch already did.
void UpdaterImpl::DropDownloader() {
  Scoped<DownloaderObj> downloader;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    downloader = std::move(m_downloader);
    m_downloader = Scoped<DownloaderObj>();
  }
  if (downloader) {
    downloader->Cancel();
    downloader->Join();
  }
}

bool UpdaterImpl::IsDiskLow() { return Util::IsDiskSpaceLow(); }

void UpdaterImpl::Run() { RunOnce(); }

void UpdaterImpl::RunOnce() {
  m_running = !m_cancelled.load();
  if (m_running) CheckAndUpdate();
  m_running = false;
}

bool UpdaterImpl::ReadLocalVersion() {
  // A valid version is kept and the bundle is not read again; code that must notice a changed
  // bundle has to reset m_localVersion first. A failed read is not remembered, so the next call
  // tries again.
  if (m_localVersion.IsValid()) return true;
  Version::Quad read;
  if (Version::ReadBundleVersion(GetVersionPath(), read) && read.IsValid()) m_localVersion = read;
  return m_localVersion.IsValid();
}

// Part(3) is the build that is compared. With a newest build of 500, a local 500 is up to date and
// 499 is not. An unreadable local version answers false, which sends the pass on to an update.
bool UpdaterImpl::IsUpToDate() {
  SimpleRemoteVersioner* versioner = GetVersioner();
  return ReadLocalVersion() && versioner != nullptr &&
         versioner->ReachesFirstBuild(m_localVersion.Part(3));
}

bool UpdaterImpl::IsCritical() {
  // A target whose version cannot be read counts as critical, whatever the service answered.
  if (!ReadLocalVersion()) return true;
  SimpleRemoteVersioner* versioner = GetVersioner();
  return versioner != nullptr && versioner->IsBelowCriticalBuild(m_localVersion.Part(3));
}

void UpdaterImpl::CheckAndUpdate() {
  const bool fetched = FetchRemoteVersion();
  m_critical = IsCritical();
  if (fetched && (IsUpToDate() || UpdateFromServer())) {
    // The state comes last, so that a client that reads it complete also reads the product
    // playable in the same answer.
    MarkPlayable();
    m_running = false;
    m_state = kUpdateComplete;
    return;
  }
  // A cancelled attempt that recorded no error keeps kUpdateCancelled instead of turning into a
  // failure.
  if (m_error.load() != 0) m_state = kUpdateFailed;
}

bool UpdaterImpl::UpdateFromServer() {
  SimpleRemoteVersioner* versioner = GetVersioner();
  if (versioner == nullptr) return false;
  // The incremental patch fits exactly one build: offered from 480, it is tried for a local 480,
  // while 479 or 481 goes straight to the full patch.
  if (!versioner->GetPatchPath().empty() && ReadLocalVersion() &&
      versioner->GetPatchFromBuild() == m_localVersion.Part(3) && ApplyPatch(true)) {
    return true;
  }
  // Also reached when the incremental attempt was cancelled; ApplyPatch then finds m_running false
  // and returns before downloading anything.
  return ApplyPatch(false);
}

void UpdaterImpl::SetErrorWithStage(int32_t code) {
  m_error = code;
  ReportProductStage(kStageUpdate, code);
}

bool UpdaterImpl::ApplyPatch(bool incremental) {
  // Clears what a failed incremental attempt left, so that the error reported at the end belongs
  // to the last attempt.
  m_error = 0;
  if (!m_running.load()) {
    m_state = kUpdateCancelled;
    LogAndPrint(kLogGeneral, "Canceling simple update patch.\n");
    return false;
  }
  // This also takes back a kUpdateFailed from the attempt before. The polling loop in
  // DownloadPatch stops at any state from kUpdateFailed up, so without this reset the full patch
  // would be given up at its first look.
  m_state = kUpdateDownloading;
  SimpleRemoteVersioner* versioner = GetVersioner();
  char folder[1024] = {0};
  std::string torrentUrl;
  std::string torrentPath;
  std::string patchPath;
  bool prepared = versioner != nullptr &&
                  Quillmar::File::MakeTempPath("ZededUduvev", folder, sizeof(folder));
  if (prepared) {
    torrentUrl = incremental ? versioner->GetPatchPath() : versioner->GetFullPath();
    const std::string name =
        incremental ? versioner->GetPatchFileName() : versioner->GetFullFileName();
    // The name comes from the service's answer, so it must pass as a plain file name before
    // anything is written under the joined path.
    prepared = !torrentUrl.empty() && !name.empty() && Util::IsValidFileName(name.c_str());
    torrentPath = JoinPath(folder, name);
    patchPath = MakePatchFileName(torrentPath);
    // A torrent name that already ends in ".kvx" and carries an MD5 would be cut to itself, and
    // the patch data would then share a path with its own torrent file.
    prepared = prepared && !patchPath.empty() && patchPath != torrentPath;
  }
  if (!prepared) {
    SetErrorWithStage(IsDiskLow() ? Shared::Codes::kLowDiskSpace : Shared::Codes::kFileWriteFailed);
    LogAndPrint(kLogErrors, "SimpleUpdater - Failed to write. Error code %d\n", m_error.load());
    return false;
  }
  LogAndPrint(kLogGeneral, "%s patch:\n", incremental ? "Incremental" : "Full download");
  LogAndPrint(kLogGeneral, "\t-source url: %s\n", torrentUrl.c_str());
  LogAndPrint(kLogGeneral, "\t-dest: %s\n", patchPath.c_str());

  bool ok = DownloadPatch(torrentUrl, torrentPath, folder, patchPath);
  if (!ok) {
    SetErrorWithStage(IsDiskLow() ? Shared::Codes::kLowDiskSpace : Shared::Codes::kDownloadFailed);
    LogAndPrint(kLogErrors, "SimpleUpdater - Failed to download (%s). Error code %d\n",
                torrentUrl.c_str(), m_error.load());
  } else if (!m_running.load()) {
    // DownloadPatch returned true because of the cancel, so the patch may be partial and must not
    // reach the installer.
    m_state = kUpdateCancelled;
    ok = false;
  } else {
    ok = ApplySimplePatch(patchPath, incremental);
  }
  // The attempt's files go, with what a cut download left in its own folder; the downloader is
  // done with them first.
  DropDownloader();
  Quillmar::File::Delete(torrentPath.c_str());
  Quillmar::File::Delete(patchPath.c_str());
  Quillmar::File::RemoveDirectoryTree(folder, false);
  return ok;
}

bool UpdaterImpl::DownloadPatch(const std::string& torrentUrl, const std::string& torrentPath,
                                const std::string& folder, const std::string& patchPath) {
  uint8_t md5[16] = {0};
  const bool vouched = Util::ExtractMd5(torrentUrl, md5) &&
                      std::any_of(std::begin(md5), std::end(md5), [](uint8_t b) { return b != 0; });
  if (!vouched && RequiresPatchDigest()) {
    LogAndPrint(kLogErrors, "SimpleUpdater - The patch %s names no MD5 and is refused.\n",
                torrentUrl.c_str());
    return false;
  }
  SimpleRemoteVersioner* versioner = GetVersioner();
  const MirrorSource source =
      MakeMirrorSource(torrentUrl, versioner != nullptr ? versioner->GetCdnText() : "");
  bool fetched = false;
  // The exception becomes a plain false here, so that ApplyPatch still reaches its cleanup and
  // sets the error code.
  try {
    fetched = SyncToFile(torrentPath, md5, source.list.Get(), source.path.c_str(), &m_cancelled,
                         ReadHttpSettings(nullptr));
  } catch (const DownloadException&) {
    fetched = false;
  }
  if (!fetched) return false;
  if (!m_running.load()) return true;

  Scoped<DownloadEngine> engine = DownloadEngine::Get();
  if (!engine) return false;
  Scoped<::Downloader::Configuration> configuration = engine->GetConfiguration();
  configuration->ClearChangeLog();
  Scoped<DownloaderObj> downloader;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_cancelled.load()) return true;
    m_downloader = Scoped<DownloaderObj>(new DownloaderObj(torrentPath, folder, configuration));
    m_downloader->SetStatus(Scoped<IStatusInfo>(m_status.Get()));
    // The local handle keeps the downloader alive through the polling, which runs without the
    // lock.
    downloader = m_downloader;
  }
  if (!downloader->IAsyncTask::Start()) return false;
  const uint32_t pollMs = GetSimpleUpdaterTiming().pollMs;
  while (downloader->IsRunning() && !downloader->IsFinished()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    const int32_t code = m_status->GetError();
    m_error = code;
    // The comparisons let the state only rise during a download: 805 lifts 1001 to 1100 and
    // polling continues, 2101 lifts it to 1200 and ends the attempt. A held-up download therefore
    // stays at 1100 even after the code clears.
    if (IsFixable(code) && m_state.load() < kUpdateHeldUp) m_state = kUpdateHeldUp;
    if (IsFailure(code) && m_state.load() < kUpdateFailed) m_state = kUpdateFailed;
    if (m_state.load() >= kUpdateFailed) {
      // Only asks the downloader to stop; DropDownloader in ApplyPatch joins it before the files
      // are deleted.
      downloader->Cancel();
      return false;
    }
  }
  downloader->Join();
  if (!m_running.load()) return true;
  // The installer only runs on a patch whose every byte arrived and passed its check.
  const int64_t total = m_status->GetTotalBytes();
  Quillmar::File::FileInfo info;
  // A total of 0 means that nothing was counted and is refused, as are 999 of 1000 bytes or an
  // empty file on disk.
  const bool whole = total > 0 && m_status->GetDoneBytes() >= total &&
                     Quillmar::File::GetFileInfoByName(patchPath.c_str(), &info) && info.size > 0;
  if (!whole) {
    LogAndPrint(kLogErrors, "SimpleUpdater - The patch download ended before it was complete.\n");
  }
  return whole;
}

bool UpdaterImpl::ApplySimplePatch(const std::string& patchPath, bool incremental) {
  m_state = kUpdateApplying;
  PrepareInstallerRun(nullptr, nullptr);
  Installer::SetInstallerParameter(GetTargetFolder(), Installer::kParamInstalledProductFolder);
  Installer::SetInstallerParameter(patchPath, Installer::kParamInstallDataFile);
  Installer::SetInstallerParameter(GetUninstallPath(), Installer::kParamUninstallPath);
  const int32_t result = RunInstallerEngine("simple_patch", {}, "");
  // Only these two results are failures; every other one counts as an applied patch. After a
  // failed incremental run, UpdateFromServer goes on to the full patch.
  if (result != kInstallerFailed && result != kInstallerStopped) {
    m_updateApplied = true;
    MarkPatched();
    return true;
  }
  SetErrorWithStage(IsDiskLow() ? Shared::Codes::kLowDiskSpace : Shared::Codes::kInstallerMessage);
  LogAndPrint(kLogErrors, "SimpleUpdater - Applying %s patch failed. Error code %d\n",
              incremental ? "incremental" : "full download", m_error.load());
  const std::string message = GetInstallerEngine()->Message(0);
  if (!message.empty()) LogAndPrint(kLogErrors, "SimpleUpdater - %s\n", message.c_str());
  return false;
}

void UpdaterImpl::WriteStatus(json::Object& result) {
  // Read once, so that the reported state and the completion flags below come from the same value
  // even if the pass moves on meanwhile.
  const int32_t state = m_state.load();
  result["state"] = state;
  const double progress = m_status->GetProgress();
  if (progress > 0) result["progress"] = progress;
  if (m_error.load() != 0) result["error"] = m_error.load();
  if (m_critical.load()) result["critical_update"] = true;
  if (m_updateApplied.load()) result["update_applied"] = true;
  if (state == kUpdateComplete && !m_running.load()) {
    result["playable"] = true;
    result["patch_application_complete"] = true;
    result["download_complete"] = true;
  }
}

// The base is initialised before m_impl, so `impl` still holds the object when IsSerialized is
// asked. It must not be null.
SimpleUpdater::SimpleUpdater(std::unique_ptr<UpdaterImpl> impl, const std::string& name)
    : IAsyncHandler(name, impl->IsSerialized()), m_impl(std::move(impl)) {}

SimpleUpdater::~SimpleUpdater() {
  // Work uses m_impl on the task's thread, so that thread has to end here, before the member is
  // destroyed.
  m_impl->Cancel();
  Join();
}

uint32_t SimpleUpdater::Work() {
  m_impl->Run();
  return 0;
}

void SimpleUpdater::OnCancel() { m_impl->Cancel(); }

int32_t SimpleUpdater::GetStatus(json::Object& result) {
  m_impl->WriteStatus(result);
  // The answer is 200 even for a failed update; the failure shows in the "state" and "error"
  // fields.
  return 200;
}

}  // namespace Vedev
