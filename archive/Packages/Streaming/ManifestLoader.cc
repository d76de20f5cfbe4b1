// Reading manifests from files and servers, the MD5 check of downloaded parts, and the load of
// the current manifest with its backup copy.
#include "archive/Packages/Streaming/ManifestLoader.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <string>

#include "archive/Packages/Streaming/RangeTransport.h"
#include "archive/Packages/Streaming/internal/StorageTracker.h"
#include "core/System/Error/Error.h"
#include "core/System/File/File.h"
#include "core/System/File/FileHelpers.h"
#include "core/System/File/Paths.h"
#include "core/System/Hash/MD5.h"
#include "core/System/Memory/Memory.h"
#include "core/System/String/Hex.h"
#include "core/System/String/String.h"
#include "core/System/Thread/Sleep.h"
#include "core/System/Thread/Thread.h"
#include "core/System/URL/DownloadURL.h"
#include "core/System/URL/ServerURL.h"

namespace Quillmar::Streaming {

namespace {

using Error::kAreaStreaming;
using Error::kAreaTransport;

// Counts failed tries of any kind: a download that does not run, a bad result and an MD5 mismatch
// each use one up.
constexpr int32_t kDownloadTries = 10;
constexpr uint32_t kManifestTimeoutMs = 60000;
constexpr uint32_t kLongestTimeoutMs = 3600000;
constexpr uint32_t kServerSwitchMs = 1000;
constexpr uint32_t kFurtherReadMode = 4;

// Atomic, as the setter may run on another thread than the one loading.
std::atomic<DownloadObserver> g_observer{nullptr};
std::atomic<uint32_t> g_retryPauseMs{100};

class Loader final : public ManifestReader {
 public:
  bool ReadFile(ManifestInfo& manifest, const char* pathOrUrl) override {
    // The scheme is compared without regard to case. A null path skips this test and the next one
    // and ends in ReadDirectFile, which records the failure.
    if (pathOrUrl != nullptr && String::EqualsNoCaseN(pathOrUrl, "http://", 7)) {
      return ReadIndirectFileByURL(manifest, pathOrUrl);
    }
    // A relative name, as a "manifest" line may give, is looked up in the manifest's folder. While
    // no folder is known the name is opened as it stands.
    if (pathOrUrl != nullptr && !File::IsAbsolutePath(pathOrUrl) &&
        !manifest.ManifestFolder().empty()) {
      std::string joined;
      File::PathJoinString(joined, manifest.ManifestFolder(), pathOrUrl);
      return Manifests::ReadDirectFile(manifest, joined.c_str());
    }
    return Manifests::ReadDirectFile(manifest, pathOrUrl);
  }
  bool ReadIndirectFile(ManifestInfo& manifest, URL::ServerList* servers,
                        const char* urlPath) override {
    return FileManifest::ReadIndirectFile(manifest, servers, urlPath);
  }
  bool ReadIndirectFileByURL(ManifestInfo& manifest, const char* url) override {
    // A null URL is read as an empty one. The object stays alive until the download returns,
    // because the server list passed on comes from it.
    URL::ServerURL serverUrl(url != nullptr ? url : "");
    return FileManifest::ReadIndirectFile(manifest, serverUrl.List(), serverUrl.Path().c_str());
  }
};

// Made on first use and never deleted, so the pointer given to SetManifestReader stays valid even
// while static objects are destroyed at exit.
Loader& TheLoader() {
  static Loader* loader = new Loader;
  return *loader;
}

}  // namespace

void SetDownloadObserver(DownloadObserver observer) {
  g_observer.store(observer);
}

void SetLoadRetryPauseForTesting(uint32_t milliseconds) {
  g_retryPauseMs.store(milliseconds);
}

// Repeated calls store the same loader and the same fetch function again, so every LoadManifest
// can make this call.
void InstallManifestLoader() {
  SetManifestReader(&TheLoader());
  InstallRangeTransport();
}

bool ValidateMD5(const char* url, const char* data, size_t length) {
  const std::string text = url != nullptr ? url : "";
  // Only the last path component is searched, so a dash in a folder name is not taken for the
  // start of a digest.
  const size_t slash = text.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  const size_t dash = name.rfind('-');
  // The digest is the 32 characters after the last dash; what follows them is ignored. "part-2-<32
  // digits>.txt" yields the 32 digits, while "part-2" has one character after its dash and counts
  // as a name without a digest.
  if (dash == std::string::npos || name.size() - dash - 1 < 2 * Util::kMD5DigestSize) {
    Error::SetLastInfoFormat(0, kAreaStreaming, "%s - Warning, failed to find MD5 from %s",
                             "ValidateMD5", text.c_str());
    return true;
  }
  const std::string digits = name.substr(dash + 1, 2 * Util::kMD5DigestSize);
  uint8_t expected[Util::kMD5DigestSize];
  for (size_t i = 0; i < Util::kMD5DigestSize; ++i) {
    // Characters that are no digits name no MD5 this data could match.
    if (!std::isxdigit(static_cast<unsigned char>(digits[2 * i])) ||
        !std::isxdigit(static_cast<unsigned char>(digits[2 * i + 1]))) {
      return false;
    }
    // Two digits make one byte, the high half first: "a7" gives 10 << 4 | 7, which is 167.
    expected[i] = static_cast<uint8_t>(String::HexDigitValue(digits[2 * i]) << 4 |
                                       String::HexDigitValue(digits[2 * i + 1]));
  }
  uint8_t actual[Util::kMD5DigestSize];
  Util::MD5(actual, data, length);
  return std::memcmp(actual, expected, sizeof actual) == 0;
}

namespace Manifests {

bool ReadDirectFile(ManifestInfo& manifest, const char* path) {
  char* text = nullptr;
  uint64_t size = 0;
  if (path == nullptr || !File::LoadWholeFile(path, &text, &size, kFurtherReadMode)) {
    Error::SetLastInfo(0, "Manifests::ReadDirectFile - LoadFile failed", kAreaStreaming);
    return false;
  }
  // The parser splits a copy of its own, so the loaded text can be freed right after the call,
  // whether parsing worked or not.
  const bool ok = manifest.ReadDirectFileFromBuffer(text, static_cast<size_t>(size));
  Memory::Free(text);
  if (!ok) {
    Error::SetLastInfo(0, "Manifests::ReadDirectFile - ReadDirectFileFromBuffer failed",
                       kAreaStreaming);
  }
  return ok;
}

}  // namespace Manifests

namespace FileManifest {

// Downloads into the manifest's one callback, trying again until a body passes the MD5 check, then
// parses it. A "manifest_partial" line inside that body leads back here for the same manifest, so
// the callback must be treated as overwritten once parsing starts.
bool ReadIndirectFile(ManifestInfo& manifest, URL::ServerList* servers, const char* urlPath) {
  System_Streaming::HttpCallback& callback = manifest.DownloadCallback();
  if (callback.Cancelled()) return false;
  if (urlPath == nullptr) urlPath = "";
  // The callback still holds the state of the part read before. The timeout is set again too,
  // since that part's tries may have raised it.
  callback.Body().clear();
  callback.SetReceived(0);
  callback.SetResult(0);
  callback.SetTimeout(kManifestTimeoutMs);
  for (int32_t tries = 0;;) {
    // True does not yet mean that the content arrived: cancellation, the result and the MD5 are
    // checked in turn. False goes straight to the preparation of the next try.
    if (URL::DownloadURL(servers, urlPath, &callback, kServerSwitchMs)) {
      if (callback.Cancelled()) {
        Error::SetLastInfo(0, "FileManifest::ReadIndirectFile - DownloadURL canceled",
                           kAreaStreaming);
        return false;
      }
      const std::string& body = callback.Body();
      if (callback.Result() != URL::kResultSuccess) {
        Error::SetLastInfoFormat(callback.Result(), kAreaTransport,
                                 "%s - HTTP Download failed for %s. Error Code: %d",
                                 "ReadIndirectFile", urlPath, callback.Result());
      } else if (ValidateMD5(urlPath, body.data(), body.size())) {
        // Leaves before the clearing below, so the body is still there to parse.
        break;
      } else {
        Error::SetLastInfoFormat(0, kAreaStreaming, "%s - MD5 validation failed for %s",
                                 "ReadIndirectFile", urlPath);
      }
    }
    callback.Body().clear();
    callback.SetReceived(0);
    // Only a timeout lengthens the next wait: 60000, 120000, 240000 and so on. The sixth timeout
    // would double 1920000 to 3840000 and is held at 3600000.
    if (callback.Result() == URL::kResultTimeout) {
      callback.SetTimeout(std::min(callback.Timeout() * 2, kLongestTimeoutMs));
    }
    Thread::Sleep(g_retryPauseMs.load());
    // Counted after the pause, so ten failures at the default setting spend 1000 ms in pauses
    // besides the download time.
    if (++tries >= kDownloadTries) {
      if (callback.Result() != 0) {
        Error::SetLastInfoFormat(callback.Result(), kAreaStreaming,
                                 "FileManifest::ReadIndirectFile - DownloadURL failed - %s",
                                 urlPath);
      } else {
        Error::SetLastInfo(0, "FileManifest::ReadIndirectFile - DownloadURL failed with no error",
                           kAreaStreaming);
      }
      return false;
    }
  }
  // Read once, so a change of observer cannot fall between the test and the call. It is told
  // before parsing, so a part whose text then fails to parse is reported as well.
  if (DownloadObserver observer = g_observer.load()) observer(urlPath);
  // This has to be a copy: a nested part clears the callback's body while the outer text is still
  // being read.
  const std::string text = callback.Body();
  return manifest.ReadDirectFileFromBuffer(text.data(), text.size());
}

}  // namespace FileManifest

System_Streaming::HttpCallback& ManifestInfo::DownloadCallback() {
  if (m_downloadCallback == nullptr) {
    m_downloadCallback = std::make_shared<System_Streaming::HttpCallback>();
  }
  return *m_downloadCallback;
}

bool ManifestInfo::ReadManifestFile(const char* pathOrUrl, const char* baseFolder,
                                    bool fromBackup) {
  // No path means nothing to load, which counts as success and leaves the manifest as it is.
  if (pathOrUrl == nullptr || pathOrUrl[0] == '\0') return true;
  // Must come before the read, because file entries get their local paths while the text is
  // parsed.
  if (baseFolder != nullptr && baseFolder[0] != '\0') SetBaseFolder(baseFolder);
  // The steps run in this order and stop at the first failure. Reset then drops what was read, so
  // no half-loaded manifest stays behind.
  if (ReadFile(pathOrUrl) && Link() && Thread::StartStreamingStorage(&Tracker()) == 1) {
    if (fromBackup) SetFromBackup(true);
    return true;
  }
  Reset();
  return false;
}

bool LoadManifest(const char* pathOrUrl, const char* baseFolder, const char* backupPath) {
  if (pathOrUrl == nullptr || pathOrUrl[0] == '\0') return true;
  // Needed before the read: without an installed reader ManifestInfo::ReadFile fails at once.
  InstallManifestLoader();
  Jobs::RefPtr<ManifestInfo> manifest = GetManifestInfo();
  const bool hasBackup = backupPath != nullptr && backupPath[0] != '\0';
  if (!manifest->ReadManifestFile(pathOrUrl, baseFolder, false)) {
    manifest->Reset();
    return hasBackup && manifest->ReadManifestFile(backupPath, baseFolder, true);
  }
  // Written only after a load from the main path. The result is ignored, so a backup that cannot
  // be written does not fail the load. Entries from nested manifests are in the same maps and are
  // therefore written along.
  if (hasBackup) manifest->WriteManifest(backupPath);
  return true;
}

}  // namespace Quillmar::Streaming
