/*
 * Runs the installer engine for update components and turns its outcome into listener
 * notifications, status stages and log lines. The shared base guards a run with a mutex and a stop
 * flag, so that a cancel reaches the engine only during the component's own run. The updater looks
 * for an archive, announces its size, waits to be woken, applies it and then compares the build on
 * disk with its target. The rebase downloads its archive first, applies it the same way and clears
 * the product's download flags. Both work on their own thread, which their destructors stop and
 * join.
 */
#include "agent/products/update/Components.h"

#include <chrono>

#include "agent/installer/state/InstallerParameters.h"
#include "agent/products/Product.h"
#include "agent/products/ProductServices.h"
#include "agent/products/update/InstallerRun.h"
#include "agent/products/update/Platform.h"
#include "agent/products/update/SimpleVersioner.h"
#include "agent/service/base/Log.h"
#include "agent/service/fetch/HttpDownload.h"
#include "agent/service/util/Util.h"
#include "core/System/File/File.h"
#include "shared/Codes/AnswerCodes.h"
#include "shared/Components/BundleVersion.h"

namespace Vedev {
namespace {

constexpr int32_t kStageUpdater = 4;

// The build of the product's program, read anew; -1 without a version.
int32_t BinaryBuild(Product& product) {
  Version::Quad version;
  if (!Version::ReadBundleVersion(product.GetBinaryVersionPath(), version) || !version.IsValid()) {
    return -1;
  }
  return version.Part(3);
}

}  // namespace

void InstallingComponent::OnCancel() {
  // The flag must be set before the mutex is taken. RunInstaller reads it under that mutex, so
  // either it sees the flag and does not start, or m_running is already true and StopOwnRun stops
  // the engine.
  m_stop = true;
  StopOwnRun();
}

void InstallingComponent::StopOwnRun() {
  std::lock_guard<std::mutex> lock(m_runMutex);
  if (m_running) StopInstallerEngine();
}

void InstallingComponent::NotifyInitialized(const std::vector<int64_t>& sizes, double speed) {
  const int32_t source = GetSource();
  Notify([&](UpdateListener* listener) { listener->OnInitialized(source, sizes, speed); });
}

void InstallingComponent::NotifyProgress(int64_t amount) {
  const int32_t source = GetSource();
  Notify([&](UpdateListener* listener) { listener->OnProgress(source, 0, amount); });
}

void InstallingComponent::NotifyImpediment(int32_t code) {
  const int32_t source = GetSource();
  Notify([&](UpdateListener* listener) { listener->OnImpediment(source, code); });
}

void InstallingComponent::NotifyError(int32_t code) {
  const int32_t source = GetSource();
  Notify([&](UpdateListener* listener) { listener->OnError(source, code); });
}

void InstallingComponent::NotifyError(int32_t code, const std::string& text) {
  const int32_t source = GetSource();
  Notify([&](UpdateListener* listener) { listener->OnErrorText(source, code, text); });
}

void InstallingComponent::NotifyComplete() {
  const int32_t source = GetSource();
  Notify([&](UpdateListener* listener) { listener->OnComplete(source); });
}

// Blocks until the engine ends and passes on its result. A component cancelled beforehand gets
// kInstallerStopped without touching the engine.
int32_t InstallingComponent::RunInstaller(const std::string& productType,
                                          const std::vector<std::string>& extras,
                                          const std::vector<std::pair<int, std::string>>& slots,
                                          std::function<void(double)> progress) {
  {
    std::lock_guard<std::mutex> lock(m_runMutex);
    if (m_stop.load()) return kInstallerStopped;
    m_running = true;
  }
  PrepareInstallerRun(std::move(progress), [this](int32_t code) { NotifyImpediment(code); });
  for (const auto& [slot, value] : slots) ::Installer::SetInstallerParameter(value, slot);
  // A cancel that came while the run was being prepared stops it at once.
  if (m_stop.load()) StopInstallerEngine();
  const int32_t result = RunInstallerEngine(productType, extras, "");
  // Cleared under the mutex, so a cancel that arrives after the run finds m_running false and
  // leaves the engine to whoever uses it next.
  std::lock_guard<std::mutex> lock(m_runMutex);
  m_running = false;
  return result;
}

bool InstallingComponent::ApplyArchive(const std::string& productType,
                                       const std::vector<std::pair<int, std::string>>& slots,
                                       const std::atomic<int64_t>& total,
                                       const char* failedLine) {
  // `total` is captured by reference and read at each progress call, so it must outlive the run;
  // the callers pass a member of their own. With a total of 2000000, a fraction of 0.25 is
  // notified as 500000.
  const int32_t result = RunInstaller(productType, {}, slots, [this, &total](double fraction) {
    NotifyProgress(static_cast<int64_t>(static_cast<double>(total.load()) * fraction));
  });
  if (result == kInstallerDone) return true;
  if (result == kInstallerFailed) {
    NotifyError(Shared::Codes::kInstallerMessage);
    ReportProductStage(kStageUpdater, Shared::Codes::kInstallerMessage);
    LogAndPrint(kLogErrors, "%s", failedLine);
  }
  return false;
}

// ---- Updater ----

Updater::Updater(Scoped<Product> product)
    : InstallingComponent("ZirazUderuro"),
      m_product(std::move(product)),
      m_targetBuild(m_product->Snapshot().currentVersion) {}

Updater::~Updater() {
  // Sets the stop flag without waking the waiter, which notices it at its next look, at most about
  // 100 ms later. The join must happen here, while the product and the wake members used by the
  // thread still exist.
  InstallingComponent::OnCancel();
  Join();
}

void Updater::OnCancel() {
  InstallingComponent::OnCancel();
  // Comes after the stop flag is set, so the woken thread finds it and gives up instead of
  // applying the archive.
  Wake();
}

void Updater::Wake() {
  std::lock_guard<std::mutex> lock(m_wakeMutex);
  // The flag stays set, so a Wake that comes before the thread begins to wait is not lost.
  m_woken = true;
  m_wakeChanged.notify_all();
}

bool Updater::WaitForWake() {
  std::unique_lock<std::mutex> lock(m_wakeMutex);
  while (!m_woken) {
    if (IsStopping()) return false;
    // The wait is timed because the stop flag can be set without a notification, as the destructor
    // does.
    m_wakeChanged.wait_for(lock, std::chrono::milliseconds(100));
  }
  return !IsStopping();
}

// True means that Work should go on to check the build, also when there was no archive to apply.
// False means that the run failed and was reported, or was stopped.
bool Updater::Apply() {
  const int32_t build = BinaryBuild(*m_product);
  const ProductFields fields = m_product->Snapshot();
  // A program without a readable version counts as build 0 in the search.
  UpdateArchiveFinder finder(fields.installDir + "/Updates/", build < 0 ? 0 : build);
  const std::string archive = finder.FindBest();
  if (archive.empty()) {
    NotifyInitialized({0}, 0);
    return true;
  }
  Quillmar::File::FileInfo info;
  // If the size cannot be read the total is 0, and progress is then notified as 0 throughout.
  m_total = Quillmar::File::GetFileInfoByName(archive.c_str(), &info) ? info.size : 0;
  NotifyInitialized({m_total.load()}, 10000000);
  // The size is announced before this wait, so the starter can learn it before letting the
  // installation begin.
  if (!WaitForWake()) return false;
  const std::string locale =
      fields.installedLocales.empty() ? std::string() : fields.installedLocales.front();
  return ApplyArchive(fields.updaterProduct,
                      {{::Installer::kParamInstalledProductFolder, fields.installDir},
                       {::Installer::kParamUninstallPath, fields.uninstallPath},
                       {::Installer::kParamInstallDataFile, archive},
                       {::Installer::kParamPatchLocale, locale}},
                      m_total, "Updater - Failed to write.\n");
}

uint32_t Updater::Work() {
  if (!Apply()) return 0;
  // Read again from disk after the run. With a target of 150, build 160 completes but is also
  // reported as a stage, 150 simply completes, and 100 or an unreadable version (-1) is an error.
  const int32_t build = BinaryBuild(*m_product);
  if (build > m_targetBuild) {
    ReportProductStage(kStageUpdater, Shared::Codes::kAboveTarget);
    NotifyComplete();
  } else if (build == m_targetBuild) {
    NotifyComplete();
  } else {
    NotifyError(Shared::Codes::kFileError);
    ReportProductStage(kStageUpdater, Shared::Codes::kFileError);
    LogAndPrint(kLogErrors, "Updater - Unable to reach final version. current %d, target %d\n",
                build, m_targetBuild);
  }
  return 0;
}

// ---- Rebase ----

Rebase::Rebase(Scoped<Product> product)
    : InstallingComponent("ZirazUderuro"), m_product(std::move(product)) {}

Rebase::~Rebase() {
  // Stops the download and the engine before the join; the thread uses this object's product and
  // stop flag until it ends.
  OnCancel();
  Join();
}

void Rebase::OnCancel() {
  InstallingComponent::OnCancel();
  // The download watches this flag, while RunInstaller watches the one set by the base class. A
  // cancel needs both to cover the whole step.
  m_stopFlag = true;
}

bool Rebase::Step() {
  ProductConfig config = m_product->ConfigSnapshot();
  const ProductFields fields = m_product->Snapshot();
  const std::string baseline = config.GetBaseline(Platform::OSName());
  const std::string destination = fields.installDir + "/Updates/" + baseline;
  std::string source = config.GetBaselineUrl(Platform::OSName());
  // The pointer is borrowed from the local `config`, which has to stay alive until the download is
  // over.
  Quillmar::URL::ServerList* servers = config.serverList.Get();
  // With a server list the source is reduced to its part without the server, and the list goes to
  // the download beside it. Without one the URL is used whole.
  if (servers != nullptr) source = servers->StripServer(source.c_str());
  uint64_t size = 0;
  // The checks run in order and stop at the first failure. The baseline is used as a file name in
  // the Updates folder, so an empty or invalid one must end the step before anything is written. A
  // download finished after a cancel does not count as fetched.
  const bool fetched =
      !baseline.empty() && Util::IsValidFileName(baseline.c_str()) &&
      DownloadToFile(servers, source.c_str(), destination, &size, &m_stopFlag,
                     ReadHttpSettings(nullptr)) &&
      !m_stopFlag.load();
  if (!fetched) {
    // A cancel also ends up here, and it must stay silent instead of being reported as a failed
    // download.
    if (m_stopFlag.load()) return false;
    NotifyError(2212);
    ReportProductStage(kStageUpdater, 2212);
    LogAndPrint(kLogErrors, "Rebase - Failed to download update.\n");
    return false;
  }
  m_total = static_cast<int64_t>(size);
  return ApplyArchive(fields.updaterProduct,
                      {{::Installer::kParamInstalledProductFolder, fields.installDir},
                       {::Installer::kParamInstallDataFile, destination},
                       {::Installer::kParamStreamingManifest, m_product->GetManifestFilePath()}},
                      m_total, "Rebase - Failed to write.\n");
}

uint32_t Rebase::Work() {
  if (Step()) {
    // The flags are lowered only once the archive has been applied, and before the completion is
    // notified, so a listener that reads the product then finds them already cleared.
    m_product->SetStateFlag("download_complete", false);
    m_product->SetStateFlag("patch_application_complete", false);
    m_product->SetStateFlag("background_download_complete", false);
    NotifyComplete();
  }
  return 0;
}

}  // namespace Vedev
