// The targets of the simple updater: a "simple update" product, the Launcher, the Vedev itself.
#include <strings.h>

#include "agent/download/DownloadEngine.h"
#include "agent/products/Product.h"
#include "agent/products/ProductServices.h"
#include "agent/products/RemoteVersioner.h"
#include "agent/products/update/Downloads.h"
#include "agent/products/update/Instructions.h"
#include "agent/products/update/Platform.h"
#include "agent/products/update/SimpleUpdater.h"
#include "agent/products/update/SimpleVersioner.h"
#include "agent/service/appversion/AppVersionFinder.h"
#include "agent/service/base/Log.h"
#include "agent/service/core/AgentState.h"
#include "agent/service/fetch/HttpDownload.h"
#include "agent/service/resources/Database.h"
#include "agent/service/root/AgentRootResource.h"
#include "agent/service/settings/Settings.h"
#include "agent/service/util/ConcurrencyGuard.h"
#include "agent/service/util/Json.h"
#include "agent/service/util/Util.h"
#include "core/System/String/String.h"

namespace Vedev {
namespace {

class ProductImpl : public UpdaterImpl {
 public:
  explicit ProductImpl(Scoped<Product> product) : m_product(std::move(product)) {
    m_product->SetStateFlag("download_complete", false);
    m_product->SetStateFlag("patch_application_complete", false);
  }

 protected:
  void MarkPlayable() override { m_product->SetPlayable(true); }
  void MarkPatched() override {
    m_product->SetStateFlag("download_complete", true);
    m_product->SetStateFlag("patch_application_complete", true);
  }
  std::string GetVersionPath() override { return m_product->GetBinaryVersionPath(); }
  std::string GetTargetFolder() override { return m_product->GetInstallDir(); }
  std::string GetUninstallPath() override { return m_product->Snapshot().uninstallPath; }
  SimpleRemoteVersioner* GetVersioner() override {
    Scoped<RemoteVersioner> versioner = m_product->GetVersioner();
    m_versioner = Scoped<SimpleRemoteVersioner>(
        dynamic_cast<SimpleRemoteVersioner*>(versioner.Get()));
    return m_versioner.Get();
  }
  bool FetchRemoteVersion() override {
    m_state = kUpdateChecking;
    m_error = m_product->Refresh(kRefreshAll);
    if (m_error.load() == 0 && GetVersioner() == nullptr) {
      // A product of this method without a simple versioner has no remote version to go by.
      m_error = kRefreshFetchFailed;
      LogAndPrint(kLogErrors, "SimpleUpdater - '%s' has no version service.\n",
                  m_product->GetUid().c_str());
    }
    return m_error.load() == 0;
  }

  Scoped<Product> m_product;

 private:
  Scoped<SimpleRemoteVersioner> m_versioner;  // held while the pass reads it
};

class CorvaneImpl final : public ProductImpl {
 public:
  using ProductImpl::ProductImpl;

 protected:
  std::string GetVersionPath() override {
    const ProductFields fields = m_product->Snapshot();
    AppVersionFinder finder(fields.beta ? kAppBeta : fields.ptr ? kAppPtr : kAppRetail);
    const std::string path = m_product->GetBinaryVersionPath();
    finder.Search(path);
    if (finder.Found()) return finder.GetBestPath();
    // Without a numbered bundle no local version is known: the pass takes the full patch. Said
    // once per updater, since every use of the local version looks again.
    if (!m_reportedMissing.exchange(true)) {
      LogAndPrint(kLogErrors, "SimpleUpdater - Found no numbered bundle beside %s.\n",
                  path.c_str());
    }
    return {};
  }

 private:
  std::atomic<bool> m_reportedMissing{false};
};

class AgentImpl final : public UpdaterImpl {
 public:
  AgentImpl(const std::string& patchUrl, std::string bundlePath, const std::string& channel,
            SelfUpdatePaths paths)
      : m_bundlePath(std::move(bundlePath)), m_paths(std::move(paths)) {
    m_relaunchArgument = "--switcher" + (channel.empty() ? std::string("retail") : channel);
    // The second attempt reports build 1, so that the service answers with a full patch.
    m_versioner = Scoped<SimpleRemoteVersioner>(new SimpleRemoteVersioner(
        patchUrl, GetAgentProgramCode(channel), [this](bool retry) {
          if (retry) return 1;
          return ReadLocalVersion() ? m_localVersion.Part(3) : -1;
        }));
    m_versioner->SetCancelFlag(&m_cancelled);
    if (m_paths.versionPath.empty()) m_paths.versionPath = std::string(Util::GetBundleDir()) +
                                                           "Vedev.app";
    if (m_paths.targetFolder.empty()) m_paths.targetFolder = Util::GetBaseDir();
  }

  bool IsSerialized() const override { return false; }
  SimpleRemoteVersioner& Versioner() { return *m_versioner; }

  void Run() override {
    for (;;) {
      Scoped<ConcurrencyGuard> guard;
      if (!ConcurrencyGuard::Acquire(guard, m_cancelled)) return;
      m_error = 0;
      m_running = !m_cancelled.load();
      if (m_running) CheckAndUpdate();
      if (m_updateApplied.load()) {
        m_state = kUpdateRelaunching;
        GetAgentState()->SetRelaunch(m_bundlePath, m_relaunchArgument);
        GetAgentState()->RequestExit();
        return;
      }
      DropDownloader();
      m_running = false;
      guard = Scoped<ConcurrencyGuard>();
      m_state = kUpdateComplete;
      const uint32_t pauseMs = static_cast<uint32_t>(Util::ShortenedWaitMs(
          kPassPauseVariable, static_cast<int32_t>(GetSimpleUpdaterTiming().passPauseMs)));
      if (WaitForCancel(pauseMs)) return;
    }
  }

