// The stored block of a file for a place the archive already gives it: the bytes the writer
// would have written there for the contents, built in memory (SectorEncoding.h has the layout).
#include <algorithm>
#include <vector>

#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Kavex/internal/ArchiveHandles.h"
#include "archive/Packages/Kavex/internal/ArchiveRecord.h"
#include "archive/Packages/Kavex/internal/KavexCrypt.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "archive/Packages/Kavex/internal/SectorEncoding.h"
#include "core/System/Hash/MD5.h"

namespace K = Quillmar::Kavex;
namespace F = Quillmar::Kavex::Format;
namespace S = System_Kavex;

namespace {

bool EncodeSectors(const K::ArchiveRecord& archive, const char* name, uint64_t position,
                   uint32_t flags, const uint8_t* contents, uint32_t size,
                   std::vector<uint8_t>* out) {
  const uint32_t archiveSector = archive.header.SectorSize();
  const uint32_t count = (size - 1) / archiveSector + 1;
  const bool single = (flags & F::kBlockSingleUnit) != 0 || count < 2;
  const uint32_t sectorSize = single ? size : archiveSector;
  const uint32_t sectors = single ? 1 : count;
  S::SectorEncoding encoding;
  encoding.compression = S::CompressionListOf(archive.compressionList);
  encoding.compress = (flags & F::kBlockCompressionMask) == F::kBlockCompressed;
  encoding.checksums = !single && (flags & F::kBlockSectorChecksums) != 0;
  encoding.encrypted = (flags & F::kBlockEncryptionMask) != 0;
  encoding.fileKey = K::FileKey(name, flags, position, size);
  const uint32_t entries = single ? 0 : sectors + (encoding.checksums ? 2 : 1);
  std::vector<uint32_t> offsets(size_t{sectors} + 2, 0);
  std::vector<uint32_t> checksums(encoding.checksums ? sectors : 0, 0);
  offsets[0] = entries * 4;
  out->assign(offsets[0], 0);
  std::vector<uint8_t> sector(sectorSize);
  for (uint32_t i = 0; i < sectors; ++i) {
    const uint32_t length = std::min(sectorSize, size - i * sectorSize);
    uint32_t stored = 0;
    if (!S::EncodeSector(encoding, i, contents + size_t{i} * sectorSize, length, sector.data(),
                         &stored, encoding.checksums ? &checksums[i] : nullptr)) {
      return false;
    }
    out->insert(out->end(), sector.begin(), sector.begin() + stored);
    offsets[i + 1] = offsets[i] + stored;
  }
  std::vector<uint8_t> table;
  if (!S::EncodeChecksumTable(checksums, &table)) return false;
  out->insert(out->end(), table.begin(), table.end());
  offsets[sectors + 1] = offsets[sectors] + static_cast<uint32_t>(table.size());
  if (entries != 0) {
    S::EncodeOffsetTable(offsets, entries, encoding.encrypted, encoding.fileKey, &table);
    std::copy(table.begin(), table.end(), out->begin());
  }
  return true;
}

}  // namespace

bool KFileEncodeStoredBlock(uint64_t handle, const char* name, uint64_t position, uint32_t flags,
                            const void* contents, uint32_t size, bool withMd5Table,
                            std::vector<uint8_t>* out) {
  out->clear();
  K::ArchivePtrLock archive = K::ArchivePtrLock::Hold(handle);
  // Patch files carry their own layout; an enciphered file is always written in sectors.
  if (!archive || name == nullptr || (flags & F::kBlockPatchMask) != 0) return false;
  const auto* bytes = static_cast<const uint8_t*>(contents);
  if ((flags & F::kBlockCompressionMask) == 0) {
    if ((flags & F::kBlockEncryptionMask) != 0) return false;
    out->assign(bytes, bytes + size);
  } else if (size > 0 && !EncodeSectors(*archive.Get(), name, position, flags, bytes, size, out)) {
    out->clear();
    return false;
  }
  const uint32_t chunk = archive->header.rawChunkSize;
  if (withMd5Table && chunk != 0 && !out->empty()) {
    const size_t stored = out->size();
    for (size_t at = 0; at < stored; at += chunk) {
      uint8_t digest[Quillmar::Util::kMD5DigestSize];
      Quillmar::Util::MD5(digest, out->data() + at, std::min<size_t>(chunk, stored - at));
      out->insert(out->end(), digest, digest + sizeof digest);
    }
  }
  return true;
}
