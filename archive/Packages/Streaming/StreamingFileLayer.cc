// The streaming layer's operations, its open-file registry and the handle queries.
#include "archive/Packages/Streaming/StreamingFileLayer.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>

#include "archive/Packages/Storage/PartialFile.h"
#include "archive/Packages/Storage/SplitPartialFile.h"
#include "archive/Packages/Streaming/ChunkSize.h"
#include "archive/Packages/Streaming/StreamingStartup.h"
#include "archive/Packages/Streaming/StreamingState.h"
#include "core/System/Error/Error.h"
#include "core/System/File/File.h"
#include "core/System/Lock/Mutex.h"
#include "core/System/Memory/Memory.h"

namespace Quillmar::Streaming {

namespace {

// Open bit asking for a split partial file (data file plus meta file).
constexpr uint32_t kModeSplitStorage = 0x8000;

bool g_writeEnabled = false;
bool g_markOnly = false;
bool g_flushOnClose = true;

// One streamed handle: the block starts with the handle, so the plain layer can free a block
// whose record reference is gone; the name text follows the struct.
struct StreamedHandle {
  File::Handle handle;
  StreamingAttachment attachment;
};

StreamedHandle* NewStreamedHandle(const char* path) {
  const size_t length = std::strlen(path);
  void* block =
      QM_ALLOC(sizeof(StreamedHandle) + length + 1, Memory::kZeroFill, "Streaming::StreamedHandle");
  if (block == nullptr) return nullptr;
  auto* streamed = new (block) StreamedHandle();
  streamed->handle.name = reinterpret_cast<char*>(streamed + 1);
  std::memcpy(streamed->handle.name, path, length + 1);
  for (char* c = streamed->handle.name; *c != '\0'; ++c) {
    if (*c == '\\') *c = '/';
  }
  return streamed;
}

void FreeStreamedHandle(StreamedHandle* streamed) {
  streamed->~StreamedHandle();
  Memory::Free(streamed);
}

StreamingAttachment* AttachmentOf(File::Handle* handle) {
  if (handle == nullptr || handle->streamingAttachment == nullptr) return nullptr;
  return reinterpret_cast<StreamingAttachment*>(handle->streamingAttachment);
}

StreamedHandle* BlockOf(File::Handle* handle) {
  return reinterpret_cast<StreamedHandle*>(handle);
}

// A counted reference to the handle's streamed file, held for the caller's use of it.
StreamedFileRef FileOf(File::Handle* handle) {
  StreamingAttachment* attachment = AttachmentOf(handle);
  return attachment != nullptr ? attachment->Ref() : StreamedFileRef();
}

// The process-wide registry of open streamed handles by file id, made on first use and freed by
// the layer's Shutdown.
struct OpenFileRegistry {
  Lock::RecursiveMutex mutex;
  std::map<int32_t, StreamedHandle*> handles;  // guarded by mutex
};

std::mutex g_registryMutex;
OpenFileRegistry* g_registry = nullptr;  // guarded by g_registryMutex

OpenFileRegistry& Registry() {
  std::lock_guard lock(g_registryMutex);
  if (g_registry == nullptr) g_registry = new OpenFileRegistry;
  return *g_registry;
}

void FillInfo(File::FileInfo* info, const char* name, int64_t size) {
  *info = File::FileInfo();
  info->name = name;
  info->size = size;
  info->attributes = File::kAttributePlainFile;
  info->kind = size > 0 ? File::kKindFile : File::kKindFolder;
  info->regularFlag = 1;
}

std::optional<Manifests::FileItem> EntryOf(ManifestInfo& manifest, const char* path, int32_t* id) {
  *id = manifest.PathTable().GetId(path);
  if (*id == PathIdTable::kNoId) return std::nullopt;
  return manifest.FindById(*id);
}

// Opens the record's partial file on the stack below this layer, unless it has the same one.
bool PrepareStorage(const File::StackRef& below, StreamedFile* file, const char* path,
                    const Manifests::FileItem& entry, int32_t id, File::Request* request) {
  const uint64_t size = static_cast<uint64_t>(entry.size);
  if (file->GetPartialFile() != nullptr &&
      file->GetPartialFile()->IsSameFile(path, size, entry.fileVersion)) {
    return true;
  }
  std::unique_ptr<Storage::PartialFileBase> partial;
  if ((request->mode & kModeSplitStorage) != 0) {
    partial = Storage::SplitPartialFile::Open(below, path, size, entry.fileVersion, request->extra,
                                              GetChunkSize());
  } else {
    partial = Storage::PartialFile::Open(below, path, size, entry.fileVersion, request->extra,
                                         GetChunkSize());
  }
  if (!partial) return false;
  file->SetSize(size);
  file->SetPartialFile(std::move(partial));
  file->SetCacheSource(std::make_unique<Storage::CacheSource>());
  file->SetHttpSource(std::make_unique<Storage::HttpSource>(id, size));
  return true;
}

}  // namespace

void SetWriteEnabled(bool enabled) {
  g_writeEnabled = enabled;
}
bool IsWriteEnabled() {
  return g_writeEnabled;
}
void SetMarkOnly(bool markOnly) {
  g_markOnly = markOnly;
}
bool IsMarkOnly() {
  return g_markOnly;
}
void SetFlushOnClose(bool flush) {
  g_flushOnClose = flush;
}
bool IsFlushOnClose() {
  return g_flushOnClose;
}

// ---- Handle queries ----

bool IsStreamedHandle(File::Handle* handle) {
  return static_cast<bool>(FileOf(handle));
}

bool IsHandleRangeLocal(File::Handle* handle, int64_t offset, int64_t length) {
  StreamedFileRef file = FileOf(handle);
  if (!IsInitialized() || !file || length == 0) return true;
  Storage::PartialFileBase* partial = file->GetPartialFile();
  return partial != nullptr && partial->IsRangePresent(offset, length);
}

bool MarkHandleRangeMissing(File::Handle* handle, int64_t offset, int64_t length) {
  StreamedFileRef file = FileOf(handle);
  if (!file || file->GetPartialFile() == nullptr) return false;
  return file->GetPartialFile()->MarkRangeMissing(offset, length);
}

void GetHandleStreamedFile(StreamedFileRef& out, File::Handle* handle) {
  out = FileOf(handle);
}

int64_t GetHandlePresentBytes(File::Handle* handle) {
  StreamedFileRef file = FileOf(handle);
  if (!file) return -1;
  if (file->GetPartialFile() == nullptr) return 0;
  return static_cast<int64_t>(
      file->GetPartialFile()->GetPresentBytes(0, static_cast<int64_t>(file->GetSize())));
}

// ---- Path queries ----

StreamedFileRef GetStreamedFile(const char* path, bool findOnly) {
  if (path == nullptr) return StreamedFileRef();
  Jobs::RefPtr<ManifestInfo> manifest = GetManifestInfo();
  const int32_t id = manifest->PathTable().GetId(path);
  if (id == PathIdTable::kNoId) return StreamedFileRef();
  Storage::StorageTracker& tracker = manifest->Tracker();
  if (!findOnly) return GetStreamedFileRef(&tracker, id);
  Lock::ScopedRecursiveLock lock(tracker.StorageMutex());
  auto found = tracker.Records().find(id);
  return found == tracker.Records().end() ? StreamedFileRef() : StreamedFileRef(found->second);
}

bool IsRangeLocal(const char* path, int64_t offset, int64_t length) {
  if (!IsInitialized() || path == nullptr || length == 0) return true;
  StreamedFileRef file = GetStreamedFile(path, true);
  if (!file) return true;
  Storage::PartialFileBase* partial = file->GetPartialFile();
  return partial != nullptr && partial->IsRangePresent(offset, length);
}

bool MarkRangeMissing(const char* path, int64_t offset, int64_t length) {
  StreamedFileRef file = GetStreamedFile(path, false);
  if (!file || file->GetPartialFile() == nullptr) return false;
  return file->GetPartialFile()->MarkRangeMissing(offset, length);
}

uint64_t GetPresentBytes(const char* path, int64_t offset, int64_t length) {
  StreamedFileRef file = GetStreamedFile(path, false);
  if (!file) return static_cast<uint64_t>(length);
  if (file->GetPartialFile() == nullptr) return 0;
  return file->GetPartialFile()->GetPresentBytes(offset, length);
}

void AddLocalAmount(const char* path, int64_t offset, int64_t length, uint64_t* localTotal,
                    uint64_t* total) {
  *localTotal +=
      IsStreamedPath(path) ? GetPresentBytes(path, offset, length) : static_cast<uint64_t>(length);
  *total += static_cast<uint64_t>(length);
}

namespace {

class StreamedHandleStorage final : public Kavex::IStreamedStorage {
 public:
  bool IsStreamed(File::Handle* handle) override { return IsStreamedHandle(handle); }
  bool IsRangeLocal(File::Handle* handle, int64_t offset, int64_t length) override {
    return IsHandleRangeLocal(handle, offset, length);
  }
  int64_t GetPresentBytes(File::Handle* handle, int64_t offset, int64_t length) override {
    StreamedFileRef file = FileOf(handle);
    if (!file) return -1;
    if (file->GetPartialFile() == nullptr || offset < 0 || length <= 0) return 0;
    return static_cast<int64_t>(file->GetPresentBytes(offset, length));
  }
  bool MarkRangeMissing(File::Handle* handle, int64_t offset, int64_t length) override {
    return MarkHandleRangeMissing(handle, offset, length);
  }
  bool IsWritable(File::Handle* handle) override {
    StreamedFileRef file = FileOf(handle);
    return file && file->GetPartialFile() != nullptr;
  }
};

}  // namespace

Kavex::IStreamedStorage& HandleStorage() {
  static StreamedHandleStorage storage;
  return storage;
}

void ReleaseRegisteredFiles() {
  OpenFileRegistry& registry = Registry();
  Lock::ScopedRecursiveLock lock(registry.mutex);
  for (const auto& entry : registry.handles) {
    StreamingAttachment& attachment = entry.second->attachment;
    if (StreamedFileRef file = attachment.Ref()) file->Flush();
    attachment.Drop();
  }
}

}  // namespace Quillmar::Streaming

