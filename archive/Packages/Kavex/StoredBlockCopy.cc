// A file's stored block copied into another archive as it stands: no decoding, no encoding. The
// copy is valid where the block the target's tables give the file is laid out as the source's
// (the same sizes, sector size, compression, sector checksum and encryption bits, and for an
// enciphered block the same file key), and it is taken only where the source's stored bytes can
// be checked without decoding them: against the MD5s of their raw chunks that the source keeps,
// or against their sector checksums.
#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/Packages/Kavex/ByteOrder.h"
#include "archive/Packages/Kavex/Compression/KComp.h"
#include "archive/Packages/Kavex/FileHandle.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/internal/ArchiveHandles.h"
#include "archive/Packages/Kavex/internal/ArchiveRecord.h"
#include "archive/Packages/Kavex/internal/FileRecord.h"
#include "archive/Packages/Kavex/internal/IOChecksum.h"
#include "archive/Packages/Kavex/internal/KavexCrypt.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "core/System/Hash/MD5.h"

namespace K = Quillmar::Kavex;
namespace F = Quillmar::Kavex::Format;

namespace {

// The bits that decide how the stored bytes are laid out.
constexpr uint32_t kLayoutBits = F::kBlockCompressionMask | F::kBlockEncryptionMask |
                                 F::kBlockPatchMask | F::kBlockSingleUnit |
                                 F::kBlockSectorChecksums;

// A copy of the fields rather than a reference to the record, because PlaceIn closes the file
// handle before its caller uses them. A position of -1 marks a place not filled in, and Fits
// refuses it.
struct Place {
  std::string name;
  int64_t position = -1;
  uint64_t storedSize = 0;
  uint64_t fileSize = 0;
  uint32_t flags = 0;
};

// Where the target's tables put `name`.
bool PlaceIn(uint64_t target, const char* name, Place* place) {
  KFileHandle file = nullptr;
  if (!KFileOpenFile(target, name, 0, &file) || file == nullptr || !file->record) {
    KFileCloseFile(file);
    return false;
  }
  const K::FileRecord& record = *file->record.Get();
  place->name = record.name;
  place->position = record.dataPosition;
  place->storedSize = record.storedSize;
  place->fileSize = record.fileSize;
  place->flags = record.blockFlags;
  KFileCloseFile(file);
  return true;
}

// With 4096-byte sectors, a compressed file of 4096 bytes counts as one piece and one of 4097
// bytes as two sectors. Uncompressed and single-unit blocks give false whatever their size.
bool IsSectored(uint32_t flags, uint64_t fileSize, uint32_t sectorSize) {
  return (flags & F::kBlockCompressionMask) != 0 && (flags & F::kBlockSingleUnit) == 0 &&
         fileSize > sectorSize;
}

// Whether the source's stored bytes carry checks of their own: raw-chunk MD5s, or sector
// checksums of a block in several sectors.
bool Checkable(const K::FileRecord& source) {
  // Reads through source.archive without a test, so it may only run after the null check at the
  // top of Fits.
  const K::ArchiveRecord& archive = *source.archive;
  return archive.header.rawChunkSize != 0 ||
         ((source.blockFlags & F::kBlockSectorChecksums) != 0 &&
          IsSectored(source.blockFlags, source.fileSize, archive.header.SectorSize()));
}

// Decides from the two records alone, without reading any stored bytes. The position the caller
// means to write at must be the one the target's tables hold, since the cipher key is derived with
// it.
bool Fits(const K::FileRecord& source, const K::ArchiveRecord& to, const Place& place,
          uint64_t position) {
  const K::ArchiveRecord* from = source.archive;
  if (from == nullptr || !from->file || !to.file || source.dataPosition < 0 ||
      place.position < 0 || static_cast<uint64_t>(place.position) != position) {
    return false;
  }
  // Patch files and delete markers are refused on the source side. The 32-bit limit on the stored
  // size is what lets KFileCopyStoredBlock narrow it to uint32_t and fetch the block with one
  // ReadAt.
  if ((source.blockFlags & (F::kBlockPatchMask | F::kBlockDeleteMarker)) != 0 ||
      source.block.patchBit != 0 || source.storedSize != place.storedSize ||
      source.fileSize != place.fileSize || source.storedSize > UINT32_MAX ||
      (source.blockFlags & kLayoutBits) != (place.flags & kLayoutBits)) {
    return false;
  }
  // Sector size shapes the bytes only when the file spans several sectors, so archives with
  // different sector sizes can still exchange single-unit or uncompressed blocks.
  if (IsSectored(place.flags, place.fileSize, to.header.SectorSize()) &&
      from->header.SectorSize() != to.header.SectorSize()) {
    return false;
  }
  // The bytes stay enciphered on the way over, so the target must derive the very key they were
  // enciphered with. Keys are compared instead of names and positions, as different inputs may
  // still give the same key.
  if ((place.flags & F::kBlockEncryptionMask) != 0 &&
      K::FileKey(source.name.c_str(), source.blockFlags,
                 static_cast<uint64_t>(source.dataPosition),
                 static_cast<uint32_t>(source.fileSize)) !=
          K::FileKey(place.name.c_str(), place.flags, position,
                     static_cast<uint32_t>(place.fileSize))) {
    return false;
  }
  return Checkable(source);
}

// Returns false in all cases, so that a caller can report and fail in one statement.
bool Damaged(const char* what, const K::FileRecord& source) {
  K::ReportError(K::KFILE_ERROR_FILE_INVALID, "KFileCopyStoredBlock - %s of %s at %lld", what,
                 source.name.c_str(), static_cast<long long>(source.dataPosition));
  return false;
}

// The chunk must not be zero, or the loop would not advance; both callers test for that. The last
// chunk may be short: 10000 bytes in chunks of 4096 give digests over 4096, 4096 and 1808 bytes,
// 48 bytes appended in all.
void AppendChunkMd5s(const uint8_t* bytes, size_t size, uint32_t chunk, std::vector<uint8_t>* out) {
  for (size_t at = 0; at < size; at += chunk) {
    uint8_t digest[Quillmar::Util::kMD5DigestSize];
    Quillmar::Util::MD5(digest, bytes + at, std::min<size_t>(chunk, size - at));
    out->insert(out->end(), digest, digest + sizeof digest);
  }
}

// The sector checksums of the stored bytes, as the reader checks them before it decodes.
bool SectorsCheck(const K::FileRecord& source, const uint8_t* bytes, uint32_t size) {
  // A file of 10000 bytes in 4096-byte sectors has 9999 / 4096 + 1 = 3 sectors and 5 table
  // entries: three sector starts, the end of the last sector, which is also where the checksums
  // start, and the end of the checksums. Checkable has ensured that the file is larger than one
  // sector, so fileSize - 1 cannot wrap.
  const uint32_t sectorSize = source.archive->header.SectorSize();
  const auto sectors = static_cast<uint32_t>((source.fileSize - 1) / sectorSize + 1);
  const uint32_t entries = sectors + 2;
  if (size < entries * 4) return false;
  const bool encrypted = (source.blockFlags & F::kBlockEncryptionMask) != 0;
  const uint32_t key = K::FileKey(source.name.c_str(), source.blockFlags,
                                  static_cast<uint64_t>(source.dataPosition),
                                  static_cast<uint32_t>(source.fileSize));
  // Deciphering happens in a copy because the caller hands out the same bytes afterwards and they
  // must stay as stored. The offset table uses key - 1, while sector i below uses key + i.
  std::vector<uint8_t> tableBytes(bytes, bytes + size_t{entries} * 4);
  if (encrypted) K::DecipherBytes(tableBytes.data(), tableBytes.size(), key - 1);
  std::vector<uint32_t> table(entries);
  for (uint32_t i = 0; i < entries; ++i) table[i] = K::Le32(tableBytes.data() + 4 * i);
  // Data has to begin right behind the table, at byte 20 for 5 entries. Bounding the last entry by
  // size here, together with the rising order tested below, keeps the later reads inside the
  // buffer.
  if (table[0] != entries * 4 || table[sectors + 1] < table[sectors] ||
      table[sectors + 1] > size) {
    return false;
  }
  // No sector may be empty or take more room than its plain content. The last one is measured
  // against the remainder: 10000 - 2 * 4096 = 1808 bytes in the three-sector example.
  for (uint32_t i = 0; i < sectors; ++i) {
    const uint32_t full = i + 1 < sectors ? sectorSize
                                          : static_cast<uint32_t>(source.fileSize -
                                                                  uint64_t{i} * sectorSize);
    if (table[i + 1] <= table[i] || table[i + 1] - table[i] > full) return false;
  }
  // One 32-bit checksum a sector, so three sectors unpack to exactly 12 bytes. These bytes go to
  // the decompressor without being deciphered, even when the sectors are enciphered.
  const uint32_t packed = table[sectors + 1] - table[sectors];
  if (packed == 0 || packed > sectors * 4) return false;
  std::vector<uint8_t> values(size_t{sectors} * 4);
  uint32_t length = sectors * 4;
  if (!System_KComp::Decompress(values.data(), &length, bytes + table[sectors], packed) ||
      length != sectors * 4) {
    return false;
  }
  std::vector<uint8_t> sector;
  for (uint32_t i = 0; i < sectors; ++i) {
    const uint32_t expected = K::Le32(values.data() + 4 * i);
    if (expected == 0) continue;  // not checked
    sector.assign(bytes + table[i], bytes + table[i + 1]);
    if (encrypted) K::DecipherBytes(sector.data(), sector.size(), key + i);
    uint32_t actual = System_Kavex::Adler32Of(sector.data(), sector.size(), 0);
    // A stored 0 means "not checked", so a sum that really comes out as 0 is represented by all
    // ones and has to be mapped before comparing.
    if (actual == 0) actual = 0xFFFFFFFF;
    if (actual != expected) return false;
  }
  return true;
}

}  // namespace

