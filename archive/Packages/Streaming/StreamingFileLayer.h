// The streaming file layer: the file-system layer that sits above the plain layer while
// streaming runs. For a path the current manifest lists it answers itself: every open of that
// path shares one streamed handle, whose streaming attachment holds a counted reference to the
// file's StreamedFile record; reads go through the record, which fetches missing bytes from the
// servers into the file's local partial data file. Paths the manifest does not list fall
// through to the layer below.
//
// Ownership: a streamed handle is one zero-filled block of the core allocator (the handle, then
// the attachment, then the name text), kept in the process-wide open-file registry under its file
// id from its first open until the close that brings its open count to 0, or until streaming
// shuts down. Threads: any thread may call the layer; the registry's recursive mutex guards the
// registry and every open count.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/StreamedStorage.h"
#include "archive/Packages/Streaming/ManifestInfo.h"
#include "archive/Packages/Streaming/StreamedFile.h"
#include "core/System/File/FileStack.h"

namespace Quillmar::Streaming {

// What the layer attaches to a streamed handle. `base` comes first: the plain layer and
// GetFileInfoOrNull see it through Handle::streamingAttachment, and its `active` word is set
// while the record reference is. Users of the record take a reference of their own under
// `fileMutex` (Ref), so that shutdown letting go of the attachment's reference never frees the
// record under a read.
struct StreamingAttachment {
  File::StreamingAttachment base;
  std::mutex fileMutex;
  StreamedFileRef file;  // guarded by fileMutex
  int32_t fileId = PathIdTable::kNoId;
  int32_t openCount = 0;

  StreamedFileRef Ref() {
    std::lock_guard<std::mutex> lock(fileMutex);
    return file;
  }
  void Drop() {
    StreamedFileRef dropped;
    std::lock_guard<std::mutex> lock(fileMutex);
    base.active = 0;
    dropped = std::move(file);
  }
};

// The process-wide flags of the layer. Set by the owner of the process's streaming state before
// other threads use them.
void SetWriteEnabled(bool enabled);  // WriteAt on streamed handles (false at start)
bool IsWriteEnabled();
void SetMarkOnly(bool markOnly);  // WriteAt only marks the range present (false at start)
bool IsMarkOnly();
void SetFlushOnClose(bool flush);  // Close flushes through the whole stack first (true at start)
bool IsFlushOnClose();

// ---- Queries on streamed handles ----

bool IsStreamedHandle(File::Handle* handle);
// True when streaming is off, the handle is null or not streamed, or the length is 0; false
// without a partial file; else whether the range is present.
bool IsHandleRangeLocal(File::Handle* handle, int64_t offset, int64_t length);
// False for a null or unstreamed handle or one without a partial file.
bool MarkHandleRangeMissing(File::Handle* handle, int64_t offset, int64_t length);
void GetHandleStreamedFile(StreamedFileRef& out, File::Handle* handle);
// -1 for a null or unstreamed handle, 0 without a partial file, else the present bytes.
int64_t GetHandlePresentBytes(File::Handle* handle);

// ---- Queries on streamed paths ----

// The record of the path's id on the current manifest's tracker (made unless `findOnly`), or
// null when the path has no id.
StreamedFileRef GetStreamedFile(const char* path, bool findOnly);
bool IsRangeLocal(const char* path, int64_t offset, int64_t length);
bool MarkRangeMissing(const char* path, int64_t offset, int64_t length);
uint64_t GetPresentBytes(const char* path, int64_t offset, int64_t length);
void AddLocalAmount(const char* path, int64_t offset, int64_t length, uint64_t* localTotal,
                    uint64_t* total);

// Resolved paths of every enabled file entry above 0 bytes (null manifest: the current one).
std::vector<std::string> ListStreamedFiles(ManifestInfo* manifest);
// Names of the streamed files directly in the folder.
std::vector<std::string> ListStreamedFilesIn(ManifestInfo* manifest, const char* folder);
// Folder parts (with their trailing '/') of streamed files below the folder.
std::vector<std::string> ListStreamedSubfolders(ManifestInfo* manifest, const char* folder);

// The archive library's streamed storage (Kavex/StreamedStorage.h) answered by the queries on
// streamed handles above; streaming start-up installs it.
Kavex::IStreamedStorage& HandleStorage();

// Drops the record references of every registered streamed handle (their pending writes
// written first). The blocks stay for their owners; streaming shutdown calls it before it drops
// the manifest, so no record outlives its tracker.
void ReleaseRegisteredFiles();

}  // namespace Quillmar::Streaming

namespace FileStack_Streaming {

extern const Quillmar::File::OperationTable Operations;

using Quillmar::File::Request;
using Quillmar::File::StackRef;
bool StreamingOpen(const StackRef& layer, Request* request);
bool StreamingClose(const StackRef& layer, Request* request);
bool StreamingReadAt(const StackRef& layer, Request* request);
bool StreamingWriteAt(const StackRef& layer, Request* request);
bool StreamingFlush(const StackRef& layer, Request* request);
bool StreamingGetFileInfo(const StackRef& layer, Request* request);
bool StreamingGetFileType(const StackRef& layer, Request* request);
bool StreamingDelete(const StackRef& layer, Request* request);
bool StreamingProcessDirFast(const StackRef& layer, Request* request);
bool StreamingShutdown(const StackRef& layer, Request* request);

}  // namespace FileStack_Streaming
