/*
 * Holds one process-wide pointer to the installed storage and answers the archive file's range
 * queries through it. A query loads the pointer once into a local, so that its null test and its
 * call see the same object, and passes on the core handle from StorageHandle(). If either is null
 * the file is treated as an ordinary local one.
 */
#include "archive/Packages/Kavex/StreamedStorage.h"

#include <atomic>

#include "archive/Packages/Kavex/ArchiveFile.h"

namespace Quillmar::Kavex {

namespace {
std::atomic<IStreamedStorage*> g_storage{nullptr};
}  // namespace

void SetStreamedStorage(IStreamedStorage* storage) {
  g_storage.store(storage);
}

IStreamedStorage* GetStreamedStorage() {
  return g_storage.load();
}

// ---- The archive file's storage queries, answered for its core handle ----

bool IArchiveFile::IsRangeLocal(int64_t offset, int64_t count) {
  IStreamedStorage* storage = g_storage.load();
  File::Handle* handle = StorageHandle();
  return storage == nullptr || handle == nullptr || storage->IsRangeLocal(handle, offset, count);
}

int64_t IArchiveFile::GetLocalAmount(int64_t offset, int64_t count) {
  IStreamedStorage* storage = g_storage.load();
  File::Handle* handle = StorageHandle();
  // The storage itself answers -1 for a handle that is not streamed, so callers see one value for
  // both cases and can tell it from 0, no bytes present.
  if (storage == nullptr || handle == nullptr) return -1;
  return storage->GetPresentBytes(handle, offset, count);
}

bool IArchiveFile::MarkRangeMissing(int64_t offset, int64_t count) {
  IStreamedStorage* storage = g_storage.load();
  File::Handle* handle = StorageHandle();
  return storage != nullptr && handle != nullptr && storage->MarkRangeMissing(handle, offset, count);
}

bool IArchiveFile::HasStreamedStorage() {
  IStreamedStorage* storage = g_storage.load();
  File::Handle* handle = StorageHandle();
  return storage != nullptr && handle != nullptr && storage->IsStreamed(handle);
}

bool IArchiveFile::IsStorageWritable() {
  IStreamedStorage* storage = g_storage.load();
  File::Handle* handle = StorageHandle();
  return storage != nullptr && handle != nullptr && storage->IsWritable(handle);
}

}  // namespace Quillmar::Kavex
