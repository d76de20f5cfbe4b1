#include "archive/Packages/Streaming/StreamedStorageFile.h"

#include <string>

#include "archive/Packages/Streaming/ChunkSize.h"
#include "core/System/File/File.h"

namespace Quillmar::Streaming {

std::unique_ptr<Storage::PartialFile> OpenStreamedStorageFile(File::Handle* handle, bool create,
                                                              bool takeLock) {
  if (handle == nullptr) return nullptr;
  File::StackRef stack;
  File::GetStackBelowStreaming(stack);
  std::unique_ptr<Storage::PartialFile> file =
      Storage::PartialFile::OverHandle(handle, stack, create, GetChunkSize());
  if (file && takeLock && handle->name != nullptr) {
    file->AcquireLock((std::string(handle->name) + ".lock").c_str());
  }
  return file;
}

}  // namespace Quillmar::Streaming
