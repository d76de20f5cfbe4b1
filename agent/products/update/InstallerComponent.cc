// The installer component: the install data downloaded by torrent when the choices name one,
// then the installation from it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "agent/download/DownloadEngine.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/products/Product.h"
#include "agent/products/ProductServices.h"
#include "agent/products/update/Components.h"
#include "agent/products/update/InstallerRun.h"
#include "agent/products/update/SimpleUpdater.h"
#include "agent/products/update/SimpleVersioner.h"
#include "agent/service/base/Log.h"
#include "agent/service/core/AgentState.h"
#include "agent/service/core/Options.h"
#include "agent/service/fetch/HttpDownload.h"
#include "agent/service/settings/Settings.h"
#include "agent/service/util/Util.h"
#include "core/System/File/File.h"
#include "core/System/File/FileHelpers.h"
#include "core/System/Thread/Thread.h"
#include "core/System/File/Paths.h"
#include "shared/Codes/AnswerCodes.h"

namespace Vedev {
namespace {

constexpr int32_t kStageInstall = 3;

// How long the install data may stop arriving before the install gives up on it: no server and
// no peer gave a byte for that long (the maker's server gone, the only peer gone silent).
constexpr const char* kStallSetting = "install_download_stall_seconds";
constexpr int32_t kDefaultStallSeconds = 120;

bool IsFailure(int32_t code) { return code >= 2100 && code <= 2700; }

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "VaroZavuvad" and the uid's FNV-1a hash in hexadecimal digits (a uid need not be a file name).
std::string DownloadFolderPrefix(const std::string& uid) {
  uint32_t hash = 2166136261u;
  for (const char c : uid) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  char prefix[32];
  snprintf(prefix, sizeof prefix, "VaroZavuvad%08X", hash);
  return prefix;
}

// The folders "<prefix>_*" beside the ones MakeTempPath makes: what installs of the product that
// a crash cut short (the Vedev killed) left behind. The newest one (the latest name when two
// were changed in the same second) is answered, to go on from the data it holds; the others are
// removed. Empty when there is none.
std::string TakeLeftoverDownload(const std::string& prefix) {
  char base[1024] = {0};
  if (!Quillmar::File::GetTemporaryItemsFolder(base, sizeof base)) return {};
  char folder[1024] = {0};
  Quillmar::File::PathJoin(folder, sizeof folder, base, "Quillmar");
  Quillmar::File::DirectoryWalker walker;
  bool grew = false;
  if (!Quillmar::File::ListDirectoryInto(&walker, folder, &grew)) return {};
  const std::string start = prefix + "_";
  std::vector<std::pair<int64_t, std::string>> leftovers;
  for (const std::string& path : walker.folders) {
    if (FileNamePart(path).rfind(start, 0) != 0) continue;
    Quillmar::File::FileInfo info;
    const int64_t changed =
        Quillmar::File::GetFileInfoByName(path.c_str(), &info) ? info.modificationTime : 0;
    leftovers.emplace_back(changed, path);
  }
  if (leftovers.empty()) return {};
  std::sort(leftovers.begin(), leftovers.end());
  const std::string kept = leftovers.back().second;
  leftovers.pop_back();
  for (const auto& leftover : leftovers) {
    LogAndPrint(kLogGeneral, "Removing the download of an install cut short: %s\n",
                leftover.second.c_str());
    Quillmar::File::RemoveDirectoryTree(leftover.second.c_str(), false);
  }
  return kept;
}

// A folder removed at once while the freeing of its large files' data waits: each is opened and
// unlinked, and its blocks are given back when the handle closes, on a thread of its own once
// this object goes. Freeing a few hundred MiB of cached data takes a good part of a second
// (the last close of the install's tome, 256 MiB, took 130 ms), which the install's end need not
// wait for: the task ends when the component's thread does. A crash in between leaves nothing,
// since the system frees an unlinked file's data with its last handle.
class RemovedFolder {
 public:
  RemovedFolder() = default;
  RemovedFolder(const RemovedFolder&) = delete;
  RemovedFolder& operator=(const RemovedFolder&) = delete;
  ~RemovedFolder() {
    if (m_held.empty()) return;
    auto* held = new std::vector<Quillmar::File::Handle*>(std::move(m_held));
    // Without a thread the handles close here, as they would have.
    if (Quillmar::Thread::CreateDetached(&CloseHeld, held, "Removed Files") == 0) CloseHeld(held);
  }