// Runs the tests KFileCopyStoredBlock makes before it reads. True says the layouts agree, not that
// the stored bytes will pass their checks.
bool KFileStoredBlockFits(KFileHandle source, uint64_t target, const char* name,
                          uint64_t position) {
  if (source == nullptr || !source->record || name == nullptr) return false;
  Place place;
  if (!PlaceIn(target, name, &place)) return false;
  K::ArchivePtrLock to = K::ArchivePtrLock::Hold(target);
  return to && Fits(*source->record.Get(), *to.Get(), place, position);
}

// The output is cleared first and assigned only at the very end, so after a failure it is empty
// and never holds unverified bytes.
bool KFileCopyStoredBlock(KFileHandle source, uint64_t target, const char* name, uint64_t position,
                          bool withMd5Table, std::vector<uint8_t>* out) {
  out->clear();
  if (source == nullptr || !source->record || name == nullptr) {
    K::ReportError(K::KFILE_ERROR_INVALID_PARAMETER, "KFileCopyStoredBlock - no file");
    return false;
  }
  Place place;
  const bool placed = PlaceIn(target, name, &place);
  K::ArchivePtrLock to = K::ArchivePtrLock::Hold(target);
  const K::FileRecord& record = *source->record.Get();
  if (!placed || !to || !Fits(record, *to.Get(), place, position)) {
    K::ReportError(K::KFILE_ERROR_INVALID_PARAMETER,
                   "KFileCopyStoredBlock - the block of %s does not fit its place", name);
    return false;
  }
  K::ArchivePtrLock from = K::ArchivePtrLock::Hold(record.archive->handle);
  if (!from || !from->file) {
    K::ReportError(K::KFILE_ERROR_NOT_ARCHIVE, "KFileCopyStoredBlock - no source archive");
    return false;
  }
  const auto stored = static_cast<uint32_t>(record.storedSize);
  const uint32_t sourceChunk = from->header.rawChunkSize;
  // Digests for 10000 stored bytes in chunks of 4096 take (10000 + 4095) / 4096 = 3 times 16, or
  // 48 bytes. The sum is done in 64 bits so that a stored size near 4 GiB does not wrap.
  const uint64_t sourceMd5s =
      sourceChunk != 0 ? (uint64_t{stored} + sourceChunk - 1) / sourceChunk * 16 : 0;
  std::vector<uint8_t> bytes(stored + sourceMd5s);
  uint32_t done = 0;
  // One read fetches the block and the digests that follow it directly in the source. A short read
  // counts as an error, and a block of no bytes skips the read.
  if (!bytes.empty() &&
      (!from->file->ReadAt(bytes.data(), record.dataPosition, static_cast<uint32_t>(bytes.size()),
                           &done) ||
       done != bytes.size())) {
    K::ReportError(K::KFILE_ERROR_FILE_IO_ERROR, "KFileCopyStoredBlock - read error %lld %u",
                   static_cast<long long>(record.dataPosition), stored);
    return false;
  }
  // Raw chunk digests cover the whole block and take precedence. Without them Fits has already
  // made sure, through Checkable, that the block has sector checksums, which SectorsCheck relies
  // on.
  if (sourceChunk != 0) {
    std::vector<uint8_t> md5s;
    AppendChunkMd5s(bytes.data(), stored, sourceChunk, &md5s);
    if (!std::equal(md5s.begin(), md5s.end(), bytes.begin() + stored)) {
      return Damaged("raw chunk MD5 mismatch", record);
    }
  } else if (!SectorsCheck(record, bytes.data(), stored)) {
    return Damaged("sector checksum mismatch", record);
  }
  // There are three outcomes: no table wanted or kept by the target, and the source's digests are
  // cut off; equal chunk sizes, and the digests just verified stay in place; different chunk
  // sizes, and new ones are computed over the same stored bytes.
  const uint32_t targetChunk = to->header.rawChunkSize;
  if (!withMd5Table || targetChunk == 0) {
    bytes.resize(stored);
  } else if (targetChunk != sourceChunk) {
    std::vector<uint8_t> md5s;
    AppendChunkMd5s(bytes.data(), stored, targetChunk, &md5s);
    bytes.resize(stored);
    bytes.insert(bytes.end(), md5s.begin(), md5s.end());
  }
  *out = std::move(bytes);
  return true;
}
