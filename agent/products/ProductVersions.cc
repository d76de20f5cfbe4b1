// The product's versions: the build of its binary, the versioner that asks the version service,
// applying the service's answers, and Refresh, which ties them to the local files.
#include <strings.h>

#include <cctype>

#include "agent/products/Product.h"
#include "agent/products/ProductServices.h"
#include "agent/products/RemoteVersioner.h"
#include "agent/service/base/Log.h"
#include "agent/service/root/AgentRootResource.h"
#include "agent/service/settings/Settings.h"
#include "agent/service/util/Json.h"
#include "core/System/String/String.h"

namespace Vedev {
namespace {

// The channel bits of a "client update" binary's numbered copies.
constexpr int32_t kChannelRetail = 1;
constexpr int32_t kChannelBeta = 2;
constexpr int32_t kChannelPtr = 4;

// At most this many fetches run before a refresh gives up on a fresh answer.
constexpr int kMaxFetchRounds = 6;
constexpr int kLastFreshRound = 4;

constexpr int32_t kRefreshStage = 1;

// The word of the platform in the parts of a game data document.
constexpr char kGameDataPlatform[] = "Mac";

bool IsRegionWord(const std::string& region) {
  if (region.empty()) {
    return false;
  }
  for (unsigned char c : region) {
    if (!std::isalnum(c) && c != '-') {
      return false;
    }
  }
  return true;
}

}  // namespace

int32_t Product::ChannelBits() const {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  if (strcasecmp(m_fields.updateMethod.c_str(), kClientUpdate) != 0) {
    return 0;
  }
  return m_fields.beta ? kChannelBeta : m_fields.ptr ? kChannelPtr : kChannelRetail;
}

Version::Quad Product::ResolveBinaryVersion(bool force) {
  const std::string path = GetBinaryVersionPath();
  const int32_t bits = ChannelBits();
  std::lock_guard<std::mutex> lock(m_versionMutex);
  if (m_binaryVersion.path != path) {
    m_binaryVersion = AppPath(path);
  }
  if (!force) {
    return m_binaryVersion.Resolve(false, bits);
  }
  // A read anew answers what is on disk now: a binary that is gone has no version, even though
  // the record would keep the one it cached.
  AppPath fresh(path);
  const Version::Quad version = fresh.Resolve(true, bits);
  if (version.IsValid()) {
    m_binaryVersion.version = version;
  }
  return version;
}

int32_t Product::GetCurrentVersion(bool skipBinary) {
  if (!skipBinary) {
    const Version::Quad version = ResolveBinaryVersion(true);
    if (version.IsValid()) {
      return version.Part(3);
    }
  }
  return GetProductVariant();
}

int32_t Product::GetProductVariant() const {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  if (m_fields.universalPatchId >= 0) {
    return m_fields.universalPatchId;
  }
  return m_fields.beta ? 3 : m_fields.ptr ? 2 : 1;
}

std::string Product::GetVariantKey() const {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  char key[1024];
  Quillmar::String::Format1024(key, "product=%s;region=%s;productvariant=%d",
                               m_fields.productCode.c_str(), m_fields.selectedLocale.c_str(),
                               GetProductVariant());
  return key;
}

std::string Product::GetVersionString(bool force) {
  const Version::Quad version = ResolveBinaryVersion(force);
  return version.IsValid() ? version.ToString() : "<invalid>";
}

bool Product::NeedsRebase() const {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  return m_fields.baseline != m_config.GetBaseline(kPlatformWord);
}

Scoped<RemoteVersioner> Product::GetVersioner() const {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  return m_versioner;
}

void Product::CreateVersioner() {
  const std::shared_ptr<const ProductServices> services = GetProductServices();
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  const char* method = m_fields.updateMethod.c_str();
  Scoped<RemoteVersioner> made;
  if (strcasecmp(method, kSimpleUpdate) == 0 || strcasecmp(method, kClientUpdate) == 0) {
    if (!services->makeSimpleVersioner) {
      return;
    }
    // The versioner lives no longer than the product that holds it.
    made = services->makeSimpleVersioner(m_fields.patchUrl, m_fields.productCode,
                                         [this](bool retry) { return GetCurrentVersion(retry); });
  } else if (strcasecmp(method, kPatchOnDemand) == 0) {
    if (!services->makeOnDemandVersioner) {
      return;
    }
    made = services->makeOnDemandVersioner(m_fields.patchUrl, m_fields.productCode,
                                           GetVariantKey());
  } else {
    return;
  }
  m_versioner = std::move(made);
}

bool Product::SetRegion(const std::string& region) {
  // The region becomes part of the patch server's host name: only a plain word is taken, so a
  // client cannot point the version service at another host.
  if (!IsRegionWord(region)) {
    return false;
  }
  const std::shared_ptr<const ProductServices> services = GetProductServices();
  Settings& settings = services->settings != nullptr ? *services->settings : Settings::Instance();
  const std::string url = AgentRootResource::DefaultPatchUrl(region, settings);
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  m_fields.patchUrl = url;
  CreateVersioner();
  return true;
}

bool Product::ApplyRemoteVersion() {
  Scoped<RemoteVersioner> versioner = GetVersioner();
  if (IsSimpleUpdate() || IsClientUpdate()) {
    const SimpleVersionAnswer* answer = versioner ? versioner->GetSimpleAnswer() : nullptr;
    return answer != nullptr && ApplySimpleVersion(*answer);
  }
  if (IsPatchOnDemand()) {
    const OnDemandVersionAnswer* answer = versioner ? versioner->GetOnDemandAnswer() : nullptr;
    return answer != nullptr && ApplyOnDemandVersion(*answer);
  }
  return true;
}

bool Product::ApplySimpleVersion(const SimpleVersionAnswer& answer) {
  const int32_t local = GetCurrentVersion(false);
  const int32_t remote = answer.build;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
    if (remote > local) {
      ClearStateFlags();
    } else if (remote == local || remote <= 0) {
      m_fields.everPlayable = true;
      m_fields.playable = true;
    }
    m_fields.currentVersion = remote > 0 ? remote : local;
    if (Quillmar::Util::IsZeroDigest(answer.gameMd5) || answer.gameMd5 == m_config.gameDataHash) {
      return true;
    }
    ClearStateFlags();
  }
  const std::shared_ptr<const ProductServices> services = GetProductServices();
  TextFetch fetch;
  fetch.path = answer.gameBlob;
  fetch.mirrors = answer.cdnHosts;
  fetch.md5 = answer.gameMd5;
  fetch.kind = TextFetch::Kind::kConfiguration;
  std::string text;
  if (!services->fetchText || !services->fetchText(fetch, text)) {
    return true;  // the flags stay cleared and the MD5 unchanged: the next answer tries again
  }
  LoadGameData(text);
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  m_config.gameDataHash = answer.gameMd5;
  m_config.gameData = text;
  return true;
}