  bool Remove(const std::string& folder) {
    Quillmar::File::DirectoryWalker walker;
    walker.folders.push_back(folder);
    std::vector<std::string> files;
    while (!walker.folders.empty()) {
      const std::string next = walker.folders.front();
      walker.folders.pop_front();
      Quillmar::File::ListDirectoryInto(&walker, next.c_str(), nullptr);
      files.insert(files.end(), walker.files.begin(), walker.files.end());
      walker.files.clear();
    }
    for (const std::string& file : files) {
      // Only the few large files are worth a handle (a folder of data may hold thousands).
      Quillmar::File::FileInfo info;
      if (m_held.size() >= kMostHeld || !Quillmar::File::GetFileInfoByName(file.c_str(), &info) ||
          info.size < kHeldFrom) {
        continue;
      }
      Quillmar::File::Handle* handle = nullptr;
      if (Quillmar::File::Open(file.c_str(),
                               Quillmar::File::kModeRead | Quillmar::File::kModeDeleteOnOpen,
                               &handle)) {
        m_held.push_back(handle);
      }
    }
    // Whatever could not be held this way is deleted here as before.
    return Quillmar::File::RemoveDirectoryTree(folder.c_str(), false);
  }

 private:
  static uint32_t CloseHeld(void* held) {
    auto* handles = static_cast<std::vector<Quillmar::File::Handle*>*>(held);
    for (Quillmar::File::Handle* handle : *handles) Quillmar::File::Close(handle);
    delete handles;
    return 0;
  }

  static constexpr int64_t kHeldFrom = int64_t{4} << 20;
  static constexpr size_t kMostHeld = 32;

  std::vector<Quillmar::File::Handle*> m_held;
};

}  // namespace

std::string GetPlaceholderArchivePath(const Product& product) {
  std::string folder = product.GetDataDirPath();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + "placeholderArchive.temp";
}

int64_t Installer::GetTotalBytesWritten() { return GetInstallerEngine()->TotalBytesWritten(); }

Installer::Installer(Scoped<Product> product, InstallChoices choices)
    : InstallingComponent("ZedorUruzuvuva"),
      m_product(std::move(product)),
      m_choices(std::move(choices)) {
  if (!m_choices.installProgressInfo.empty()) {
    m_total = m_choices.installProgressInfo.front();
    m_installWork = m_total.load();
  } else {
    LogAndPrint(kLogErrors, "No progress size meta data found for Installation of '%s'.\n",
                m_product->GetUid().c_str());
  }
}

Installer::~Installer() {
  OnCancel();
  Join();
}

void Installer::OnCancel() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_downloader) m_downloader->Stop();
  }
  InstallingComponent::OnCancel();
}

void Installer::OnInstallProgress(double fraction) {
  const int64_t base = m_base.load();
  const int64_t total = std::max(m_total.load(), base);
  ReportAmount(base + static_cast<int64_t>(static_cast<double>(total - base) * fraction));
}

void Installer::ReportAmount(int64_t amount) {
  // One growing amount: a download count that drops back (a piece checked again) is not shown.
  int64_t last = m_reported.load();
  while (amount > last && !m_reported.compare_exchange_weak(last, amount)) {
  }
  NotifyProgress(std::max(amount, last));
}

