// The on-demand updater's listener callbacks, rates, install handshake and game registration.
#include <strings.h>

#include "agent/patcher/OnDemandImpl.h"
#include "agent/products/update/InstallerRun.h"
#include "agent/service/base/Log.h"
#include "agent/service/util/Json.h"
#include "agent/service/util/Util.h"
#include "shared/Codes/AnswerCodes.h"

namespace Vedev {

// ---- Listener callbacks (the components' threads) ----

void OnDemandUpdater::Impl::OnError(int32_t source, int32_t code) {
  const bool installer = source == kSourceInstaller || source == kSourceUpdater;
  const std::string message =
      installer ? GetInstallerEngine()->Message(kInstallerErrorMessage) : std::string();
  StoreError(code, installer, message);
}

void OnDemandUpdater::Impl::OnErrorText(int32_t source, int32_t code, const std::string& text) {
  StoreError(code, true, text);
  static_cast<void>(source);
}

void OnDemandUpdater::Impl::StoreError(int32_t code, bool withMessage, const std::string& message) {
  const bool low = m_services.isDiskSpaceLow ? m_services.isDiskSpaceLow() : Util::IsDiskSpaceLow();
  int32_t stored = 0;
  m_progress.Update([&](StatusSnapshot& s) {
    s.error = low ? Shared::Codes::kLowDiskSpace : code;
    if (withMessage) s.errorMessage = message;
    stored = s.error;
  });
  LogAndPrint(kLogErrors, "Updating Error: %d\n", stored);
  if (m_running.load() && !m_stopped.load()) CancelComponents();
  m_phase = kFailed;
}

void OnDemandUpdater::Impl::OnImpediment(int32_t source, int32_t code) {
  if (source < 0 || source >= kSourceCount) return;
  if (code != 0) {
    LogAndPrint(kLogPatching, "Set Impediment: %d\n", code);
    const bool installer = source == kSourceInstaller || source == kSourceUpdater;
    const std::string message =
        installer ? GetInstallerEngine()->Message(kInstallerImpedimentMessage) : std::string();
    m_progress.Update([&](StatusSnapshot& s) {
      s.impeded = true;
      if (installer) s.errorMessage = message;
      s.error = code;
    });
    m_impeded.fetch_or(1u << source);
    return;
  }
  const uint32_t others = m_impeded.fetch_and(~(1u << source)) & ~(1u << source);
  if (others != 0) return;
  m_progress.Update([](StatusSnapshot& s) {
    s.impeded = false;
    if (s.error >= Shared::Codes::kFirstImpediment && s.error <= Shared::Codes::kLastImpediment) {
      LogAndPrint(kLogPatching, "Clear Impediment: %d\n", s.error);
      s.error = 0;
      s.errorMessage.clear();
    }
  });
}

void OnDemandUpdater::Impl::OnProgress(int32_t source, int32_t section, int64_t amount) {
  m_progress.OnProgress(source, section, amount);
}

void OnDemandUpdater::Impl::OnInitialized(int32_t source, const std::vector<int64_t>& totals,
                                          double speed) {
  m_progress.OnInitialized(source, totals, speed);
}

void OnDemandUpdater::Impl::OnSectionComplete(int32_t source, int32_t section) {
  LogAndPrint(kLogPatching, "OnSectionComplete:\n\tsource = %d\n\tsection = %d\n", source,
              section);
  const bool playable = m_progress.MarkSectionComplete(source, section);
  if (source == kSourceDownloader && section == 0 && m_product &&
      m_product->GetState().useOldUpdater) {
    m_wakeOldUpdater = true;
  }
  if (playable && m_product) m_product->SetPlayable(true);
  if (m_phase.load() == kWaitInitialized) return;
  m_progress.FinishSection(source, section);
}

void OnDemandUpdater::Impl::OnComplete(int32_t source) {
  LogAndPrint(kLogPatching, "OnComplete: source = %d\n", source);
  for (int32_t section = 0; section < UpdateProgress::kSections; ++section) {
    OnSectionComplete(source, section);
  }
  if (source == kSourceInstaller) RegisterGame();
  if (source == kSourceDownloader && m_product) {
    m_product->SetStateFlag("download_complete", true);
    m_progress.Update([](StatusSnapshot& s) { s.downloadComplete = true; });
  }
  if (source == kSourceDownloader) {
    // A torrent found complete at its check can end before it ever reported its piece levels;
    // the patchers, which wait for them, hear here that there is nothing left to rank.
    Scoped<Patcher> patcher;
    Scoped<LooseFilePatcher> loose;
    {
      std::lock_guard<std::mutex> lock(m_componentMutex);
      patcher = m_patcher;
      loose = m_loosePatcher;
    }
    if (patcher) patcher->OnDownloadFinished();
    if (loose) loose->OnDownloadFinished();
  }
  if (source == kSourcePatcher && m_product) {
    m_product->SetStateFlag("patch_application_complete", true);
    m_progress.Update([](StatusSnapshot& s) { s.patchApplicationComplete = true; });
  }
  if (source >= 0 && source < kSourceCount) m_complete.fetch_or(1u << source);
  m_wake.Set();
}

// ---- Rates (the installer's download loop, the download's status updates) ----

void OnDemandUpdater::Impl::OnDownloadRate(int32_t bytesPerSecond) {
  m_progress.Update([bytesPerSecond](StatusSnapshot& s) { s.downloadRate = bytesPerSecond; });
  if (m_engine) m_engine->Speed().AddSample(bytesPerSecond);
}

void OnDemandUpdater::Impl::OnInstallDownload(int64_t done, int64_t total) {
  m_progress.Update([done, total](StatusSnapshot& s) {
    s.downloadRemaining = total - done;
    // An install's data is all needed to play: the whole download is the first section. A
    // streamed install's own download component fills these lists once it is announced.
    if (total <= 0 || !s.progressThresholds.empty()) return;
    s.downloadTotal.assign(UpdateProgress::kSections, 0);
    s.downloadCurrent.assign(UpdateProgress::kSections, 0);
    s.downloadTotal[0] = total;
    s.downloadCurrent[0] = done;
  });
}

// ---- The install handshake (HTTP workers, before the start) ----

std::string OnDemandUpdater::Impl::GetInstallDir() {
  Scoped<IUpdateProduct> product;
  {
    std::lock_guard<std::mutex> lock(m_answersMutex);
    product = m_product;
  }
  return product ? product->GetInstallDir() : std::string();
}

std::string OnDemandUpdater::Impl::GetInstallMedia() {
  json::Object form;
  json::Object source;
  {
    std::lock_guard<std::mutex> lock(m_answersMutex);
    if (!Json::GetObject(m_answers, "form", form)) return "";
  }
  if (!Json::GetObject(form, "tome_path", source)) return "";
  std::string folder;
  if (Json::GetString(source, "tome_dir", folder) && !folder.empty()) return folder;
  std::string path;
  if (!Json::GetString(source, "tome_path", path)) return "";
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

int32_t OnDemandUpdater::Impl::HandlePost(const json::Object& request, json::Object& reply) {
  std::lock_guard<std::mutex> lock(m_postMutex);
  if (m_mode.load() == UpdateMode::kUnknown) {
    if (m_product) return 400;  // an update of a method this task does not run
    std::string method;
    if (!Json::GetString(request, "update_method", method)) return 400;
    if (!m_services.makeProduct || !m_services.makeForm) return 400;
    Scoped<IUpdateProduct> product = m_services.makeProduct(m_uid);
    if (!product) return 400;
    std::lock_guard<std::mutex> answers(m_answersMutex);
    m_product = std::move(product);
    m_mode = strcasecmp(method.c_str(), "patch on demand") == 0 ? UpdateMode::kStreamedInstall
                                                                : UpdateMode::kInstall;
  }
  if (!IsInstall()) return 400;
  if (!m_form) m_form = m_services.makeForm();
  if (!m_form) return 400;
  if (!m_form->ReadForm(request, m_uid)) return 200;
  json::Object answers = m_form->WriteForm(request, m_answers);
  {
    std::lock_guard<std::mutex> lock(m_answersMutex);
    m_answers = std::move(answers);
  }
  m_form->WriteResponse(reply, m_uid);
  return m_form->IsFinalized() ? 200 : 201;
}

bool OnDemandUpdater::Impl::ReadyToStart() {
  std::lock_guard<std::mutex> lock(m_postMutex);
  // An install before its first form has no product: a start would end at once, and the form
  // posted later would find the task over.
  if (!m_product) return false;
  if (!IsInstall()) return true;
  return m_form && m_form->IsFinalized();
}

void OnDemandUpdater::Impl::WriteConfig(const char* name, json::Object& object) {
  std::lock_guard<std::mutex> lock(m_answersMutex);
  // Kept while the install may still be cut short: a Vedev killed during the install finds the
  // finalized answers at its next start and runs the install again. A finished one keeps none,
  // unless a cancel ended it: the Vedev's shutdown stores the install it stopped, for the next
  // start to take up (one the client cancelled has left the tree and is not stored).
  const bool ended = m_owner.IsFinished() && !m_owner.IsCancelled();
  if (!IsInstall() || ended || object.Find(name) != object.end()) return;
  object.Insert(json::Object::Member(name, m_answers));
}

// ---- Registration of an installed game (source 1's thread) ----

void OnDemandUpdater::Impl::RegisterGame() {
  if (!m_product) return;
  if (IsInstall() && !m_product->RegisterInstalledGame(m_uid)) {
    OnError(0, Shared::Codes::kRegisterGameFailed);
    return;
  }
  const std::string baseline = m_product->RefreshBaseline();
  const bool rebase = m_product->NeedsRebase();
  m_progress.Update([&](StatusSnapshot& s) {
    s.baseline = baseline;
    s.needsRebase = rebase;
  });
  m_product->RequestFlush();
}

}  // namespace Vedev
