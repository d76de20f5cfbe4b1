// The slots of the plain layer (FileStack_Posix), one function per operation. Each takes the
// holder of the plain node and the request, and reads the request fields named in File.h.
#pragma once

#include <string>

#include "core/System/File/FileStack.h"

namespace Quillmar::File::Posix {

// Open files (PosixHandle.cc).
bool OpenFile(const StackRef& layer, Request* request);
bool CloseFile(const StackRef& layer, Request* request);
bool ReadFile(const StackRef& layer, Request* request);
bool WriteFile(const StackRef& layer, Request* request);
bool FlushFile(const StackRef& layer, Request* request);
bool GetPosition(const StackRef& layer, Request* request);
bool SetPosition(const StackRef& layer, Request* request);
bool SetEndOfFile(const StackRef& layer, Request* request);
bool SetCacheMode(const StackRef& layer, Request* request);
bool GetFileInfo(const StackRef& layer, Request* request);
bool SetFileInfo(const StackRef& layer, Request* request);

// Paths and folders (PosixFolders.cc).
bool SetWorkingDirectory(const StackRef& layer, Request* request);
bool GetWorkingDirectory(const StackRef& layer, Request* request);
bool ProcessDirFast(const StackRef& layer, Request* request);
bool GetFileType(const StackRef& layer, Request* request);
bool GetFreeSpace(const StackRef& layer, Request* request);
bool GetRootChars(const StackRef& layer, Request* request);
bool IsAbsolutePath(const StackRef& layer, Request* request);
bool IsFileInUse(const StackRef& layer, Request* request);
bool MakeAbsolutePath(const StackRef& layer, Request* request);
bool CreateDirectory(const StackRef& layer, Request* request);
bool Move(const StackRef& layer, Request* request);
bool Copy(const StackRef& layer, Request* request);
bool RemoveDirectory(const StackRef& layer, Request* request);
bool Delete(const StackRef& layer, Request* request);

// Makes a rename in the folder of the path durable (best effort: not every file system can
// sync a folder).
void SyncParentFolder(const char* path);
// The same for the folder itself.
void SyncFolder(const std::string& folder);

}  // namespace Quillmar::File::Posix