int32_t Installer::DownloadData() {
  // The folder's name carries the product: an install of it cut short (the Vedev killed) left its
  // folder behind, and only one install of a product runs at a time, so any folder of that name
  // is such a leftover. The install goes on from the data there instead of fetching it again.
  const std::string prefix = DownloadFolderPrefix(m_product->GetUid());
  std::string folder = TakeLeftoverDownload(prefix);
  const bool resumed = !folder.empty();
  if (resumed) {
    LogAndPrint(kLogGeneral, "Going on with the download of an install cut short: %s\n",
                folder.c_str());
  } else {
    char made[1024] = {0};
    if (!Quillmar::File::MakeTempPath(prefix.c_str(), made, sizeof(made))) return 2122;
    folder = made;
  }
  // The folder exists from here on and is removed at the end of the work.
  m_downloadedFolder = folder;
  const std::string name = FileNamePart(m_choices.tomeTorrent);
  if (!Util::IsValidFileName(name.c_str())) return Shared::Codes::kDownloadFailed;
  const std::string torrentPath = folder + "/" + name;
  uint64_t torrentSize = 0;
  if (!DownloadToFile(m_choices.tomeTorrent.c_str(), torrentPath, &torrentSize, StopFlag(),
                      ReadHttpSettings(nullptr))) {
    return IsCancelled() ? 0 : Shared::Codes::kDownloadFailed;
  }
  if (IsCancelled()) return 0;
  // Nothing is reported before the data's size is known: an amount counted against the
  // announced size alone would fall back once the total grows by the data.
  const int64_t torrentBytes = static_cast<int64_t>(torrentSize);

  Scoped<DownloadEngine> engine = DownloadEngine::Get();
  Scoped<StatusInfo> status(new StatusInfo());
  Scoped<DownloaderObj> downloader;
  if (engine) {
    Scoped<::Downloader::Configuration> configuration = engine->GetConfiguration();
    configuration->ClearChangeLog();
    // What a crash left is hashed again piece by piece before it counts: the storage's record
    // of the bytes written may hold a piece that never passed its check (the crash came between
    // its last write and the check), which is fetched again, never installed. The blocks of the
    // pieces not wholly written are kept, and only the rest of them is fetched.
    configuration->SetForceFullFileCheck(false);
    configuration->SetCheckWrittenPieces(resumed);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (IsCancelled()) return 0;
    m_downloader = Scoped<DownloaderObj>(new DownloaderObj(torrentPath, folder, configuration));
    m_downloader->SetStatus(Scoped<IStatusInfo>(status.Get()));
    downloader = m_downloader;
  }
  if (!downloader || !downloader->IAsyncTask::Start()) {
    LogAndPrint(kLogErrors, "Failed to start Downloader for '%s'\n", m_product->GetUid().c_str());
    return Shared::Codes::kDownloadFailed;
  }
  const uint32_t pollMs = GetSimpleUpdaterTiming().pollMs;
  const auto stallLimit = std::chrono::seconds(
      std::max<int32_t>(1, Settings::Instance().GetInt(kStallSetting, kDefaultStallSeconds)));
  // The install counts the data it downloads by the data's own size, known once the torrent is
  // read, and the installation after it by the announced install size: an announced size smaller
  // than the data (or one left at its default) no longer fills the bar while most of the data is
  // still to come.
  bool sized = false;
  const auto sizeFromData = [&] {
    if (sized || status->GetTotalBytes() <= 0) return;
    sized = true;
    m_total = torrentBytes + status->GetTotalBytes() + m_installWork;
    NotifyInitialized({m_total.load()}, 0.0);
  };
  // Only bytes past the most ever done count as arriving: a seed whose pieces fail their check
  // moves the bytes done up and back down again and again, and must not keep the install
  // waiting for good.
  int64_t mostDone = -1;
  auto lastArrival = std::chrono::steady_clock::now();
  while (downloader->IsRunning() && !downloader->IsFinished()) {
    // A look every poll interval, and one at once when the download ends.
    downloader->WaitForEnd(pollMs);
    const int32_t code = status->GetError();
    if (IsFailure(code)) return code;
    // The install data goes into a temporary folder the user did not choose: no room there is
    // not something to wait out in the background but the end of this install.
    if (code == Shared::Codes::kDiskFull) {
      LogAndPrint(kLogErrors, "The install data of '%s' has no room on the disk of %s.\n",
                  m_product->GetUid().c_str(), folder.c_str());
      return Shared::Codes::kLowDiskSpace;
    }
    const int64_t done = status->GetDoneBytes();
    const auto now = std::chrono::steady_clock::now();
    if (done > mostDone) {
      mostDone = done;
      lastArrival = now;
    } else if (now - lastArrival >= stallLimit) {
      m_errorText = "The install data stopped arriving: no server or peer gave any of it that "
                    "passed its check for " +
                    std::to_string(stallLimit.count()) + " s.";
      LogAndPrint(kLogErrors, "The install data of '%s' stopped arriving: no server or peer gave "
                  "any of it for %lld s.\n",
                  m_product->GetUid().c_str(), static_cast<long long>(stallLimit.count()));
      return Shared::Codes::kDownloadFailed;
    }
    sizeFromData();
    if (m_rateObserver) m_rateObserver(status->GetDownloadRate());
    if (m_amountsObserver) m_amountsObserver(status->GetDoneBytes(), status->GetTotalBytes());
    if (sized) ReportAmount(status->GetDoneBytes() + torrentBytes);
  }
  downloader->Join();
  if (IsCancelled()) return 0;
  // Only install data whose every byte arrived is installed.
  if (status->GetTotalBytes() <= 0 || status->GetDoneBytes() < status->GetTotalBytes()) {
    LogAndPrint(kLogErrors, "The install data of '%s' did not download completely.\n",
                m_product->GetUid().c_str());
    return Shared::Codes::kDownloadFailed;
  }
  sizeFromData();
  if (m_amountsObserver) m_amountsObserver(status->GetTotalBytes(), status->GetTotalBytes());
  m_base = status->GetTotalBytes() + torrentBytes;
  OnInstallProgress(0);
  m_downloadedData = true;
  return 0;
}