bool Product::ApplyOnDemandVersion(const OnDemandVersionAnswer& answer) {
  ProductConfig remote = answer.config;
  const std::shared_ptr<const ProductServices> services = GetProductServices();
  ProductConfig current = ConfigSnapshot();
  std::string productCode;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
    productCode = m_fields.productCode;
    if (remote.build != current.build) {
      ClearStateFlags();
    }
  }
  // A changed text: the flags fall, then the text is fetched, checked against its MD5.
  auto fetchChanged = [&](const std::string& path, const Quillmar::Util::MD5Digest& md5,
                          std::string& text) {
    {
      Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
      ClearStateFlags();
    }
    TextFetch fetch;
    fetch.path = path;
    fetch.servers = remote.serverList.Get();
    fetch.md5 = md5;
    fetch.kind = TextFetch::Kind::kConfiguration;
    text.clear();
    return services->fetchText && services->fetchText(fetch, text);
  };
  if (remote.configXmlHash != current.configXmlHash) {
    if (!fetchChanged(remote.configUrl, remote.configXmlHash, remote.configXml) ||
        !services->parseConfigXml || !services->parseConfigXml(remote, productCode)) {
      return false;
    }
  } else if (Quillmar::Util::IsZeroDigest(remote.configXmlHash) && !remote.configUrl.empty()) {
    LogAndPrint(kLogErrors, "Config xml file is missing MD5 in filename (%s).\n",
                remote.configUrl.c_str());
    return false;
  }
  if (remote.gameDataHash != current.gameDataHash) {
    if (!fetchChanged(answer.gameDataLocation, remote.gameDataHash, remote.gameData)) {
      return false;
    }
    LoadGameData(remote.gameData);
  } else if (Quillmar::Util::IsZeroDigest(remote.gameDataHash) &&
             !answer.gameDataLocation.empty()) {
    LogAndPrint(kLogErrors, "Game Blob is missing MD5 in filename (%s).\n",
                answer.gameDataLocation.c_str());
    return false;
  }
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  if (remote.mfilHash != m_config.mfilHash) {
    ClearStateFlags();
  }
  if (remote.torrentHash != m_config.torrentHash) {
    m_fields.backgroundDownloadAvailable = true;
    m_fields.backgroundDownloadComplete = false;
  }
  m_config.TakeFrom(remote);
  m_fields.currentVersion = m_config.build;
  return true;
}

