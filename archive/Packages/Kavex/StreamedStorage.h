// The streamed storage behind archive files: the archive library's one window onto the streaming
// layer. An archive opened on a streamed path reads its bytes through a core file handle of the
// streaming layer; whether a range of it is local, how much of it is, and marking a damaged range
// missing (so that it is fetched again) are asked of the storage installed here, which the
// streaming layer sets while it runs. While none is set, no handle is streamed: every range is
// local and nothing can be marked missing.
//
// Threads: the storage is asked from any reading thread; it is installed and removed by the owner
// of the process's streaming state while no archive reads (streaming start-up and shutdown). The
// object stays the installer's.
#pragma once

#include <cstdint>

#include "core/System/File/FileTypes.h"

namespace Quillmar::Kavex {

class IStreamedStorage {
 public:
  virtual ~IStreamedStorage() = default;
  // Offsets are absolute positions of the handle's file.
  virtual bool IsStreamed(File::Handle* handle) = 0;
  // True when the handle is not streamed.
  virtual bool IsRangeLocal(File::Handle* handle, int64_t offset, int64_t length) = 0;
  // -1 when the handle is not streamed, 0 when its file has no local data file, else the bytes
  // of the range that are present.
  virtual int64_t GetPresentBytes(File::Handle* handle, int64_t offset, int64_t length) = 0;
  // False when the handle is not streamed or has no local data file.
  virtual bool MarkRangeMissing(File::Handle* handle, int64_t offset, int64_t length) = 0;
  // Whether bytes fetched for the handle are stored into a local data file (so that a range
  // marked missing is rewritten when it is read again).
  virtual bool IsWritable(File::Handle* handle) = 0;
};

// Installs the storage (null: none).
void SetStreamedStorage(IStreamedStorage* storage);
IStreamedStorage* GetStreamedStorage();

}  // namespace Quillmar::Kavex