int32_t Installer::Install() {
  std::string source = m_downloadedData ? m_downloadedFolder
                       : !m_choices.tomePath.empty() ? m_choices.tomePath
                                                     : m_choices.tomeDir;
  const bool isFile = Quillmar::File::GetFileType(source.c_str()) == Quillmar::File::kKindFile;
  // A message key the install data's texts lack is told in the installer's own words, in the
  // interface's language: the one the Launcher that started this Vedev gave it (--locale=),
  // else the game's chosen language, else the first language installed.
  std::string locale = GetOptions()->locale;
  if (locale.empty()) locale = m_product->Snapshot().selectedLocale;
  if (locale.empty() && !m_choices.languages.empty()) locale = m_choices.languages.front();
  ::Installer::GetLocalizationTable().SetOwnTextsLocale(locale.empty() ? "enUS" : locale);
  const int32_t result = RunInstaller(
      m_choices.product, m_choices.languages,
      {{isFile ? ::Installer::kParamInstallDataFile : ::Installer::kParamInstallerDataFolder, source},
       {::Installer::kParamInstallFolder, m_choices.gameDir},
       {::Installer::kParamPatchUrl, m_choices.patchUrl},
       {::Installer::kParamProductVariant, std::to_string(m_product->GetProductVariant())},
       {::Installer::kParamVersionProductCode, m_choices.product},
       {::Installer::kParamShortcutScope, m_choices.shortcut},
       {::Installer::kParamShortcutName, m_choices.dirname},
       {::Installer::kParamShortcutTarget, m_product->GetShortcutTarget()}},
      [this](double fraction) { OnInstallProgress(fraction); });
  if (result == kInstallerDone) return 0;
  if (result == kInstallerStopped) {
    LogAndPrint(kLogGeneral, "Installation of '%s' Canceled\n", m_product->GetUid().c_str());
    return 0;
  }
  int32_t code = GetInstallerEngine()->LastErrorCode();
  if (code == 0) code = Shared::Codes::kInstallerMessage;
  ReportProductStage(kStageInstall, code);
  LogAndPrint(kLogErrors, "Installation of '%s' Failed\n", m_product->GetUid().c_str());
  // What the installer said, so that the log tells why.
  const std::string message = GetInstallerEngine()->Message(0);
  if (!message.empty()) LogAndPrint(kLogErrors, "Installer - %s\n", message.c_str());
  return code;
}

uint32_t Installer::Work() {
  int32_t code = 0;
  bool failed = false;
  if (!m_choices.tomeTorrent.empty()) code = DownloadData();
  failed = IsFailure(code);
  if (!failed && !IsCancelled()) {
    code = Install();
    // A failed installation is an error whatever its code.
    failed = code != 0;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_downloader) {
      m_downloader->Stop();
      m_downloader->Join();
    }
  }
  // An install that the Vedev's shutdown stops is stored with its task and taken up at the next
  // start (as one a crash cut short), which goes on from the data downloaded so far: the folder
  // stays for it.
  const bool keepForNextStart = IsCancelled() && GetAgentState()->ExitRequested();
  if (keepForNextStart && !m_downloadedFolder.empty()) {
    LogAndPrint(kLogGeneral, "Keeping the download of '%s' for the next start: %s\n",
                m_product->GetUid().c_str(), m_downloadedFolder.c_str());
  }
  RemovedFolder removed;
  if (!m_downloadedFolder.empty() && !keepForNextStart && !removed.Remove(m_downloadedFolder)) {
    LogAndPrint(kLogErrors, "Unable to remove temp installation files of '%s'\n",
                m_product->GetUid().c_str());
  }
  // The report comes before the removed files' blocks are given back (when `removed` goes).
  if (IsCancelled()) return 0;
  if (failed && !m_errorText.empty()) {
    NotifyError(code, m_errorText);
  } else if (failed) {
    NotifyError(code);
  } else {
    NotifyComplete();
  }
  return 0;
}

}  // namespace Vedev