void Product::LoadGameData(const std::string& text) {
  json::Object document;
  if (text.empty() || !ParseJson(text, document)) {
    return;
  }
  const std::shared_ptr<const ProductServices> services = GetProductServices();
  if (!services->selectGameData) {
    LogAndPrint(kLogErrors, "Product %s: the game data cannot be applied here.\n",
                GetUid().c_str());
    return;
  }
  std::vector<std::string> tags;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
    tags = {m_fields.selectedLocale, kGameDataPlatform};
  }
  json::Object selected;
  if (!services->selectGameData(document, tags, selected)) {
    return;
  }
  std::string fault;
  if (!IsReadable(selected, false, fault)) {
    LogAndPrint(kLogErrors, "Product %s: the game data cannot be read (%s).\n", GetUid().c_str(),
                fault.c_str());
    return;
  }
  ReadJson(selected, false);
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  Scoped<RemoteVersioner> kept = m_versioner;
  CreateVersioner();
  if (kept && m_versioner && kept.Get() != m_versioner.Get() && kept->Equals(*m_versioner)) {
    m_versioner = kept;  // its cached answer stands
  }
}

int32_t Product::Refresh(int32_t flags) {
  std::lock_guard<std::recursive_mutex> refreshing(m_refreshMutex);  // one refresh at a time
  bool playable = false;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
    playable = m_fields.playable;
  }
  if ((flags & kRefreshRepairAccess) != 0 || playable) {
    if (!CheckFolderAccess((flags & kRefreshRepairAccess) != 0)) {
      Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
      ClearStateFlags();
    }
  }
  Scoped<RemoteVersioner> versioner = GetVersioner();
  if ((flags & kRefreshRemoteVersion) != 0 && versioner) {
    if ((flags & kRefreshForgetAnswer) != 0) {
      versioner->SetAnswerTime(0);
    }
    int rounds = 0;
    while (!versioner->IsFresh()) {
      if (++rounds == kMaxFetchRounds) {
        ReportProductStage(kRefreshStage, kRefreshNoFreshAnswer);
        return kRefreshNoFreshAnswer;
      }
      if (!versioner->Fetch()) {
        ReportProductStage(kRefreshStage, kRefreshFetchFailed);
        LogAndPrint(kLogErrors, "LDAP communication - Failed to get remote version info for '%s'.\n",
                    GetUid().c_str());
        return kRefreshFetchFailed;
      }
      if (!ApplyRemoteVersion()) {
        ReportProductStage(kRefreshStage, kRefreshApplyFailed);
        return kRefreshApplyFailed;
      }
    }
    if (rounds > kLastFreshRound) {
      ReportProductStage(kRefreshStage, kRefreshNoFreshAnswer);
      return kRefreshNoFreshAnswer;
    }
  }
  const int32_t binary = GetCurrentVersion(false);
  bool hasManifest = false;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
    if (m_fields.playable && binary != m_fields.currentVersion) {
      ClearStateFlags();
    }
    hasManifest = !m_fields.manifestFilePath.empty();
    playable = m_fields.playable;
  }
  if ((flags & kRefreshLocalConfig) != 0 && hasManifest) {
    if (!WriteLocalConfig()) {
      return kRefreshLocalConfigFailed;
    }
    if (playable) {
      VerifyInstalledFiles();
    }
  }
  if ((flags & kRefreshTorrentFiles) != 0 && !FetchTorrentAndPriorityFile()) {
    return kRefreshDownloadFailed;
  }
  return kRefreshDone;
}

}  // namespace Vedev