 protected:
  bool LoadDownloadConfig(const std::string& url, const std::string& mirrors) override {
    return Settings::Instance().LoadFromUrl(ConfigUrl(url, mirrors).c_str(), mirrors.c_str(),
                                            &m_cancelled);
  }
  std::string GetVersionPath() override { return m_paths.versionPath; }
  std::string GetTargetFolder() override { return m_paths.targetFolder; }
  SimpleRemoteVersioner* GetVersioner() override { return m_versioner.Get(); }
  bool IsDiskLow() override { return Util::IsDiskSpaceLow(m_paths.targetFolder.c_str()); }
  // The Vedev replaces its own program with the patch: never one that nothing vouches for.
  bool RequiresPatchDigest() const override { return true; }

  bool FetchRemoteVersion() override {
    m_state = kUpdateChecking;
    if (!m_versioner->Fetch()) {
      SetErrorWithStage(kRefreshFetchFailed);
      LogAndPrint(kLogErrors, "SimpleUpdater - Failed to get remote version info for '%s'.\n",
                  m_versioner->GetKey().c_str());
      return false;
    }
    ApplyInstructions();
    const std::string& cfg = m_versioner->GetCfgText();
    if (!cfg.empty()) {
      if (LoadDownloadConfig(cfg, m_versioner->GetCdnText())) {
        LogAndPrint(kLogGeneral, "Download config: %s\n", cfg.c_str());
      } else {
        LogAndPrint(kLogErrors, "Download config failed: %s\n", cfg.c_str());
      }
    }
    return true;
  }

 private:
  // A configuration path relative to the mirrors becomes a URL below the first of them.
  static std::string ConfigUrl(const std::string& path, const std::string& mirrors) {
    if (path.find("://") != std::string::npos || mirrors.empty()) return path;
    std::string host = mirrors.substr(0, mirrors.find('|'));
    if (host.find("://") == std::string::npos) host = "http://" + host;
    if (host.back() != '/') host += '/';
    std::string relative = path;
    while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    return host + relative;
  }

  // The game blob of the Vedev's instructions may name a new uninstall version for /agent.
  void ApplyInstructions() {
    const std::string& blob = m_versioner->GetGameBlob();
    if (blob.empty()) return;
    std::string text;
    const MirrorSource source = MakeMirrorSource(blob, m_versioner->GetCdnText());
    HttpDownloadSettings settings = ReadHttpSettings(nullptr);
    settings.textLimit = kDocumentTextLimit;
    if (!SyncToString(&text, m_versioner->GetGameMd5().data(), source.list.Get(),
                      source.path.c_str(), &m_cancelled, settings)) {
      return;
    }
    json::Object document;
    if (!ParseJson(text, document)) return;
    InstructionsRequest request(std::vector<std::string>{Platform::PlatformName()});
    const json::Object config = BuildInstructionsConfig(request, document);
    auto found = config.Find("uninstall_version");
    if (found == config.end() || !found->element.IsNumber()) return;
    const double value = found->element.ConstCast<json::Number>().Value();
    if (value < 0 || value > 4294967295.0) return;
    Scoped<Database> database = Database::Instance();
    if (!database) return;
    Scoped<UriNode> node = database->Find(Uri("/agent"));
    auto* agent = dynamic_cast<AgentRootResource*>(node.Get());
    if (agent != nullptr && agent->GetUninstallVersion() != static_cast<uint32_t>(value)) {
      agent->SetUninstallVersion(static_cast<uint32_t>(value));
    }
  }

  Scoped<SimpleRemoteVersioner> m_versioner;
  const std::string m_bundlePath;
  std::string m_relaunchArgument;
  SelfUpdatePaths m_paths;
};

}  // namespace

const char* GetAgentProgramCode(const std::string& channel) {
  if (strcasecmp(channel.c_str(), "retail") == 0) return "Daza";
  if (strcasecmp(channel.c_str(), "beta") == 0) return "VarU";
  if (strcasecmp(channel.c_str(), "ptr") == 0) return "VidA";
  return "RuzA";
}

Scoped<IAsyncHandler> CreateSimpleUpdater(const Scoped<Product>& product) {
  if (!product) return Scoped<IAsyncHandler>();
  std::unique_ptr<UpdaterImpl> impl;
  if (product->IsSimpleUpdate()) {
    impl = std::make_unique<ProductImpl>(product);
  } else if (product->IsClientUpdate()) {
    impl = std::make_unique<CorvaneImpl>(product);
  } else {
    return Scoped<IAsyncHandler>();
  }
  char name[1024];
  Quillmar::String::Format1024(name, "Update %s", product->Snapshot().productCode.c_str());
  return Scoped<IAsyncHandler>(new SimpleUpdater(std::move(impl), name));
}

Scoped<IAsyncHandler> CreateAgentSelfUpdater(const std::string& patchUrl,
                                             const std::string& bundlePath,
                                             const std::string& channel, SelfUpdatePaths paths) {
  return Scoped<IAsyncHandler>(new SimpleUpdater(
      std::make_unique<AgentImpl>(patchUrl, bundlePath, channel, std::move(paths)),
      "Vedev Self Update"));
}

}  // namespace Vedev
