// The manifest each thread uses, and the queries made on it.
#include <mutex>

#include "archive/Packages/Streaming/ManifestInfo.h"
#include "archive/Packages/Streaming/StreamingState.h"
#include "core/System/Thread/ThreadLocalStorage.h"

namespace Quillmar::Streaming {

namespace {

std::mutex g_mutex;
// Holds one reference; never destroyed at exit (the manifest lives for the rest of the process).
ManifestInfo* g_manifest = nullptr;  // guarded by g_mutex

}  // namespace

// A thread whose current reference is a ManifestInfo gets that one, without the lock. Others share
// g_manifest, made on first use. The returned reference is taken under the lock, so
// DropManifestInfo cannot release the object in between.
Jobs::RefPtr<ManifestInfo> GetManifestInfo() {
  if (auto* own = dynamic_cast<ManifestInfo*>(ThreadLocalStorage::GetCurrentRef())) {
    return Jobs::RefPtr<ManifestInfo>(own);
  }
  std::lock_guard lock(g_mutex);
  if (g_manifest == nullptr) {
    g_manifest = new ManifestInfo;
    g_manifest->AddRef();
  }
  return Jobs::RefPtr<ManifestInfo>(g_manifest);
}

// The pointer is detached under the lock and released outside it, so a destructor run by that
// release does not hold g_mutex. The next GetManifestInfo without a thread's own manifest makes a
// new one.
void DropManifestInfo() {
  ManifestInfo* old = nullptr;
  {
    std::lock_guard lock(g_mutex);
    std::swap(old, g_manifest);
  }
  if (old != nullptr) old->Release();
}

bool ForEachStreamedFile(StreamedFileCallback callback, void* context) {
  return GetManifestInfo()->ForEachFile(callback, context);
}

std::vector<StreamedFileRecord> ListStreamedFileRecords() {
  return GetManifestInfo()->ListFiles();
}

std::string GetManifestDigestText() {
  return GetManifestInfo()->GetDigestText();
}

bool IsManifestFromBackup() {
  return GetManifestInfo()->IsFromBackup();
}

bool GetStreamedFileSize(const char* path, int64_t* size) {
  // Cleared first, so every failing return leaves 0.
  if (size != nullptr) *size = 0;
  if (!IsInitialized() || path == nullptr) return false;
  const std::optional<Manifests::FileItem> item = GetManifestInfo()->FindFileItem(path);
  if (!item) return false;
  if (size != nullptr) *size = item->size;
  return true;
}

bool IsStreamedPath(const char* path) {
  // The order matters: before initialization, or for a null path, no manifest is created.
  return IsInitialized() && path != nullptr && GetManifestInfo()->FindFileItem(path).has_value();
}

}  // namespace Quillmar::Streaming
