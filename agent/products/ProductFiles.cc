// The installed product's files: the local configuration file of the streaming layer, the
// torrent and priority files, streaming for the product's folder, and the checks that withdraw
// the state flags which the data on disk contradict.
#include <strings.h>

#include <set>

#include "agent/products/Product.h"
#include "agent/products/ProductServices.h"
#include "agent/service/base/Log.h"
#include "archive/Packages/Storage/PartialFile.h"
#include "archive/Packages/Streaming/ManifestInfo.h"
#include "archive/Packages/Streaming/ManifestLoader.h"
#include "archive/Packages/Streaming/StreamingStartup.h"
#include "core/System/File/File.h"
#include "core/System/File/FileStack.h"
#include "core/System/File/Paths.h"
#include "core/System/File/Replace.h"
#include "core/System/Thread/Sleep.h"
#include "core/System/Thread/ThreadLocalStorage.h"
#include "core/System/URL/ServerList.h"

namespace Vedev {
namespace {

// Manifest item flags.
constexpr int32_t kItemRequired = 0x10;  // the game cannot run without it
constexpr int32_t kItemPatched = 0x4;

constexpr int kLocalConfigTries = 5;
constexpr uint32_t kLocalConfigPauseMs = 100;

// The placeholder archive of a sparse install, in the data folder.
constexpr char kPlaceholderArchive[] = "placeholderArchive.temp";

// Whether the file at the path holds exactly `text`. A file that cannot be opened counts as
// holding it when it exists (it is left alone).
bool HoldsText(const std::string& path, const std::string& text) {
  Quillmar::File::Handle* handle = nullptr;
  if (!Quillmar::File::Open(path.c_str(), Quillmar::File::kModeRead | Quillmar::File::kModeRead2,
                            &handle)) {
    return Quillmar::File::IsFile(path.c_str());
  }
  bool same = false;
  Quillmar::File::FileInfo info;
  if (Quillmar::File::GetFileInfo(handle, &info) &&
      info.size == static_cast<int64_t>(text.size())) {
    std::string content(text.size(), '\0');
    uint32_t count = static_cast<uint32_t>(content.size());
    same = content.empty() ||
           (Quillmar::File::ReadAt(handle, content.data(), 0, &count, 0) &&
            count == content.size() && content == text);
  }
  Quillmar::File::Close(handle);
  return same;
}

// What the strip of the server list makes of a download text.
std::string StripServer(const ProductConfig& config, const std::string& text) {
  return config.serverList ? config.serverList->StripServer(text.c_str()) : text;
}

struct ManifestWalk {
  Product* product;
  bool (Product::*check)(const std::string&, int32_t, int64_t);
};

bool VisitItem(void* context, const Quillmar::Streaming::StreamedFileRecord& record) {
  auto* walk = static_cast<ManifestWalk*>(context);
  return (walk->product->*walk->check)(record.resolvedPath, record.flags, record.size);
}

// Whether the local file holds the item's whole data: a plain file of exactly its size, or a
// partial file whose trailer marks every block present.
bool HoldsWholeItem(const std::string& path, int64_t size) {
  Quillmar::File::StackRef below;
  Quillmar::File::GetStackBelowStreaming(below);
  Quillmar::File::Handle* handle = nullptr;
  if (!Quillmar::File::OpenOnStack(below, path.c_str(),
                                   Quillmar::File::kModeRead | Quillmar::File::kModeExistingOnly,
                                   nullptr, &handle)) {
    return false;
  }
  bool whole = false;
  Quillmar::File::FileInfo info;
  if (Quillmar::File::GetFileInfo(handle, &info)) {
    whole = info.size == size ||
            (info.size > size && Quillmar::Storage::PartialFile::IsTailComplete(handle, size,
                                                                                info.size));
  }
  Quillmar::File::Close(handle);
  return whole;
}

}  // namespace

std::string Product::MakeLocalConfigText() const {
  Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
  std::string text = "version=2\n";
  for (const ProductConfig::Server& server : m_config.servers) {
    text += "server=" + server.id + "\n\tlocation=" + server.url + "\n";
  }
  text += "manifest_partial=" + m_config.MakeManifestName(m_fields.productCode);
  return text;
}

bool Product::WriteLocalConfig() {
  const std::string text = MakeLocalConfigText();
  const std::string path = GetManifestFilePath();
  if (HoldsText(path, text)) {
    return true;
  }
  for (int attempt = 0; attempt < kLocalConfigTries; ++attempt) {
    if (attempt > 0) {
      Quillmar::Thread::Sleep(kLocalConfigPauseMs);
    }
    // Replaced whole, so the streaming layer never reads a cut file.
    if (Quillmar::File::ReplaceData(path.c_str(), text)) {
      return true;
    }
  }
  return false;
}

bool Product::FetchTorrentAndPriorityFile() {
  const std::shared_ptr<const ProductServices> services = GetProductServices();
  ProductConfig config;
  FileFetch torrent;
  ProductConfig::PriorityFile priority;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
    if (Quillmar::Util::IsZeroDigest(m_config.torrentHash) || m_fields.torrentFilePath.empty()) {
      return true;
    }
    config = m_config;
    torrent.path =
        StripServer(config, config.FirstServerUrl() + config.MakeTorrentName(m_fields.productCode));
    torrent.destination = GetTorrentFilePath();
    priority = config.GetPriorityFile(m_fields.priorityFileLayout, m_fields.selectedLocale);
  }
  torrent.servers = config.serverList.Get();
  torrent.md5 = config.torrentHash;
  bool fetched = services->fetchFile && services->fetchFile(torrent);
  if (!Quillmar::Util::IsZeroDigest(priority.md5)) {
    FileFetch file;
    file.path = StripServer(config, priority.fullUrl);
    file.servers = config.serverList.Get();
    file.md5 = priority.md5;
    file.destination = GetPriorityFilePath();
    if (!services->fetchFile || !services->fetchFile(file)) {
      fetched = false;
    }
  }
  return fetched;
}

