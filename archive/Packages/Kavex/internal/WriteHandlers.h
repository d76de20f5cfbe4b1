// The write handlers: the bottom of the write path of a file being written into an archive.
//
// KavexReadWriteHandler writes an uncompressed file front to back: its first write places it at
// the archive's end of data (AllocateSpace), its last byte gives the block entry the exists
// flag. SectorReadWriteHandler compresses the file sector by sector (the archive's compression
// list, zlib when it is empty), enciphers sectors of enciphered files, keeps the sector offset
// table and the sector checksum table, and writes them at the end (Finalize); it places the file
// at the end of data under the archive's append mutex, which it holds until the placement is
// committed (Finalize, KFileFlushFileRange or its destructor), so one archive appends one file
// at a time. The in-place variants rewrite a file inside the space it already has.
//
// One handler per open file record (FileRecord::handler), used by the record's single owner.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "archive/Packages/Kavex/Compression/KComp.h"
#include "archive/Packages/Kavex/internal/IOHandler.h"

namespace System_Kavex {

class KavexReadWriteHandler : public KavexReadHandler {
 public:
  using KavexReadHandler::KavexReadHandler;
  bool Write(const void* buffer, int64_t offset, uint32_t count) override;
  bool Finish() override;
  void SetExpectedSize(uint64_t size) override { m_expected = size; }

 protected:
  // Places an unplaced file with a block entry at the end of data.
  bool PlaceWhole();
  // Sets the exists flag and writes the record's block into the table (and the raw-data MD5s).
  void Complete();

  uint32_t m_written = 0;
  uint64_t m_expected = 0;
  uint64_t m_allocated = 0;  // size taken at placement
  bool m_completed = false;
};

class KavexInPlaceReadWriteHandler final : public KavexReadWriteHandler {
 public:
  using KavexReadWriteHandler::KavexReadWriteHandler;
  bool Write(const void* buffer, int64_t offset, uint32_t count) override;
  bool Finish() override { return true; }
};

class SectorReadWriteHandler : public SectorReadHandler {
 public:
  SectorReadWriteHandler(Quillmar::Kavex::FileRecord* record, Quillmar::Kavex::ArchiveFileRef file,
                         uint32_t archiveSectorSize);
  ~SectorReadWriteHandler() override;

  bool Write(const void* buffer, int64_t offset, uint32_t count) override;
  bool Finish() override;
  bool PrepareWrite() override;
  void SetExpectedSize(uint64_t size) override { m_expected = size; }

  virtual bool WriteChecksumTable();
  virtual bool Finalize();
  virtual bool WriteRawExtending(const void* buffer, int64_t offset, uint32_t count);
  virtual bool WriteSectors(const uint8_t* source, uint32_t first, uint32_t count);

  // Commits a placement at the end of the archive (end of data and reservation settled, the
  // append mutex released). Answers whether one was pending.
  bool CommitPlacement();

 protected:
  // Sector count, single-unit choice and table[0] for the current file size.
  void SetUpSectors();
  uint32_t TableBytes() const;
  bool Place();
  void RefreshKey();
  void RewriteBlock();
  // Moves the sectors written so far so that they start at newStart (the table shrank).
  bool MoveWrittenSectors(uint32_t written, uint32_t newStart);
  bool BuildChecksumTable(std::vector<uint8_t>* bytes);
  void EncodeOffsetTable(std::vector<uint8_t>* bytes) const;

  std::vector<System_KComp::CompressionMethod> m_compression;
  std::vector<uint8_t> m_scratch;
  uint32_t m_written = 0;
  uint64_t m_expected = 0;
  bool m_appended = false;
  // Held from the placement at the end of the data to its commit (possibly across calls).
  std::unique_lock<Quillmar::Lock::RecursiveMutex> m_appendLock;
  bool m_finalized = false;
  bool m_failed = false;  // a sector could not be written
};

class SectorInPlaceReadWriteHandler final : public SectorReadWriteHandler {
 public:
  using SectorReadWriteHandler::SectorReadWriteHandler;
  bool Write(const void* buffer, int64_t offset, uint32_t count) override;
  bool WriteChecksumTable() override;
  bool Finalize() override;
  bool WriteSectors(const uint8_t* source, uint32_t first, uint32_t count) override;
};

// Builds the handler and error handler of a file opened for writing (open flag 4 on a writable
// archive) or for rewriting in place (0x200), and sets the record's entries.
bool BuildWriteHandler(Quillmar::Kavex::FileRecord* record, uint32_t openFlags, bool compressed);

}  // namespace System_Kavex
