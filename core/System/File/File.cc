// The calls of the file interface: each packs its arguments into a Request, dispatches it on a
// counted copy of the default stack (or the stack given) and copies the outputs back.
#include "core/System/File/File.h"

namespace Quillmar::File {

namespace {

// Has the same signature as BelowStreaming, so KindOf can take either one as its dispatcher.
bool OnDefault(Request* request) {
  return DispatchOnDefault(request);
}

// The stack is fetched anew for each call. The streaming layer does not see the request, so a file
// known only to that layer counts as missing.
bool BelowStreaming(Request* request) {
  StackRef stack;
  GetStackBelowStreaming(stack);
  return Dispatch(stack, request);
}

// Fields not set here keep the values a fresh Request starts with; callers add the ones their
// operation needs.
Request PathRequest(uint32_t op, const char* path) {
  Request request;
  request.op = op;
  request.path = path;
  return request;
}

Request HandleRequest(uint32_t op, Handle* handle) {
  Request request;
  request.op = op;
  request.handle = handle;
  return request;
}

// A null path and a failed dispatch both read as missing, so the answer alone does not tell an
// absent path from one that could not be examined.
uint32_t KindOf(bool (*dispatch)(Request*), const char* path) {
  if (path == nullptr) return kKindMissing;
  Request request = PathRequest(kOpGetFileType, path);
  return dispatch(&request) ? static_cast<uint32_t>(request.value) : kKindMissing;
}

bool InfoByPath(const StackRef* stack, const char* path, FileInfo* out) {
  Request request = PathRequest(kOpGetFileInfo, path);
  // Pointing `info` at the request's own record has the layer fill it in place, and the caller's
  // record is written only on success. The pointer refers to this very Request, so a copy made
  // after this line would still point into the old one.
  request.info = &request.inlineInfo;
  request.infoWord = -1;
  const bool ok = stack ? Dispatch(*stack, &request) : OnDefault(&request);
  if (ok && out != nullptr) *out = request.inlineInfo;
  return ok;
}

// The record the answering layer points at, or null.
const FileInfo* InfoOfHandle(Handle* handle) {
  Request request = HandleRequest(kOpGetFileInfo, handle);
  // Null lets the layer point `info` at the record it keeps, where InfoByPath supplies one to
  // fill. If a dispatch succeeds without setting it, the answer is still null, so callers need a
  // single failure test.
  request.info = nullptr;
  request.infoWord = -1;
  if (!OnDefault(&request)) return nullptr;
  return request.info;
}

// The shared answer for failed handle queries. It has static storage, so the pointers that
// GetFileInfoOrNull and GetFileSize give out need no owner.
const FileInfo kEmptyInfo = FileInfo::Empty();

// The noFollow choice travels in `mode`, the same word that carries the open mode in OpenRequest;
// what it means depends on the operation.
Request ProcessDirRequest(const char* folder, void* context, DirCallback callback, bool noFollow) {
  Request request = PathRequest(kOpProcessDirFast, folder);
  request.context = context;
  request.callback = callback;
  request.mode = noFollow ? 1 : 0;
  return request;
}

Request OpenRequest(const char* path, uint32_t mode, PreallocateInfo* extra) {
  Request request = PathRequest(kOpOpen, path);
  request.mode = mode;
  request.extra = extra;
  return request;
}

// The common path of reads and writes; a null stack means the default one, and a null count asks
// for zero bytes. `countOnFailure` separates the two directions. Say 100 bytes are wanted and the
// layer leaves 40 in the request before failing: a read then stores 40 in *count, while a write
// leaves the caller's 100 untouched.
bool Transfer(const StackRef* stack, uint32_t op, Handle* handle, void* buffer, int64_t offset,
              uint32_t* count, uintptr_t progress, bool countOnFailure) {
  Request request = HandleRequest(op, handle);
  request.buffer = buffer;
  request.value = offset;
  request.count = count ? *count : 0;
  request.progress = progress;
  // The wanted count must already be in the request at this point; zeroing first would turn the
  // transfer into one of zero bytes.
  if (count != nullptr && countOnFailure) *count = 0;
  const bool ok = stack ? Dispatch(*stack, &request) : OnDefault(&request);
  if (count != nullptr && (ok || countOnFailure)) *count = request.count;
  return ok;
}

}  // namespace

bool SetWorkingDirectory(const char* path) {
  Request request = PathRequest(kOpSetWorkingDirectory, path);
  return OnDefault(&request);
}

bool GetWorkingDirectory(char* buffer, uint32_t size) {
  // Cleared before the dispatch, so a request that no layer fills leaves an empty string and not
  // the buffer's old bytes.
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  Request request;
  request.op = kOpGetWorkingDirectory;
  request.text = buffer;
  request.textSize = size;
  return OnDefault(&request);
}

bool ProcessDirFast(const char* folder, void* context, DirCallback callback, bool noFollow) {
  Request request = ProcessDirRequest(folder, context, callback, noFollow);
  return OnDefault(&request);
}

bool ProcessDirFastOnStack(const StackRef& stack, const char* folder, void* context,
                           DirCallback callback, bool noFollow) {
  Request request = ProcessDirRequest(folder, context, callback, noFollow);
  return Dispatch(stack, &request);
}

uint32_t GetFileType(const char* path) {
  return KindOf(&OnDefault, path);
}

// Repeats KindOf's steps because KindOf's dispatcher is a plain function pointer that takes only
// the request and cannot carry a stack.
uint32_t GetFileTypeOnStack(const StackRef& stack, const char* path) {
  if (path == nullptr) return kKindMissing;
  Request request = PathRequest(kOpGetFileType, path);
  return Dispatch(stack, &request) ? static_cast<uint32_t>(request.value) : kKindMissing;
}

bool IsFile(const char* path) {
  return GetFileType(path) == kKindFile;
}
bool IsDirectory(const char* path) {
  return GetFileType(path) == kKindFolder;
}
// Any kind other than missing counts, so a folder answers true as well.
bool LocalExists(const char* path) {
  return KindOf(&BelowStreaming, path) != kKindMissing;
}
bool IsLocalDirectory(const char* path) {
  return KindOf(&BelowStreaming, path) == kKindFolder;
}
bool IsLocalFile(const char* path) {
  return KindOf(&BelowStreaming, path) == kKindFile;
}

bool GetFileInfoByName(const char* path, FileInfo* out) {
  return InfoByPath(nullptr, path, out);
}

bool GetFileInfoOnStack(const StackRef& stack, const char* path, FileInfo* out) {
  return InfoByPath(&stack, path, out);
}

// A full volume and a failed request both give 0, so zero by itself does not prove a failure.
uint64_t GetFreeSpace(const char* path) {
  Request request = PathRequest(kOpGetFreeSpace, path);
  return OnDefault(&request) ? static_cast<uint64_t>(request.value) : 0;
}

uint32_t GetRootChars(const char* path) {
  Request request = PathRequest(kOpGetRootChars, path);
  return OnDefault(&request) ? static_cast<uint32_t>(request.value) : 0;
}

// The dispatch result is itself the answer, so false means either a relative path or a request
// that failed.
bool IsAbsolutePath(const char* path) {
  Request request = PathRequest(kOpIsAbsolutePath, path);
  return OnDefault(&request);
}

// As with IsAbsolutePath, only true is a firm answer: false also covers a request that failed.
bool IsFileInUse(const char* path) {
  Request request = PathRequest(kOpIsFileInUse, path);
  return OnDefault(&request);
}

bool MakeAbsolutePath(const char* path, char* buffer, uint32_t size, bool resolveLinks) {
  Request request = PathRequest(kOpMakeAbsolutePath, path);
  request.text = buffer;
  request.textSize = size;
  request.resolveLinks = resolveLinks ? 1 : 0;
  return OnDefault(&request);
}

bool CreateDirectory(const char* path, bool makeParents, bool openPermissions) {
  Request request = PathRequest(kOpCreateDirectory, path);
  request.makeParents = makeParents ? 1 : 0;
  request.openPermissions = openPermissions ? 1 : 0;
  return OnDefault(&request);
}

bool CreateNewDirectory(const char* path, bool makeParents) {
  Request request = PathRequest(kOpCreateDirectory, path);
  request.makeParents = makeParents ? 1 : 0;
  request.exclusive = 1;
  return OnDefault(&request);
}

bool RemoveDirectory(const char* path) {
  Request request = PathRequest(kOpRemoveDirectory, path);
  request.makeParents = 0;
  return OnDefault(&request);
}

// Move, MoveOver and MoveOverUnsynced send the same operation and differ only in `overwrite`: left
// as a fresh Request has it, 1, or kOverwriteUnsynced. Code that handles kOpMove therefore cannot
// treat that word as a plain yes or no.
bool Move(const char* source, const char* destination) {
  Request request = PathRequest(kOpMove, source);
  request.path2 = destination;
  return OnDefault(&request);
}

bool MoveOver(const char* source, const char* destination) {
  Request request = PathRequest(kOpMove, source);
  request.path2 = destination;
  request.overwrite = 1;
  return OnDefault(&request);
}

bool MoveOverUnsynced(const char* source, const char* destination) {
  Request request = PathRequest(kOpMove, source);
  request.path2 = destination;
  request.overwrite = kOverwriteUnsynced;
  return OnDefault(&request);
}

bool Copy(const char* source, const char* destination, bool overwrite) {
  Request request = PathRequest(kOpCopy, source);
  request.path2 = destination;
  request.overwrite = overwrite ? 1 : 0;
  return OnDefault(&request);
}

bool Delete(const char* path) {
  Request request = PathRequest(kOpDelete, path);
  return OnDefault(&request);
}

// The mask names the one field to apply. The rest of the inline record holds only its starting
// values, so without the mask a layer could not tell them from values meant to be set.
bool SetAttributes(const char* path, uint32_t attributes) {
  Request request = PathRequest(kOpSetFileInfo, path);
  request.info = &request.inlineInfo;
  request.inlineInfo.attributes = attributes;
  request.fieldMask = kFieldAttributes;
  return OnDefault(&request);
}

// The answer comes back in `result`, not in `value` as for the file type or the free space, and
// *answer is left alone on failure.
bool VolumeQuery(const char* path, uint32_t* answer) {
  Request request = PathRequest(kOpVolumeQuery, path);
  const bool ok = OnDefault(&request);
  if (ok && answer != nullptr) *answer = request.result;
  return ok;
}

bool Open(const char* path, uint32_t mode, Handle** out) {
  return OpenEx(path, mode, nullptr, out);
}

// A failed open stores null in *out whatever the request holds, so the caller need not clear the
// variable beforehand and has nothing to close.
bool OpenEx(const char* path, uint32_t mode, PreallocateInfo* extra, Handle** out) {
  Request request = OpenRequest(path, mode, extra);
  const bool ok = OnDefault(&request);
  if (out != nullptr) *out = ok ? request.handle : nullptr;
  return ok;
}

bool OpenOnStack(const StackRef& stack, const char* path, uint32_t mode, PreallocateInfo* extra,
                 Handle** out) {
  Request request = OpenRequest(path, mode, extra);
  const bool ok = Dispatch(stack, &request);
  if (out != nullptr) *out = ok ? request.handle : nullptr;
  return ok;
}

bool OpenOnStackEx(const StackRef& stack, const char* path, uint32_t mode, Handle** out) {
  return OpenOnStack(stack, path, mode, nullptr, out);
}

// The handle is gone even when the answer is false, so a failed close must not be repeated with
// the same pointer.
bool Close(Handle* handle) {
  Request request = HandleRequest(kOpClose, handle);
  return OnDefault(&request);
}

bool Flush(Handle* handle) {
  Request request = HandleRequest(kOpFlush, handle);
  return OnDefault(&request);
}

bool FlushOnStack(const StackRef& stack, Handle* handle) {
  Request request = HandleRequest(kOpFlush, handle);
  return Dispatch(stack, &request);
}

// Copies the record, so the caller's values outlast later changes to the handle. GetFileInfoOrNull
// and GetFileSize answer a pointer with a shorter life.
bool GetFileInfo(Handle* handle, FileInfo* out) {
  const FileInfo* info = InfoOfHandle(handle);
  if (info == nullptr) return false;
  if (out != nullptr) *out = *info;
  return true;
}

// Despite its name this does not answer null: a failure gives the empty record, to be recognised
// by its size of -1 or kind 0. The dispatch comes first, so a handle whose query fails gets the
// empty record even with an active attachment.
const FileInfo* GetFileInfoOrNull(Handle* handle) {
  const FileInfo* info = InfoOfHandle(handle);
  if (info == nullptr) return &kEmptyInfo;
  // An active attachment's record takes precedence over the layer's. GetFileSize has no such step,
  // so the two calls can answer different records for one handle.
  if (handle != nullptr && handle->streamingAttachment != nullptr &&
      handle->streamingAttachment->active != 0) {
    return &handle->streamingAttachment->info;
  }
  return info;
}

// Answers a whole record and not a number; a failed query shows as size -1.
const FileInfo* GetFileSize(Handle* handle) {
  const FileInfo* info = InfoOfHandle(handle);
  return info != nullptr ? info : &kEmptyInfo;
}

bool GetPosition(Handle* handle, int64_t* out) {
  Request request = HandleRequest(kOpGetPosition, handle);
  // The request reads as offset 0 from the current position (origin 1); `value` goes in as 0 and
  // comes back as the position.
  request.origin = 1;
  request.value = 0;
  const bool ok = OnDefault(&request);
  if (ok && out != nullptr) *out = request.value;
  return ok;
}

// The offset -1 stands for the current position; ReadAt passes the caller's own offset instead.
bool Read(Handle* handle, void* buffer, uint32_t* count) {
  return Transfer(nullptr, kOpRead, handle, buffer, -1, count, 0, true);
}

bool ReadAt(Handle* handle, void* buffer, int64_t offset, uint32_t* count, uintptr_t progress) {
  return Transfer(nullptr, kOpReadAt, handle, buffer, offset, count, progress, true);
}

// A Request has one buffer pointer for both directions, so const has to be cast away here; a layer
// must only read from the buffer of a write.
bool Write(Handle* handle, const void* buffer, uint32_t* count) {
  return Transfer(nullptr, kOpWrite, handle, const_cast<void*>(buffer), -1, count, 0, false);
}

bool WriteAt(Handle* handle, const void* buffer, int64_t offset, uint32_t* count,
             uintptr_t progress) {
  return Transfer(nullptr, kOpWriteAt, handle, const_cast<void*>(buffer), offset, count, progress,
                  false);
}

// The count is taken by value, so the number of bytes done ends in this local copy and is dropped.
// A caller that needs it uses WriteAtOnStackEx.
bool WriteAtOnStack(const StackRef& stack, Handle* handle, const void* buffer, int64_t offset,
                    uint32_t count, uintptr_t progress) {
  return Transfer(&stack, kOpWriteAt, handle, const_cast<void*>(buffer), offset, &count, progress,
                  false);
}

bool WriteAtOnStackEx(const StackRef& stack, Handle* handle, const void* buffer, int64_t offset,
                      uint32_t* count, uintptr_t progress) {
  return Transfer(&stack, kOpWriteAt, handle, const_cast<void*>(buffer), offset, count, progress,
                  false);
}

bool SetCacheMode(Handle* handle, uint32_t mode) {
  Request request = HandleRequest(kOpSetCacheMode, handle);
  request.mode = mode;
  return OnDefault(&request);
}

// The position is signed and counts from `origin`: with origin 2, -16 names the point 16 bytes
// before the present end.
bool SetEndOfFile(Handle* handle, int64_t position, uint32_t origin) {
  Request request = HandleRequest(kOpSetEndOfFile, handle);
  request.value = position;
  request.origin = origin;
  return OnDefault(&request);
}

// The resulting position is not handed back; after a move relative to the current position or the
// end, GetPosition tells where the handle stands.
bool SetPosition(Handle* handle, int64_t offset, uint32_t origin) {
  Request request = HandleRequest(kOpSetPosition, handle);
  request.value = offset;
  request.origin = origin;
  return OnDefault(&request);
}

// The same operation as SetAttributes, sent with a handle in place of a path. The mask names only
// the time, so the attribute word in the inline record is not meant to be applied.
bool SetFileInfo(Handle* handle, int64_t modificationTime) {
  Request request = HandleRequest(kOpSetFileInfo, handle);
  request.info = &request.inlineInfo;
  request.inlineInfo.modificationTime = modificationTime;
  request.fieldMask = kFieldModificationTime;
  return OnDefault(&request);
}

bool HandleFlag(Handle* handle, uint8_t flag) {
  Request request = HandleRequest(kOpHandleFlag, handle);
  request.handleFlag = flag;
  return OnDefault(&request);
}

bool HandleRange(Handle* handle, int64_t offset, int64_t length) {
  Request request = HandleRequest(kOpHandleRange, handle);
  request.value = offset;
  request.value2 = length;
  return OnDefault(&request);
}

// Overwrites the whole record with its default values, so nothing from an earlier open carries
// over when a record is reused.
void PreallocateInfo::Init(PreallocateInfo* record) {
  if (record != nullptr) *record = PreallocateInfo{};
}

}  // namespace Quillmar::File