bool Product::InitializeStreaming() {
  LogAndPrint(kLogGeneral, "Initialize Streaming\n");
  const std::string manifest = GetManifestFilePath();
  const std::string folder = GetInstallDir();
  if (!Quillmar::Streaming::InitializeStreaming(manifest.c_str(), folder.c_str(), nullptr,
                                                nullptr)) {
    return false;
  }
  Quillmar::Streaming::GetManifestInfo()->ApplyTagFilter(GetDataSetTags());
  return true;
}

void Product::VerifyInstalledFiles() {
  const std::string path = GetManifestFilePath();
  const std::string folder = GetInstallDir();
  Quillmar::Streaming::InstallManifestLoader();
  Quillmar::Jobs::RefPtr<Quillmar::Streaming::ManifestInfo> manifest(
      new Quillmar::Streaming::ManifestInfo());
  if (!manifest->ReadManifestFile(path.c_str(), folder.c_str(), false)) {
    return;
  }
  manifest->ApplyTagFilter(GetDataSetTags());
  Quillmar::ThreadLocalStorage::SetCurrentRef(manifest.Get());
  ManifestWalk walk{this, &Product::CheckManifestEntry};
  manifest->ForEachFile(&VisitItem, &walk);
  bool checkArchives = false;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
    checkArchives = m_fields.playable && !m_fields.useOldUpdater;
  }
  if (checkArchives && !ForEachArchiveFile()) {
    Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
    ClearStateFlags();
  }
  Quillmar::ThreadLocalStorage::SetCurrentRef(nullptr);
}

bool Product::CheckManifestEntry(const std::string& name, int32_t flags, int64_t size) {
  if (!Quillmar::File::IsLocalFile(name.c_str())) {
    Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
    ClearStateFlags();
    return false;
  }
  bool downloaded = false;
  bool patched = false;
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
    downloaded = m_fields.downloadComplete;
  }
  if (downloaded && !HoldsWholeItem(name, size)) {
    Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
    if ((flags & kItemRequired) != 0) {
      ClearStateFlags();
      return false;
    }
    m_fields.downloadComplete = false;
    return true;
  }
  {
    Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
    patched = m_fields.patchApplicationComplete;
  }
  if (patched && !IsPatchApplied(name, flags)) {
    Quillmar::Lock::ScopedRecursiveLock lock(m_fieldMutex);
    m_fields.patchApplicationComplete = false;
  }
  return true;
}

bool Product::IsPatchApplied(const std::string& name, int32_t flags) {
  if ((flags & kItemPatched) == 0) {
    return true;
  }
  const std::shared_ptr<const ProductServices> services = GetProductServices();
  const std::string archive =
      services->patchArchivePath ? services->patchArchivePath(*this, name) : std::string();
  if (archive.empty()) {
    return false;
  }
  Quillmar::File::StackRef below;
  Quillmar::File::GetStackBelowStreaming(below);
  return Quillmar::File::GetFileTypeOnStack(below, archive.c_str()) == Quillmar::File::kKindFile;
}

bool Product::ForEachArchiveFile() {
  const std::shared_ptr<const ProductServices> services = GetProductServices();
  if (!services->forEachArchiveEntry) {
    return true;
  }
  const std::string folder = GetInstallDir();
  struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const {
      return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
  };
  std::set<std::string, NoCase> seen;
  bool result = true;
  const bool opened = services->forEachArchiveEntry(*this, [&](const ArchiveEntry& entry) {
    if (entry.folder) {
      seen.insert(entry.name);
      return true;
    }
    if (seen.count(entry.name) != 0 || entry.inMd5List) {
      return true;
    }
    result = false;
    std::string path;
    Quillmar::File::PathJoinString(path, folder, entry.name);
    Quillmar::File::FileInfo info;
    if (Quillmar::File::IsFile(path.c_str()) &&
        Quillmar::File::GetFileInfoByName(path.c_str(), &info) && info.size == entry.size) {
      result = true;
    }
    seen.insert(entry.name);
    return result;
  });
  return !opened || result;
}

void Product::RemovePlaceholderArchive() {
  if ((Snapshot().useSparse & 3) == 0) {
    return;
  }
  std::string path;
  Quillmar::File::PathJoinString(path, GetDataDirPath(), kPlaceholderArchive);
  Quillmar::File::Delete(path.c_str());
}

}  // namespace Vedev