namespace FileStack_Streaming {

using namespace Quillmar;
using namespace Quillmar::Streaming;

bool StreamingOpen(const StackRef& layer, Request* request) {
  Jobs::RefPtr<ManifestInfo> manifest = GetManifestInfo();
  int32_t id = PathIdTable::kNoId;
  const std::optional<Manifests::FileItem> entry =
      request->path != nullptr ? EntryOf(*manifest, request->path, &id) : std::nullopt;
  if (!entry) return File::Forward(layer, request);

  OpenFileRegistry& registry = Registry();
  Lock::ScopedRecursiveLock lock(registry.mutex);
  StreamedHandle* streamed = nullptr;
  auto found = registry.handles.find(id);
  if (found != registry.handles.end()) {
    streamed = found->second;
  } else {
    streamed = NewStreamedHandle(request->path);
    if (streamed == nullptr) return false;
    StreamedFileRef file = GetStreamedFileRef(&manifest->Tracker(), id);
    if (!PrepareStorage(layer->Next(), file.Get(), streamed->handle.name, *entry, id, request)) {
      Error::SetLastInfo(0, "FileStack_Streaming::StreamingOpen - Unable to open the storage file",
                         20);
      file.Reset();
      FreeStreamedHandle(streamed);
      return false;
    }
    File::Handle& handle = streamed->handle;
    handle.infoValid = 1;
    FillInfo(&handle.info, handle.name, entry->size);
    handle.info.kind = File::kKindMissing;
    StreamingAttachment& attachment = streamed->attachment;
    attachment.file = std::move(file);
    attachment.fileId = id;
    attachment.base.active = 1;
    attachment.base.info = handle.info;
    handle.streamingAttachment = &attachment.base;
    registry.handles[id] = streamed;
  }
  ++streamed->attachment.openCount;
  request->handle = &streamed->handle;
  return true;
}

bool StreamingClose(const StackRef& layer, Request* request) {
  File::Handle* handle = request->handle;
  if (handle != nullptr && IsFlushOnClose()) File::Flush(handle);
  StreamingAttachment* attachment = AttachmentOf(handle);
  if (attachment == nullptr) return File::Forward(layer, request);
  StreamedHandle* streamed = BlockOf(handle);
  {
    // Under the registry's own lock, which shutdown holds while it lets go of every record: a
    // handle that still has its record is in the registry of this moment, and one whose record
    // shutdown let go is in none, so that shutdown never walks a block freed here.
    std::lock_guard registryLock(g_registryMutex);
    if (attachment->Ref() && g_registry != nullptr) {
      Lock::ScopedRecursiveLock lock(g_registry->mutex);
      if (--attachment->openCount > 0) return true;
      g_registry->handles.erase(attachment->fileId);
      attachment->Drop();
    }
  }
  FreeStreamedHandle(streamed);
  request->handle = nullptr;
  return true;
}

bool StreamingReadAt(const StackRef& layer, Request* request) {
  // The read holds its own reference: shutdown or another thread's close never frees the record
  // under it.
  StreamedFileRef file = FileOf(request->handle);
  if (!file) return File::Forward(layer, request);
  int64_t count = request->count;
  if (!file->Read(request->value, &count, request->buffer)) return false;
  request->count = static_cast<uint32_t>(count);
  return true;
}

bool StreamingWriteAt(const StackRef& layer, Request* request) {
  StreamingAttachment* attachment = AttachmentOf(request->handle);
  if (attachment == nullptr) return File::Forward(layer, request);
  StreamedFileRef file = attachment->Ref();
  if (!IsWriteEnabled() || !file) return false;
  Storage::PartialFileBase* partial = file->GetPartialFile();
  if (partial == nullptr) return false;
  if (IsMarkOnly()) {
    partial->MarkRangePresent(request->value, static_cast<int32_t>(request->count));
    return true;
  }
  return partial->WriteAt(request->buffer, request->value, request->count);
}

bool StreamingFlush(const StackRef& layer, Request* request) {
  // A streamed handle's pending writes, bitfield and data reach the disk.
  if (StreamedFileRef file = FileOf(request->handle)) return file->Flush();
  // Handles of other layers are flushed where they live.
  return File::Forward(layer, request);
}

bool StreamingGetFileInfo(const StackRef& layer, Request* request) {
  Jobs::RefPtr<ManifestInfo> manifest = GetManifestInfo();
  if (request->path != nullptr) {
    int32_t id = PathIdTable::kNoId;
    const std::optional<Manifests::FileItem> entry = EntryOf(*manifest, request->path, &id);
    if (!entry) return File::Forward(layer, request);
    FillInfo(&request->inlineInfo, request->path, entry->size);
    request->info = &request->inlineInfo;
    File::Forward(layer, request);
    return true;
  }
  StreamingAttachment* attachment = AttachmentOf(request->handle);
  if (attachment == nullptr) return File::Forward(layer, request);
  File::Handle* handle = request->handle;
  if (const std::optional<Manifests::FileItem> entry = manifest->FindById(attachment->fileId)) {
    handle->info.size = entry->size;
    attachment->base.info.size = entry->size;
  }
  request->info = &handle->info;
  return true;
}

bool StreamingGetFileType(const StackRef& layer, Request* request) {
  if (request->path == nullptr) {
    request->value = File::kKindMissing;
    return true;
  }
  int32_t id = PathIdTable::kNoId;
  const std::optional<Manifests::FileItem> entry = EntryOf(*GetManifestInfo(), request->path, &id);
  if (!entry) return File::Forward(layer, request);
  request->value = entry->size != 0 ? File::kKindFile : File::kKindFolder;
  return true;
}

bool StreamingDelete(const StackRef& layer, Request* request) {
  if (IsStreamedPath(request->path)) return true;
  return File::Forward(layer, request);
}

namespace {

using EntryMap = std::map<std::string, uint8_t>;

bool GatherEntry(const File::DirEntry* entry) {
  (*static_cast<EntryMap*>(entry->context))[entry->name] = entry->isFolder;
  return true;
}

}  // namespace

bool StreamingProcessDirFast(const StackRef& layer, Request* request) {
  EntryMap entries;
  Request below = *request;
  below.context = &entries;
  below.callback = &GatherEntry;
  File::Forward(layer, &below);
  for (const std::string& name : ListStreamedFilesIn(nullptr, request->path)) {
    entries.emplace(name, 0);
  }
  for (std::string folder : ListStreamedSubfolders(nullptr, request->path)) {
    folder.pop_back();
    entries.emplace(folder, 1);
  }
  for (const auto& item : entries) {
    char name[1024];
    std::snprintf(name, sizeof(name), "%s", item.first.c_str());
    File::DirEntry record;
    record.folder = request->path;
    record.name = name;
    record.context = request->context;
    record.isFolder = item.second;
    if (request->callback != nullptr && !request->callback(&record)) return false;
  }
  return true;
}

bool StreamingShutdown(const StackRef& layer, Request* request) {
  ShutdownStreaming();
  OpenFileRegistry* registry = nullptr;
  {
    // A Close on another thread waits for this lock, then finds its record gone.
    std::lock_guard registryLock(g_registryMutex);
    std::swap(registry, g_registry);
    if (registry != nullptr) {
      Lock::ScopedRecursiveLock lock(registry->mutex);
      for (const auto& entry : registry->handles) {
        // The block stays with its owner, who may still hold it open; without its record
        // reference it now reaches the layers below, whose Close frees it.
        StreamingAttachment& attachment = entry.second->attachment;
        attachment.Drop();
      }
    }
  }
  delete registry;
  return File::Forward(layer, request);
}

const File::OperationTable Operations = [] {
  File::OperationTable table{};
  for (File::Operation& slot : table.slots) slot = &File::Forward;
  table.slots[File::SlotOf(File::kOpClose)] = &StreamingClose;
  table.slots[File::SlotOf(File::kOpProcessDirFast)] = &StreamingProcessDirFast;
  table.slots[File::SlotOf(File::kOpGetFileType)] = &StreamingGetFileType;
  table.slots[File::SlotOf(File::kOpFlush)] = &StreamingFlush;
  table.slots[File::SlotOf(File::kOpGetFileInfo)] = &StreamingGetFileInfo;
  table.slots[File::SlotOf(File::kOpOpen)] = &StreamingOpen;
  table.slots[File::SlotOf(File::kOpReadAt)] = &StreamingReadAt;
  table.slots[File::SlotOf(File::kOpDelete)] = &StreamingDelete;
  table.slots[File::SlotOf(File::kOpWriteAt)] = &StreamingWriteAt;
  table.slots[File::SlotOf(File::kOpShutdown)] = &StreamingShutdown;
  return table;
}();

}  // namespace FileStack_Streaming
