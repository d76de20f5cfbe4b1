// The installer's archive settings and its check of an archive it wrote, on the disk.
#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Kavex/internal/ArchiveHandles.h"
#include "archive/Packages/Kavex/internal/ArchiveRecord.h"
#include "archive/Packages/Kavex/internal/ArchiveTables.h"
#include "archive/Packages/Kavex/internal/ArchiveWriter.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "archive/Packages/Kavex/internal/TableLoader.h"
#include "core/System/Hash/MD5.h"

namespace K = Quillmar::Kavex;
namespace F = Quillmar::Kavex::Format;

namespace {

constexpr uint32_t kReadPiece = 1u << 20;

// The block's stored bytes read from the file against the MD5s of their raw chunks behind them.
bool BlockMatchesItsDigests(K::IArchiveFile& file, const K::BlockRecord& block, uint32_t chunk) {
  const uint64_t count = (block.storedSize - 1) / chunk + 1;
  std::vector<uint8_t> digests(static_cast<size_t>(count) * 16);
  uint32_t done = 0;
  if (!file.ReadAt(digests.data(), static_cast<int64_t>(block.dataPosition + block.storedSize),
                   static_cast<uint32_t>(digests.size()), &done) ||
      done != digests.size()) {
    return false;
  }
  std::vector<uint8_t> bytes(chunk);
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = i * chunk;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(chunk, block.storedSize - at));
    if (!file.ReadAt(bytes.data(), static_cast<int64_t>(block.dataPosition + at), n, &done) ||
        done != n) {
      return false;
    }
    uint8_t digest[Quillmar::Util::kMD5DigestSize];
    Quillmar::Util::MD5(digest, bytes.data(), n);
    if (std::memcmp(digest, digests.data() + i * 16, sizeof digest) != 0) return false;
  }
  return true;
}

// Every stored byte of the block can be read from the file.
bool BlockReads(K::IArchiveFile& file, const K::BlockRecord& block) {
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(kReadPiece, block.storedSize)));
  for (uint64_t at = 0; at < block.storedSize;) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kReadPiece, block.storedSize - at));
    uint32_t done = 0;
    if (!file.ReadAt(bytes.data(), static_cast<int64_t>(block.dataPosition + at), n, &done) ||
        done != n) {
      return false;
    }
    at += n;
  }
  return true;
}

}  // namespace

bool KFileSetArchiveOptionWord(uint64_t archive, uint32_t value) {
  return KFileSetChecksumFlags(archive, value);
}

bool KFileSetArchiveStreamRange(uint64_t archive, uint32_t count, const uint8_t* entries) {
  return KFileSetArchiveCompression(archive, count, entries);
}

bool KFileVerifyArchiveFile(uint64_t handle) {
  K::ArchivePtrLock archive = K::ArchivePtrLock::Acquire(handle);
  if (!archive) return false;
  if (!archive->file) return true;
  // Changes not written yet leave the file without its tables: it is not whole on the disk.
  if (archive->pendingWriter != nullptr || !K::InitializeTables(archive.Get()) ||
      !archive->tables) {
    return false;
  }
  K::IArchiveFile& file = *archive->file.Get();
  // What follows reads the disk, not what the file layers keep.
  if (!file.Flush() || !file.ReleaseBuffers()) return false;
  const uint64_t size = archive->endOfArchive - archive->archiveOffset;
  const uint32_t chunk = archive->header.rawChunkSize;
  for (const K::BlockRecord& block : archive->tables->blocks) {
    if ((block.flags & F::kBlockExists) == 0 || (block.flags & F::kBlockDeleteMarker) != 0 ||
        block.storedSize == 0) {
      continue;
    }
    const uint64_t room = K::Md5Room(archive.Get(), block.storedSize);
    if (block.dataPosition > size || block.storedSize + room > size - block.dataPosition) {
      return false;
    }
    if (!(chunk != 0 ? BlockMatchesItsDigests(file, block, chunk) : BlockReads(file, block))) {
      return false;
    }
  }
  return true;
}
