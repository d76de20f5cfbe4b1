// The sector read handler: compressed, imploded or enciphered files stored in sectors or as one
// unit. Whole-sector runs are read in one request into the end of the caller's buffer and decoded
// forwards into its front; unaligned heads and tails go through a one-sector staging buffer.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "archive/Packages/Kavex/ByteOrder.h"
#include "archive/Packages/Kavex/Compression/Codecs.h"
#include "archive/Packages/Kavex/Compression/KComp.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/internal/ArchiveRecord.h"
#include "archive/Packages/Kavex/internal/IOChecksum.h"
#include "archive/Packages/Kavex/internal/IOHandler.h"
#include "archive/Packages/Kavex/internal/KavexCrypt.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "archive/Packages/Kavex/internal/SectorTable.h"

namespace System_Kavex {

namespace K = Quillmar::Kavex;
namespace F = Quillmar::Kavex::Format;

// Prepares the two layouts so that the later code can treat them alike: a single unit becomes one
// sector as large as the file, and any other file is cut into sectors of the archive's size. The
// offset table lives in the record, not in the handler. Single units are ready at once, while
// files in sectors start with a zeroed table that must be loaded before the first decode.
SectorReadHandler::SectorReadHandler(K::FileRecord* record, K::ArchiveFileRef file,
                                     uint32_t archiveSectorSize)
    : KavexReadHandler(record, std::move(file)), m_sectorSize(archiveSectorSize) {
  // Derived once and then varied by use: the offset table is deciphered with the key minus 1,
  // sector i with the key plus i.
  m_fileKey = K::FileKey(record->name.c_str(), record->blockFlags,
                         static_cast<uint64_t>(record->dataPosition),
                         static_cast<uint32_t>(record->fileSize));
  if ((record->blockFlags & F::kBlockSingleUnit) != 0) {
    m_sectorSize = static_cast<uint32_t>(record->fileSize);
    m_sectorCount = 1;
    // A made-up table in the form a loaded one would have: the unit runs from 0 to the stored
    // size, and the equal last two entries say that no checksum table follows. Nothing has to be
    // read, so the tables count as loaded.
    record->sectorOffsets = {0, static_cast<uint32_t>(record->storedSize),
                             static_cast<uint32_t>(record->storedSize)};
    m_tablesLoaded = true;
  } else {
    // Keeps the divisions by the sector size below from dividing by zero.
    if (m_sectorSize == 0) m_sectorSize = 4096;
    // Rounds up: 10000 bytes in sectors of 4096 give 9999 / 4096 + 1 = 3. An empty file is handled
    // apart because its size minus one would wrap around.
    m_sectorCount = record->fileSize == 0
                        ? 0
                        : static_cast<uint32_t>((record->fileSize - 1) / m_sectorSize + 1);
    // The two extra slots hold the end of the last sector and the end of the checksum table.
    record->sectorOffsets.assign(size_t{m_sectorCount} + 2, 0);
    // Sends the first read through InitializeAndRead, so that the tables are loaded before any
    // sector is decoded.
    record->readEntry = InitializeAndReadTrampoline;
  }
}

SectorReadHandler::~SectorReadHandler() = default;

// Only the last sector can be short: in a file of 10000 bytes sectors 0 and 1 hold 4096 bytes and
// sector 2 holds 1808. A remainder of 0 means that the last sector is full. The index is not
// checked here, so callers must keep it below the sector count.
uint32_t SectorReadHandler::SizeOfSector(uint32_t sector) const {
  if (sector + 1 < m_sectorCount) return m_sectorSize;
  const uint32_t rest = static_cast<uint32_t>(m_record->fileSize % m_sectorSize);
  return rest == 0 ? m_sectorSize : rest;
}

uint32_t SectorReadHandler::AvailableBytes(int64_t offset, uint32_t count) {
  return IOHandler::AvailableBytes(offset, count);
}

// The order is data position, stored size, file size, block flags and patch bit. A text too long
// for the buffer is cut, not overrun.
void SectorReadHandler::RecordEntry(char* text, size_t size) const {
  std::snprintf(text, size, "%lld %llu %llu %u %d", static_cast<long long>(m_record->dataPosition),
                static_cast<unsigned long long>(m_record->storedSize),
                static_cast<unsigned long long>(m_record->fileSize), m_record->blockFlags,
                static_cast<int>(m_record->block.patchBit));
}

// The sector offset table (sector count + 1 entries, + 1 with a checksum table) at the start of
// the stored data, and the checksum table it points to. The table is hostile input: offsets must
// start at the table's own size, grow strictly, give no sector more stored bytes than it has
// contents, and stay within the stored size.
bool SectorReadHandler::LoadSectorTables(bool localityTest) {
  if (m_tablesLoaded) return true;
  // Ordinary loads leave here, so the code below runs only for a locality test, which must answer
  // from local data and fetch nothing.
  if (!localityTest) return LoadSectorTablesOf(this);
  const bool withChecksums = (m_record->blockFlags & F::kBlockSectorChecksums) != 0;
  // Three sectors need 4 entries or 16 bytes, and with a checksum table 5 entries or 20 bytes.
  const uint32_t entries = m_sectorCount + (withChecksums ? 2 : 1);
  const uint32_t tableBytes = entries * 4;
  K::ArchiveRecord* archive = m_record->archive;
  // The tested range always has room for the optional extra entry, so it covers both table forms.
  if (localityTest && m_file &&
      !m_file->IsRangeLocal(m_file->GetBaseOffset() + m_base, int64_t{m_sectorCount} * 4 + 8)) {
    return false;
  }
  // With raw-data MD5s the table is read through the MD5 check, which loads the file's whole MD5
  // table first: that must be local too, or the test itself would fetch it.
  const uint32_t rawChunk = archive != nullptr ? archive->header.rawChunkSize : 0;
  if (localityTest && m_file && rawChunk > 0) {
    const uint64_t stored = m_record->storedSize;
    const int64_t md5Bytes = static_cast<int64_t>((stored + rawChunk - 1) / rawChunk * 16);
    if (!m_file->IsRangeLocal(m_file->GetBaseOffset() + m_base + static_cast<int64_t>(stored),
                              md5Bytes)) {
      return false;
    }
  }
  std::vector<uint8_t> bytes(tableBytes);
  if (!RawRead(bytes.data(), 0, tableBytes)) return false;
  // Mirrors EncodeOffsetTable, which enciphers with the key minus 1. Sector 0 uses the key itself,
  // so the table and the first sector do not share one.
  if ((m_record->blockFlags & F::kBlockEncryptionMask) != 0) {
    K::DecipherBytes(bytes.data(), bytes.size(), m_fileKey - 1);
  }
  std::vector<uint32_t>& table = m_record->sectorOffsets;
  // The shared table is filled before it is checked. After a failure it may hold rejected values,
  // but m_tablesLoaded stays false, so ReadData loads again before using it.
  table.assign(size_t{m_sectorCount} + 2, 0);
  for (uint32_t i = 0; i < entries; ++i) table[i] = K::Le32(bytes.data() + 4 * i);
  // Makes the checksum table empty for files without one, so the code below needs no second case.
  if (!withChecksums) table[m_sectorCount + 1] = table[m_sectorCount];
  // Sector 0 follows the table directly, so its offset must equal the table's size. This also
  // catches most tables deciphered with a wrong key.
  if (table[0] != tableBytes) return false;
  for (uint32_t i = 0; i < m_sectorCount; ++i) {
    // Growth is tested first so that the unsigned subtraction cannot wrap. The upper bound matters
    // for ReadAndDecompressData, whose decoding within one buffer needs every sector to be no
    // longer stored than unpacked.
    if (table[i + 1] <= table[i] || table[i + 1] - table[i] > SizeOfSector(i)) return false;
  }
  const uint32_t sectorsEnd = table[m_sectorCount];
  const uint32_t checksumEnd = table[m_sectorCount + 1];
  // Offsets have 32 bits, so for a stored size of 4 GiB or more the upper limit holds by itself
  // and is not tested.
  if (checksumEnd < sectorsEnd ||
      (m_record->storedSize < 0x100000000ull && checksumEnd > m_record->storedSize)) {
    return false;
  }
  const uint32_t checksumBytes = checksumEnd - sectorsEnd;
  if (checksumBytes > 0) {
    const uint32_t expected = m_sectorCount * 4;
    // The packed checksums may take at most 4 bytes per sector, which also bounds the allocation
    // below.
    if (checksumBytes > expected) return false;
    // The checksums lie behind the last sector, outside the range tested at the start, so they
    // need their own locality test.
    if (localityTest && m_file &&
        !m_file->IsRangeLocal(m_file->GetBaseOffset() + m_base + sectorsEnd, checksumBytes)) {
      return false;
    }
    std::vector<uint8_t> stored(checksumBytes);
    std::vector<uint8_t> values(expected);
    uint32_t length = expected;
    // Decompress changes the length to what it produced, and anything but one full value per
    // sector is refused.
    if (!RawRead(stored.data(), sectorsEnd, checksumBytes) ||
        !System_KComp::Decompress(values.data(), &length, stored.data(), checksumBytes) ||
        length != expected) {
      return false;
    }
    m_checksums.resize(m_sectorCount);
    for (uint32_t i = 0; i < m_sectorCount; ++i) m_checksums[i] = K::Le32(values.data() + 4 * i);
  }
  // Set only after every check has passed. From here on reads enter at ReadData directly instead
  // of going through InitializeAndRead.
  m_tablesLoaded = true;
  m_record->readEntry = ReadDataTrampoline;
  return true;
}

// The lock is held for the table load alone, and ReadData takes it again for the read itself.
bool SectorReadHandler::InitializeAndRead(void* buffer, int64_t offset, uint32_t* count) {
  {
    std::lock_guard<Quillmar::Lock::RecursiveMutex> lock(m_mutex);
    if (!LoadSectorTables(false)) {
      K::ReportError(K::KFILE_ERROR_INVALID_PARAMETER, "%s - fail to repair offset %lld amount %d",
                     "InitializeAndRead", static_cast<long long>(offset), static_cast<int>(*count));
      return false;
    }
  }
  return ReadData(buffer, offset, count);
}

// Decipher (when enciphered), check the sector checksum (when the table has one), decompress.
bool SectorReadHandler::TransformSector(uint8_t* source, uint8_t* destination, uint32_t stored,
                                        uint32_t expected, uint32_t sector) {
  // Works in place, so the source bytes are changed and cannot be deciphered a second time.
  if ((m_record->blockFlags & F::kBlockEncryptionMask) != 0) {
    K::DecipherBytes(source, stored, m_fileKey + sector);
  }
  // The order mirrors EncodeSector, which takes the checksum of the compressed bytes before
  // enciphering them. A stored 0 means the sector was not checked, so it is passed over.
  if (sector < m_checksums.size() && m_checksums[sector] != 0) {
    uint32_t actual = Adler32Of(source, stored, 0);
    // The writer stores a real sum of 0 as 0xFFFFFFFF to keep 0 free for "not checked"; the same
    // swap is needed here for the two to match.
    if (actual == 0) actual = 0xFFFFFFFF;
    if (actual != m_checksums[sector]) {
      K::ReportDetail(K::KFILE_ERROR_FILE_INVALID, K::kArchiveDetailTag,
                      "%s - fail to validate checksum %u %u", "ProcessSectors", actual,
                      m_checksums[sector]);
      return false;
    }
  }
  uint32_t length = expected;
  if ((m_record->blockFlags & F::kBlockCompressionMask) == F::kBlockCompressed) {
    return System_KComp::Decompress(destination, &length, source, stored) && length == expected;
  }
  // Equal sizes mean that the sector was stored without packing. Source and destination may
  // overlap in the caller's buffer, hence memmove and not memcpy.
  if (stored == expected) {
    if (destination != source) std::memmove(destination, source, stored);
    return true;
  }
  // The decoder may not read and write one buffer at once.
  std::vector<uint8_t> input(source, source + stored);
  return Quillmar::Compression::ExplodeBuffer(destination, &length, input.data(), stored) &&
         length == expected;
}

bool SectorReadHandler::ProcessSectors(uint8_t* source, uint8_t* destination, uint32_t first,
                                       uint32_t last) {
  const std::vector<uint32_t>& table = m_record->sectorOffsets;
  for (uint32_t i = first; i <= last; ++i) {
    const uint32_t stored = table[i + 1] - table[i];
    const uint32_t expected = SizeOfSector(i);
    if (!TransformSector(source, destination, stored, expected, i)) {
      char entry[128];
      RecordEntry(entry, sizeof entry);
      K::ReportError(K::KFILE_ERROR_FILE_INVALID, "%s - transform error %u, %u %u entry: %s",
                     "ProcessSectors", i, stored, expected, entry);
      // The error handler decides whether a damaged sector ends the read. Without a handler the
      // read fails.
      if (!m_record->errorHandler ||
          !m_record->errorHandler->HandleSectorTransformError(m_record, i)) {
        return false;
      }
      // Skipped: the sector reads as zeros. Its bytes end before the next sector's stored bytes.
      std::memset(destination, 0, expected);
    }
    // Advances by the stored size even for a zeroed sector, so the next sector still starts at its
    // own bytes.
    source += stored;
    destination += expected;
  }
  return true;
}

// The offset must be on a sector boundary, and the range must end on one or at the end of the
// file. Count must not be 0, or the last sector would be computed from the byte before the offset.
// ReadData returns early for empty reads.
bool SectorReadHandler::ReadAndDecompressData(uint8_t* buffer, uint64_t offset, uint32_t count) {
  const std::vector<uint32_t>& table = m_record->sectorOffsets;
  const uint32_t first = static_cast<uint32_t>(offset / m_sectorSize);
  const uint32_t last = static_cast<uint32_t>((offset + count - 1) / m_sectorSize);
  // Keeps table[last + 1] inside the table.
  if (last >= m_sectorCount) return false;
  const uint32_t stored = table[last + 1] - table[first];
  // In a file of 10000 bytes with sectors of 4096, a read of 5904 at 4096 covers sectors 1 and 2
  // and gives 4096 + 1808 = 5904.
  const uint64_t expected = uint64_t{last - first} * m_sectorSize + SizeOfSector(last);
  char entry[128];
  // The second condition guards the end of the buffer, since whole sectors are written whatever
  // count says.
  if (stored > expected || expected > count) {
    // A stored run longer than its contents would land in front of the buffer.
    RecordEntry(entry, sizeof entry);
    K::ReportError(K::KFILE_ERROR_FILE_INVALID, "%s - transform error %u, %u %u entry: %s",
                   "ReadAndDecompressData", first, stored, static_cast<uint32_t>(expected), entry);
    return false;
  }
  // With 3000 stored and 5904 expected bytes the input starts 2904 bytes into the buffer. As no
  // sector is stored longer than it unpacks, the output of one sector never reaches the stored
  // bytes of the next.
  uint8_t* source = buffer + (expected - stored);
  if (!RawRead(source, table[first], stored)) {
    RecordEntry(entry, sizeof entry);
    K::ReportError(K::KFILE_ERROR_FILE_IO_ERROR, "%s - PerformRead error %u %u %u %u entry: %s",
                   "ReadAndDecompressData", static_cast<uint32_t>(offset), table[first], stored,
                   static_cast<uint32_t>(expected), entry);
    return false;
  }
  return ProcessSectors(source, buffer, first, last);
}

bool SectorReadHandler::LoadStaging(uint32_t sector) {
  if (m_stagingIndex == sector) return true;
  // Cleared before the load because a failed decode may leave the buffer half overwritten.
  // Otherwise a later read of the old sector would be served from it.
  m_stagingIndex = -1;
  if (!ReadAndDecompressData(StagingData(), uint64_t{sector} * m_sectorSize,
                             SizeOfSector(sector))) {
    return false;
  }
  m_stagingIndex = sector;
  return true;
}

bool SectorReadHandler::AllocateStaging() {
  // A single unit is decoded whole, so its staging sector is the whole file: a declared size is
  // trusted only when the unit's stored bytes are really there, and a size that cannot be had
  // fails the read instead of the process.
  if ((m_record->blockFlags & F::kBlockSingleUnit) != 0 && m_file) {
    const int64_t available = m_file->GetSize();
    // A negative size is taken as unknown and skips the range test, while a unit with no stored
    // bytes is always refused.
    if (m_record->storedSize == 0 ||
        (available >= 0 && m_base + static_cast<int64_t>(m_record->storedSize) > available)) {
      char entry[128];
      RecordEntry(entry, sizeof entry);
      K::ReportError(K::KFILE_ERROR_FILE_INVALID, "%s - transform error %u, %u %u entry: %s",
                     "ReadSectors", 0u, static_cast<uint32_t>(m_record->storedSize), m_sectorSize,
                     entry);
      return false;
    }
  }
  if ((m_record->blockFlags & F::kBlockSingleUnit) != 0) {
    // Left uninitialised: only what the decoder writes is ever touched, and the contents count
    // only once a load succeeded.
    m_unitStaging.reset(new (std::nothrow) uint8_t[m_sectorSize]);
    if (!m_unitStaging) {
      K::ReportError(K::KFILE_ERROR_FILE_INVALID, "%s - no staging sector of %u bytes",
                     "ReadSectors", m_sectorSize);
      return false;
    }
  } else {
    // Bounded by the sector size, not by the file size, so the check made for single units is not
    // needed.
    m_staging.assign(m_sectorSize, 0);
  }
  m_stagingIndex = -1;
  return true;
}

bool SectorReadHandler::ReadSectors(uint8_t* out, uint64_t offset, uint32_t count) {
  const uint64_t fileSize = m_record->fileSize;
  // The end of the file counts as a boundary because the last sector may be short. Aligned reads
  // decode straight into the caller's buffer and need no staging.
  const bool aligned = offset % m_sectorSize == 0 &&
                       ((offset + count) % m_sectorSize == 0 || offset + count == fileSize);
  if (aligned) return ReadAndDecompressData(out, offset, count);
  if (StagingData() == nullptr && !AllocateStaging()) return false;
  uint64_t pos = offset;
  uint32_t remaining = count;
  if (pos % m_sectorSize != 0) {
    const uint32_t sector = static_cast<uint32_t>(pos / m_sectorSize);
    if (!LoadStaging(sector)) return false;
    // Reading 4000 bytes at 5000 from a file of 10000 with sectors of 4096 starts 904 bytes into
    // sector 1. It copies 3192 bytes from there and leaves 808 for sector 2.
    const uint32_t within = static_cast<uint32_t>(pos % m_sectorSize);
    const uint32_t n = std::min(remaining, SizeOfSector(sector) - within);
    std::memcpy(out, StagingData() + within, n);
    out += n;
    pos += n;
    remaining -= n;
  }
  // Whole sectors skip the staging buffer. A remainder of 10000 bytes that stops before the end of
  // the file is cut to 8192, and one that reaches the end is taken in full, short last sector
  // included.
  if (remaining >= m_sectorSize || (remaining > 0 && pos + remaining == fileSize)) {
    const uint32_t n =
        pos + remaining == fileSize ? remaining : remaining - remaining % m_sectorSize;
    if (!ReadAndDecompressData(out, pos, n)) return false;
    out += n;
    pos += n;
    remaining -= n;
  }
  // The position is on a sector boundary by now, so the copy starts at the front of the staging
  // sector.
  if (remaining > 0) {
    if (!LoadStaging(static_cast<uint32_t>(pos / m_sectorSize))) return false;
    std::memcpy(out, StagingData(), remaining);
  }
  return true;
}

bool SectorReadHandler::ReadData(void* buffer, int64_t offset, uint32_t* count) {
  std::lock_guard<Quillmar::Lock::RecursiveMutex> lock(m_mutex);
  if (offset < 0) return false;
  *count = IOHandler::AvailableBytes(offset, *count);
  // Nothing to read is a success with a count of 0, not an error.
  if (*count == 0) return true;
  // Needed for calls that do not come through InitializeAndRead.
  if (!m_tablesLoaded && !LoadSectorTables(false)) return false;
  if (ReadSectors(static_cast<uint8_t*>(buffer), static_cast<uint64_t>(offset), *count)) {
    return true;
  }
  // With streamed storage the failure is passed up, where the range can be fetched again and the
  // read repeated. Only files without it are offered to the error handler here.
  if (HasStreamedStorage()) return false;
  if (m_record->errorHandler &&
      m_record->errorHandler->HandleNonStreamableFileError(m_record, buffer, offset, *count)) {
    return true;
  }
  K::ReportError(K::KFILE_ERROR_INVALID_PARAMETER,
                 "%s - fail to repair non-streamed file offset %lld amount %d", "ReadData",
                 static_cast<long long>(offset), static_cast<int>(*count));
  return false;
}

bool SectorReadHandler::GetPhysicalAddressSpan(int64_t* offset, uint32_t* count,
                                               bool localityTest) {
  const uint64_t fileSize = m_record->fileSize;
  // A start outside the contents gives an empty span at the end of the stored bytes and still
  // succeeds.
  if (*offset < 0 || static_cast<uint64_t>(*offset) >= fileSize) {
    *offset = static_cast<int64_t>(m_record->storedSize);
    *count = 0;
    return true;
  }
  // A read of the whole file needs all stored bytes, tables included, so it is answered without
  // loading them.
  if (*offset == 0 && *count >= fileSize) {
    *count = static_cast<uint32_t>(m_record->storedSize);
    return true;
  }
  std::lock_guard<Quillmar::Lock::RecursiveMutex> lock(m_mutex);
  if (!m_tablesLoaded && !LoadSectorTables(localityTest)) {
    K::ReportError(K::KFILE_ERROR_INVALID_PARAMETER,
                   "%s - fail to initialize sector table for read offset %lld amount %d",
                   "GetPhysicalAddressSpan", static_cast<long long>(*offset),
                   static_cast<int>(*count));
    return false;
  }
  const std::vector<uint32_t>& table = m_record->sectorOffsets;
  // A unit can only be decoded as a whole, so even one byte of it needs all of its stored bytes.
  if ((m_record->blockFlags & F::kBlockSingleUnit) != 0) {
    *offset = 0;
    *count = table[1];
    return true;
  }
  const uint32_t first = static_cast<uint32_t>(static_cast<uint64_t>(*offset) / m_sectorSize);
  // The limit keeps table[last + 1] within the sector entries: in a file of 8192 bytes a read to
  // the end gives 8192 / 4096 = 2, which becomes 1. The sector count is at least 1 here, since the
  // offset was found to lie inside the file.
  const uint32_t last = static_cast<uint32_t>(std::min<uint64_t>(
      (static_cast<uint64_t>(*offset) + *count) / m_sectorSize, m_sectorCount - 1));
  *offset = table[first];
  *count = table[last + 1] - table[first];
  return true;
}

}  // namespace System_Kavex
