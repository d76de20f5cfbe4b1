// A partial data file in two pieces: the data file holds exactly the data, and "<path>.meta"
// holds a 24-byte header and the bitfield (PartialFileFormat.h). The streaming layer opens this
// form for open requests with mode bit 0x8000.
//
// Every block write flushes the data file and rewrites the whole meta file at once, so the
// meta file never claims a block whose data are not on disk. A meta file is used only when its
// size, logical size and version match the file; otherwise it is rebuilt with every block
// missing. Owned by its opener; threads as for PartialFileBase.
#pragma once

#include <cstdint>
#include <memory>

#include "archive/Packages/Storage/PartialFileBase.h"
#include "core/System/File/FileTypes.h"

namespace Quillmar::Storage {

class SplitPartialFile final : public PartialFileBase {
 public:
  // Up to 11 attempts with the waits of partial files; a record with status 5 stops them. A new
  // meta file gets blocks of `blockSize` bytes (a usable one keeps its own).
  static std::unique_ptr<SplitPartialFile> Open(const File::StackRef& stack, const char* path,
                                                uint64_t logicalSize, int32_t version,
                                                File::PreallocateInfo* record,
                                                int32_t blockSize = kDefaultBlockSize);
  ~SplitPartialFile() override;

  bool WriteBlocks(const void* buffer, int64_t offset, uint32_t count) override;
  bool SaveBitfield() override;
  void Close() override;

  // Writes header and bitfield and cuts the meta file behind them; true without writing while
  // another process holds the lock.
  static bool WriteMeta(File::Handle* meta, LockFile* lock, uint64_t logicalSize, int32_t blockSize,
                        int32_t version, const Bitfield* bitfield);
  // Whether the open meta file belongs to a file of this logical size and version.
  static bool IsMetaUsable(File::Handle* meta, uint64_t logicalSize, int32_t version);

 private:
  SplitPartialFile(uint64_t logicalSize, int32_t version, int32_t blockSize, File::Handle* data,
                   File::Handle* meta, LockFile&& lock, const File::StackRef& stack);
  bool SaveLocked();

  File::Handle* m_meta = nullptr;
};

}  // namespace Quillmar::Storage
