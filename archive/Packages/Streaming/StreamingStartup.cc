// Streaming start-up and shutdown.
#include "archive/Packages/Streaming/StreamingStartup.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Streaming/ManifestLoader.h"
#include "archive/Packages/Streaming/RangeTransport.h"
#include "archive/Packages/Streaming/StreamingFileLayer.h"
#include "archive/Packages/Streaming/StreamingState.h"
#include "core/System/Error/Error.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/String/String.h"
#include "core/System/URL/ServerList.h"

namespace Quillmar::Streaming {

namespace {

constexpr const char* kRemotePrefix = "http://";

bool IsRemote(const char* manifestPath) {
  return manifestPath != nullptr &&
         String::CompareNoCaseN(manifestPath, kRemotePrefix, std::strlen(kRemotePrefix)) == 0;
}

std::string Absolute(const char* path) {
  char absolute[1024];
  if (path == nullptr || !File::MakeAbsolutePath(path, absolute, sizeof(absolute), false)) return "";
  return absolute;
}

// The folders of start-up, made explicit instead of changing the working folder: `names` is the
// folder the manifest's relative file names resolve against (the installation folder when it
// exists, else the installation folder taken relative to the local manifest's own folder, else
// that folder, else the working folder), `texts` the one relative manifest paths named inside a
// manifest resolve against (the installation folder when it exists, else the local manifest's
// folder, else the working folder). False when a folder cannot be made absolute.
bool StartUpFolders(const char* manifestPath, const char* folder, std::string* names,
                    std::string* texts) {
  const std::string installation = Absolute(folder);
  if (!installation.empty() && File::GetFileType(installation.c_str()) == File::kKindFolder) {
    *names = *texts = installation;
    return true;
  }
  if (manifestPath != nullptr && !IsRemote(manifestPath)) {
    const std::string manifest = Absolute(manifestPath);
    char part[1024];
    File::SplitPath(manifest.c_str(), part, sizeof(part), nullptr, 0);
    *texts = part;
  } else {
    *texts = Absolute(".");
  }
  if (texts->empty()) return false;
  if (folder == nullptr || folder[0] == '\0') {
    *names = *texts;
  } else if (File::IsAbsolutePath(folder)) {
    *names = folder;
  } else {
    std::string joined;
    File::PathJoinString(joined, *texts, folder);
    *names = Absolute(joined.c_str());
  }
  return !names->empty();
}

bool StartUp(const char* manifestPath, const char* folder, const std::string& manifestFolder,
             IQueue* queue, const char* backupPath) {
  GetManifestInfo()->SetManifestFolder(manifestFolder);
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
  // Every path is made explicit: the working folder is never changed, so no other thread of
  // the process sees it move.
  std::string names;
  std::string texts;
  if (!StartUpFolders(manifestPath, folder, &names, &texts)) {
    Error::SetLastInfo(0, "InitializeStreaming - Failed to change working directory", 1);
    return false;
  }
  const std::string manifest =
      manifestPath == nullptr || IsRemote(manifestPath) ? std::string() : Absolute(manifestPath);
  const char* path = manifestPath == nullptr || IsRemote(manifestPath) ? manifestPath
                                                                      : manifest.c_str();
  return StartUp(path, names.c_str(), texts, queue, backupPath);
}

void ShutdownStreaming() {
  if (!IsInitialized()) return;
  if (IQueue* queue = GetCurrentQueue()) {
    SetCurrentQueue(nullptr);
    queue->Clear();
  }
  SetInitialized(false);
  if (Kavex::GetStreamedStorage() == &HandleStorage()) Kavex::SetStreamedStorage(nullptr);
  // The storage thread ends before the records can: a record released on it would otherwise
  // release the tracker that is joining it. The records of handles still open let go of the
  // manifest's tracker before the manifest goes; a reader still holding one keeps the tracker.
  GetManifestInfo()->Tracker().Stop();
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
