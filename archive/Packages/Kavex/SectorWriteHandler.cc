// The sector write handlers: compressed files written sector by sector (or as one unit), with the
// sector offset table in front of the sectors and the sector checksum table behind them.
//
// Stored layout of a file in sectors: [offset table][sector 0]...[sector n-1][checksum table];
// the offset table holds n + 1 offsets (n + 2 with the checksum flag) relative to the data
// position, enciphered with the file key - 1 for enciphered files. A file of one sector is
// stored as one unit without an offset table. Sector i is enciphered with the file key + i after
// its checksum (Adler-32 from 0 of the compressed bytes, 0 stored as 0xFFFFFFFF) was taken.
//
// A write that brings many whole sectors encodes them on several threads (EncodingRuns), each a
// run of sectors of its own; the caller's thread waits for them.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "archive/Packages/Kavex/ByteOrder.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/internal/ArchiveRecord.h"
#include "archive/Packages/Kavex/internal/ArchiveWriter.h"
#include "archive/Packages/Kavex/internal/IOChecksum.h"
#include "archive/Packages/Kavex/internal/KavexCrypt.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "archive/Packages/Kavex/internal/SectorEncoding.h"
#include "archive/Packages/Kavex/internal/WriteHandlers.h"

namespace System_Kavex {

namespace K = Quillmar::Kavex;
namespace F = Quillmar::Kavex::Format;
using K::ReadEntry;

namespace {
constexpr uint32_t kMoveChunk = 65536;
// A write of many sectors is encoded in runs of at least this many sectors, each on a thread of
// its own, up to one per processor and kMostEncodingRuns (compression is the writer's costly
// part, and the installer writes one file at a time).
constexpr uint32_t kSectorsPerRun = 32;
constexpr uint32_t kMostEncodingRuns = 16;

uint32_t EncodingRuns(uint32_t sectors) {
  const uint32_t processors = std::max(1u, std::thread::hardware_concurrency());
  return std::max(1u, std::min({sectors / kSectorsPerRun, kMostEncodingRuns, processors}));
}
}  // namespace

SectorReadWriteHandler::SectorReadWriteHandler(K::FileRecord* record, K::ArchiveFileRef file,
                                               uint32_t archiveSectorSize)
    : SectorReadHandler(record, std::move(file), archiveSectorSize) {
  K::ArchiveRecord* archive = record->archive;
  m_compression = CompressionListOf(archive != nullptr ? archive->compressionList
                                                       : std::vector<uint8_t>());
}

SectorReadWriteHandler::~SectorReadWriteHandler() {
  CommitPlacement();
}

uint32_t SectorReadWriteHandler::TableBytes() const {
  if ((m_record->blockFlags & F::kBlockSingleUnit) != 0) return 0;
  const bool checksums = (m_record->blockFlags & F::kBlockSectorChecksums) != 0;
  return (m_sectorCount + (checksums ? 2 : 1)) * 4;
}

void SectorReadWriteHandler::SetUpSectors() {
  const uint32_t archiveSector = m_record->archive->header.SectorSize();
  const uint64_t size = m_record->fileSize;
  const uint64_t count = size == 0 ? 0 : (size - 1) / archiveSector + 1;
  if (size == 0) {
    // An empty file: no sector, no table, nothing stored.
    m_sectorSize = archiveSector;
    m_sectorCount = 0;
    m_checksums.clear();
  } else if (count < 2 || (m_record->blockFlags & F::kBlockSingleUnit) != 0) {
    m_record->blockFlags |= F::kBlockSingleUnit;
    m_record->blockFlags &= ~uint32_t{F::kBlockSectorChecksums};
    m_sectorSize = static_cast<uint32_t>(size);
    m_sectorCount = size == 0 ? 0 : 1;
    m_checksums.clear();
  } else {
    m_sectorSize = archiveSector;
    m_sectorCount = static_cast<uint32_t>(count);
  }
  m_record->sectorOffsets.assign(size_t{m_sectorCount} + 2, 0);
  m_record->sectorOffsets[0] = size == 0 ? 0 : TableBytes();
  m_record->readEntry = ReadDataTrampoline;
  m_tablesLoaded = true;
  m_staging.clear();
  m_stagingIndex = -1;
}

void SectorReadWriteHandler::RefreshKey() {
  m_fileKey = K::FileKey(m_record->name.c_str(), m_record->blockFlags,
                         static_cast<uint64_t>(m_record->dataPosition),
                         static_cast<uint32_t>(m_record->fileSize));
}

void SectorReadWriteHandler::RewriteBlock() {
  m_record->block.dataPosition = static_cast<uint64_t>(m_record->dataPosition);
  m_record->block.storedSize = m_record->storedSize;
  m_record->block.fileSize = m_record->fileSize;
  m_record->block.flags = m_record->blockFlags;
  K::ArchiveRecord* archive = m_record->archive;
  if (archive->tables && m_record->blockIndex < archive->tables->blocks.size()) {
    K::StoreBlockEntry(archive, m_record->blockIndex, m_record->block);
  }
}

// Placement at the end of the data: the append mutex stays held until the commit.
bool SectorReadWriteHandler::Place() {
  if (m_base >= 0) return true;
  K::ArchiveRecord* archive = m_record->archive;
  K::ArchiveWriteState& state = K::WriteStateOf(archive);
  std::unique_lock<Quillmar::Lock::RecursiveMutex> append(state.appendMutex);
  {
    std::lock_guard<Quillmar::Lock::RecursiveMutex> counters(state.counterMutex);
    if (state.pendingAppender == nullptr && state.endOfData != K::kUnknownEnd) {
      m_base = static_cast<int64_t>(state.endOfData);
      state.pendingAppender = this;
    }
  }
  if (m_base < 0) {
    // Another file of this thread is being appended; placing this one would overlap it.
    K::RecordDiagnostic("*** %s: another file is being appended to the archive\n", "WriteSectors");
    return false;
  }
  m_record->dataPosition = m_base;
  m_appended = true;
  m_appendLock = std::move(append);
  RefreshKey();
  return true;
}

bool SectorReadWriteHandler::CommitPlacement() {
  if (!m_appended) return false;
  K::ArchiveRecord* archive = m_record->archive;
  K::ArchiveWriteState& state = K::WriteStateOf(archive);
  const uint64_t stored = m_record->storedSize;
  if (archive->header.rawChunkSize > 0 && stored > 0 && m_finalized) {
    K::WriteRawDataMD5s(archive, static_cast<uint64_t>(m_base), stored);
  }
  {
    std::lock_guard<Quillmar::Lock::RecursiveMutex> counters(state.counterMutex);
    state.endOfData = std::max(
        state.endOfData, static_cast<uint64_t>(m_base) + stored + K::Md5Room(archive, stored));
    const uint64_t promised = m_record->fileSize + K::Md5Room(archive, m_record->fileSize);
    state.reservedSpace -= std::min(state.reservedSpace, promised);
    state.pendingAppender = nullptr;
  }
  m_appended = false;
  m_appendLock.unlock();
  return true;
}

bool SectorReadWriteHandler::WriteRawExtending(const void* buffer, int64_t offset, uint32_t count) {
  if (m_base < 0 && !Place()) return false;
  return RawWrite(buffer, offset, count);
}

bool SectorReadWriteHandler::WriteSectors(const uint8_t* source, uint32_t first, uint32_t count) {
  if (count == 0) return true;
  const bool encrypted = (m_record->blockFlags & F::kBlockEncryptionMask) != 0;
  if (encrypted && m_base < 0 && !Place()) return false;
  SectorEncoding encoding;
  encoding.compression = m_compression;
  encoding.compress = (m_record->blockFlags & F::kBlockCompressionMask) == F::kBlockCompressed;
  encoding.checksums =
      (m_record->blockFlags & F::kBlockSectorChecksums) != 0 && m_sectorCount >= 2;
  encoding.encrypted = encrypted;
  encoding.fileKey = m_fileKey;
  std::vector<uint32_t>& table = m_record->sectorOffsets;
  const size_t capacity = size_t{count} * m_sectorSize;
  if (m_scratch.size() < capacity) m_scratch.resize(capacity);
  if (encoding.checksums && m_checksums.size() < m_sectorCount) {
    m_checksums.resize(m_sectorCount, 0);
  }
  // Each run of sectors is encoded into its own part of the scratch buffer (a stored sector is
  // never longer than the sector), on a thread of its own when the write is large; then the
  // parts are closed up in order and the offsets follow.
  const uint32_t runs = EncodingRuns(count);
  const uint32_t perRun = (count + runs - 1) / runs;
  std::vector<uint32_t> stored(count, 0);
  std::vector<uint8_t> encoded(runs, 1);
  const auto encodeRun = [&](uint32_t run) {
    const uint32_t begin = first + run * perRun;
    const uint32_t end = std::min(first + count, begin + perRun);
    uint8_t* out = m_scratch.data() + size_t{begin - first} * m_sectorSize;
    const uint8_t* in = source + size_t{begin - first} * m_sectorSize;
    for (uint32_t i = begin; i < end; ++i) {
      const uint32_t length = SizeOfSector(i);
      if (!EncodeSector(encoding, i, in, length, out, &stored[i - first],
                        encoding.checksums ? &m_checksums[i] : nullptr)) {
        encoded[run] = 0;
        return;
      }
      out += stored[i - first];
      in += length;
    }
  };
  std::vector<std::thread> helpers;
  for (uint32_t run = 1; run < runs; ++run) helpers.emplace_back(encodeRun, run);
  encodeRun(0);
  for (std::thread& helper : helpers) helper.join();
  // A run that failed on a helper is encoded again here, so that its failure's detail is the
  // caller's.
  for (uint32_t run = 1; run < runs; ++run) {
    if (encoded[run] == 0) {
      encodeRun(run);
      return false;
    }
  }
  if (encoded[0] == 0) return false;
  uint8_t* out = m_scratch.data();
  for (uint32_t run = 0; run < runs; ++run) {
    const uint32_t begin = first + run * perRun;
    const uint32_t end = std::min(first + count, begin + perRun);
    const uint8_t* part = m_scratch.data() + size_t{begin - first} * m_sectorSize;
    size_t partBytes = 0;
    for (uint32_t i = begin; i < end; ++i) {
      table[i + 1] = table[i] + stored[i - first];
      partBytes += stored[i - first];
    }
    if (out != part) std::memmove(out, part, partBytes);
    out += partBytes;
  }
  return WriteRawExtending(m_scratch.data(), table[first],
                           static_cast<uint32_t>(out - m_scratch.data()));
}

// The checksum array compressed with zero runs; empty when the file keeps no checksum table.
bool SectorReadWriteHandler::BuildChecksumTable(std::vector<uint8_t>* bytes) {
  bytes->clear();
  const uint32_t n = m_sectorCount;
  if (m_checksums.empty() || n < 2 || (m_record->blockFlags & F::kBlockSectorChecksums) == 0) {
    return true;
  }
  std::vector<uint32_t> sums(m_checksums);
  sums.resize(n, 0);
  return EncodeChecksumTable(sums, bytes);
}

bool SectorReadWriteHandler::WriteChecksumTable() {
  std::vector<uint32_t>& table = m_record->sectorOffsets;
  const uint32_t n = m_sectorCount;
  std::vector<uint8_t> bytes;
  const bool built = BuildChecksumTable(&bytes);
  table[n + 1] = table[n] + static_cast<uint32_t>(bytes.size());
  if (!built) return false;
  return bytes.empty() ||
         WriteRawExtending(bytes.data(), table[n], static_cast<uint32_t>(bytes.size()));
}

void SectorReadWriteHandler::EncodeOffsetTable(std::vector<uint8_t>* bytes) const {
  System_Kavex::EncodeOffsetTable(m_record->sectorOffsets, TableBytes() / 4,
                                  (m_record->blockFlags & F::kBlockEncryptionMask) != 0, m_fileKey,
                                  bytes);
}

bool SectorReadWriteHandler::Finalize() {
  if (m_failed) {
    // Sectors are missing: the entry does not come to exist (and is dropped when the archive is
    // written); what was placed is given back.
    m_record->storedSize = 0;
    m_record->blockFlags &= ~uint32_t{F::kBlockExists};
    if (m_base < 0) m_record->dataPosition = m_base = 0;
    m_finalized = true;
    RewriteBlock();
    CommitPlacement();
    return false;
  }
  bool ok = WriteChecksumTable();
  std::vector<uint32_t>& table = m_record->sectorOffsets;
  const uint32_t n = m_sectorCount;
  if ((m_record->blockFlags & F::kBlockSingleUnit) == 0 && n >= 1) {
    std::vector<uint8_t> bytes;
    EncodeOffsetTable(&bytes);
    ok = WriteRawExtending(bytes.data(), 0, static_cast<uint32_t>(bytes.size())) && ok;
  }
  if (m_base < 0) {
    // An empty file: nothing was placed.
    m_base = 0;
    m_record->dataPosition = 0;
  }
  m_record->storedSize = table[n + 1];
  m_record->blockFlags |= F::kBlockExists;
  m_finalized = true;
  RewriteBlock();
  CommitPlacement();
  return ok;
}

bool SectorReadWriteHandler::Write(const void* buffer, int64_t offset, uint32_t count) {
  if (offset != m_written || offset < 0 ||
      static_cast<uint64_t>(offset) + count > m_record->fileSize || m_finalized) {
    return false;
  }
  if (count == 0) return true;
  if (offset == 0) SetUpSectors();
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  uint64_t pos = static_cast<uint64_t>(offset);
  uint32_t left = count;
  const uint64_t fileSize = m_record->fileSize;
  bool ok = true;
  if (m_staging.size() < m_sectorSize) m_staging.resize(m_sectorSize);
  const uint32_t within = static_cast<uint32_t>(pos % m_sectorSize);
  if (within != 0 || (left < m_sectorSize && pos + left < fileSize)) {
    const uint32_t sector = static_cast<uint32_t>(pos / m_sectorSize);
    const uint32_t n = std::min(left, SizeOfSector(sector) - within);
    std::memcpy(m_staging.data() + within, p, n);
    p += n;
    pos += n;
    left -= n;
    if (within + n == SizeOfSector(sector)) ok = WriteSectors(m_staging.data(), sector, 1);
  }
  if (ok && left > 0) {
    uint32_t sectors = left / m_sectorSize;
    if (pos + left == fileSize && left % m_sectorSize != 0) ++sectors;
    const uint32_t whole = std::min<uint32_t>(left, sectors * m_sectorSize);
    if (sectors > 0) {
      ok = WriteSectors(p, static_cast<uint32_t>(pos / m_sectorSize), sectors);
      p += whole;
      pos += whole;
      left -= whole;
    }
    if (ok && left > 0) std::memcpy(m_staging.data(), p, left);
  }
  m_written += count;
  if (!ok) m_failed = true;
  if (m_written == fileSize) ok = Finalize() && ok;
  return ok;
}

bool SectorReadWriteHandler::MoveWrittenSectors(uint32_t written, uint32_t newStart) {
  std::vector<uint32_t>& table = m_record->sectorOffsets;
  const uint32_t oldStart = table[0];
  const uint32_t end = table[written];
  std::vector<uint8_t> chunk(kMoveChunk);
  for (uint32_t at = oldStart; at < end;) {
    const uint32_t n = std::min<uint32_t>(kMoveChunk, end - at);
    if (!RawRead(chunk.data(), at, n) || !RawWrite(chunk.data(), at - oldStart + newStart, n)) {
      return false;
    }
    at += n;
  }
  for (uint32_t i = 0; i <= written; ++i) table[i] = table[i] - oldStart + newStart;
  return true;
}

bool SectorReadWriteHandler::Finish() {
  if (m_finalized) return true;
  if (m_written == 0) {
    // Never written: an empty file.
    m_record->fileSize = 0;
    SetUpSectors();
    return Finalize();
  }
  const uint64_t target = m_expected != 0 ? m_expected : m_record->fileSize;
  if (m_written == target && m_written == m_record->fileSize) return true;
  // Cut short: the file is what was written.
  const uint32_t oldSectorSize = m_sectorSize;
  const uint32_t writtenSectors = m_written / oldSectorSize;
  const uint32_t pending = m_written % oldSectorSize;
  std::vector<uint8_t> partial(m_staging.begin(), m_staging.begin() + pending);
  std::vector<uint32_t> offsets = m_record->sectorOffsets;
  std::vector<uint32_t> checksums = m_checksums;
  m_record->fileSize = m_written;
  const uint32_t oldStart = offsets[0];
  SetUpSectors();
  m_checksums = checksums;
  if (m_checksums.size() > m_sectorCount) m_checksums.resize(m_sectorCount);
  if ((m_record->blockFlags & F::kBlockSingleUnit) != 0) m_checksums.clear();
  bool ok = true;
  if (writtenSectors > 0) {
    std::vector<uint32_t>& table = m_record->sectorOffsets;
    const uint32_t newStart = table[0];
    table.assign(table.size(), 0);
    for (uint32_t i = 0; i <= writtenSectors; ++i) table[i] = offsets[i];
    table[0] = oldStart;
    if (newStart != oldStart) ok = MoveWrittenSectors(writtenSectors, newStart);
  }
  if (ok && pending > 0) {
    ok = WriteSectors(partial.data(), m_sectorCount - 1, 1);
  }
  return Finalize() && ok;
}

bool SectorReadWriteHandler::PrepareWrite() {
  if (m_written != 0) return true;
  const uint64_t size = m_record->fileSize;
  const uint64_t count = size == 0 ? 0 : (size - 1) / m_sectorSize + 1;
  if (count > m_sectorCount && (m_record->blockFlags & F::kBlockSingleUnit) == 0) {
    m_sectorCount = static_cast<uint32_t>(count);
    m_record->sectorOffsets.assign(size_t{m_sectorCount} + 2, 0);
  }
  return true;
}

// ---- In place ----
bool SectorInPlaceReadWriteHandler::Write(const void* buffer, int64_t offset, uint32_t count) {
  if (offset != 0 || count > m_record->fileSize || m_base < 0) return false;
  // Nothing on disk changes until the sectors are known to fit; keep the file as it is.
  const uint64_t fileSize = m_record->fileSize;
  const uint32_t flags = m_record->blockFlags, sectorSize = m_sectorSize, sectors = m_sectorCount;
  const std::vector<uint32_t> offsets = m_record->sectorOffsets;
  const bool loaded = m_tablesLoaded;
  const ReadEntry entry = m_record->readEntry;
  m_record->fileSize = count;
  SetUpSectors();
  RefreshKey();
  if (!WriteSectors(static_cast<const uint8_t*>(buffer), 0, m_sectorCount)) {
    m_record->fileSize = fileSize;
    m_record->blockFlags = flags;
    m_sectorSize = sectorSize;
    m_sectorCount = sectors;
    m_record->sectorOffsets = offsets;
    m_tablesLoaded = loaded;
    m_record->readEntry = entry;
    RefreshKey();
    return false;
  }
  m_written = count;
  return Finalize();
}

bool SectorInPlaceReadWriteHandler::WriteSectors(const uint8_t* source, uint32_t first,
                                                 uint32_t count) {
  // Measure first: nothing is written when the sectors would outgrow the file's space.
  const std::vector<uint32_t>& table = m_record->sectorOffsets;
  const bool compress = (m_record->blockFlags & F::kBlockCompressionMask) == F::kBlockCompressed;
  std::vector<uint8_t> trial(m_sectorSize);
  uint64_t end = table[first];
  for (uint32_t i = first; i < first + count; ++i) {
    uint32_t stored = SizeOfSector(i);
    uint8_t needs = 0;
    if (compress &&
        !System_KComp::Compress(
            trial.data(), &stored, &needs, source + uint64_t{i - first} * m_sectorSize,
            SizeOfSector(i), static_cast<uint32_t>(m_compression.size()), m_compression.data())) {
      return false;
    }
    end += stored;
  }
  if (end > m_record->storedSize) return false;
  return SectorReadWriteHandler::WriteSectors(source, first, count);
}

bool SectorInPlaceReadWriteHandler::WriteChecksumTable() {
  std::vector<uint32_t>& table = m_record->sectorOffsets;
  const uint32_t n = m_sectorCount;
  std::vector<uint8_t> bytes;
  if (!BuildChecksumTable(&bytes)) return false;
  // The checksum table must end before the end of the stored size (an exact fit fails too).
  if (!bytes.empty() && table[n] + uint64_t{bytes.size()} >= m_record->storedSize) return false;
  table[n + 1] = table[n] + static_cast<uint32_t>(bytes.size());
  return bytes.empty() || RawWrite(bytes.data(), table[n], static_cast<uint32_t>(bytes.size()));
}

bool SectorInPlaceReadWriteHandler::Finalize() {
  if (!WriteChecksumTable()) return false;
  if ((m_record->blockFlags & F::kBlockSingleUnit) == 0 && m_sectorCount >= 1) {
    std::vector<uint8_t> bytes;
    EncodeOffsetTable(&bytes);
    if (!RawWrite(bytes.data(), 0, static_cast<uint32_t>(bytes.size()))) return false;
  }
  m_record->storedSize = m_record->sectorOffsets[m_sectorCount + 1];
  m_record->blockFlags |= F::kBlockExists;
  m_finalized = true;
  RewriteBlock();
  return true;
}

}  // namespace System_Kavex

int KFileFlushFileRange(KFileHandle* file) {
  if (file == nullptr || *file == nullptr || !(*file)->record) return 0;
  Quillmar::Kavex::FileRecord* record = (*file)->record.Get();
  if (record->archive == nullptr) return 0;
  if (auto* sector = dynamic_cast<System_Kavex::SectorReadWriteHandler*>(record->handler.get())) {
    sector->CommitPlacement();
  }
  return 1;
}
