// Streaming start-up and shutdown.
#include "archive/Packages/Streaming/StreamingStartup.h"

#include <cstdio>
#include <cstring>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Streaming/ManifestLoader.h"
#include "archive/Packages/Streaming/RangeTransport.h"
#include "archive/Packages/Streaming/StreamingFileLayer.h"
#include "archive/Packages/Streaming/StreamingState.h"
#include "core/System/Debug/Error.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/String/String.h"
#include "core/System/URL/ServerList.h"

namespace Quillmar::Streaming {

namespace {

constexpr const char* kRemotePrefix = "http://";

// Changes to the folder the manifest's relative names resolve against (step 3 of start-up).
bool ChangeToManifestFolder(const char* manifestPath, const char* folder, bool* changed) {
  char absolute[1024];
  if (folder != nullptr && File::MakeAbsolutePath(folder, absolute, sizeof(absolute), false) &&
      File::GetFileType(absolute) == File::kKindFolder) {
    if (!File::SetWorkingDirectory(absolute)) return false;
    *changed = true;
    return true;
  }
  if (manifestPath == nullptr ||
      String::CompareNoCaseN(manifestPath, kRemotePrefix, std::strlen(kRemotePrefix)) == 0) {
    return true;
  }
  char part[1024];
  if (!File::MakeAbsolutePath(manifestPath, absolute, sizeof(absolute), false)) return false;
  File::SplitPath(absolute, part, sizeof(part), nullptr, 0);
  if (part[0] == '\0' || !File::SetWorkingDirectory(part)) return false;
  *changed = true;
  return true;
}

bool StartUp(const char* manifestPath, const char* folder, IQueue* queue, const char* backupPath) {
  if (!LoadManifest(manifestPath, folder, backupPath)) {
    Error::SetLastInfo(0, "InitializeStreaming - Could not load manifest", 20);
    return false;
  }
  Jobs::RefPtr<ManifestInfo> manifest = GetManifestInfo();
  InstallManifestLoader();
  Thread::StartStreamingStorage(&manifest->Tracker());
  if (queue == nullptr) {
    StartDefaultQueue();
  } else {
    SetCurrentQueue(queue);
  }
  if (URL::ServerList* servers = manifest->GetServerList()) servers->Shuffle();
  File::SetStreamingTable(&FileStack_Streaming::Operations);
  File::PushLayerOnDefault(&FileStack_Streaming::Operations);
  KFileEnableReadRetry(false);
  Kavex::SetStreamedStorage(&HandleStorage());
  TransportSettings::ResetStatistics();
  SetInitialized(true);
  return true;
}

}  // namespace

bool InitializeStreaming(const char* manifestPath, const char* folder, IQueue* queue,
                         const char* backupPath) {
  if (IsInitialized()) return true;
  char previous[1024];
  const bool remembered = File::GetWorkingDirectory(previous, sizeof(previous));
  bool changed = false;
  bool ok = false;
  if (!ChangeToManifestFolder(manifestPath, folder, &changed)) {
    Error::SetLastInfo(0, "InitializeStreaming - Failed to change working directory", 1);
  } else {
    ok = StartUp(manifestPath, folder, queue, backupPath);
  }
  if (remembered && changed && !File::SetWorkingDirectory(previous)) {
    Error::SetLastInfo(0, "InitializeStreaming - Failed to restore working directory", 1);
  }
  return ok;
}

void ShutdownStreaming() {
  if (!IsInitialized()) return;
  if (IQueue* queue = GetCurrentQueue()) {
    SetCurrentQueue(nullptr);
    queue->Clear();
  }
  SetInitialized(false);
  if (Kavex::GetStreamedStorage() == &HandleStorage()) Kavex::SetStreamedStorage(nullptr);
  // The records of handles still open go before the manifest that owns their tracker.
  ReleaseRegisteredFiles();
  DropManifestInfo();
  File::PopStreamingLayer();
}

void DisableTransport() {
  SetTransportEnabled(false);
}

void EnableTransport() {
  SetTransportEnabled(true);
}

}  // namespace Quillmar::Streaming
