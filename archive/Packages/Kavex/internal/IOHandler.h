// The I/O handlers: the bottom of the read and write path of a file inside an archive. A handler
// turns ranges of the file's contents into requests of the archive's underlying file: a file
// stored whole adds its data position; a file stored in sectors maps the range onto sectors,
// reads the stored run in one request, deciphers and decompresses it in the caller's buffer
// (stored bytes at the buffer's end, decoded forwards), and checks sector checksums.
//
// One handler per open file record, chosen by BuildIOHandler and owned by the record
// (FileRecord::handler); it holds one reference to the archive's underlying file. Used by the
// record's single owner at a time.
//
// Failures record the thread's error detail (tag 4) and the library's last error: 104 a read of
// stored bytes failed, 1006 a sector failed to decode, 87 the sector tables failed to load or a
// repair failed. The error handler (ErrorHandlers.h) is asked before a read fails.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "archive/Packages/Kavex/ArchiveFile.h"
#include "archive/Packages/Kavex/internal/ErrorHandlers.h"
#include "archive/Packages/Kavex/internal/FileRecord.h"
#include "core/System/Lock/Mutex.h"

namespace System_Kavex {

// Open flags of a file inside an archive that choose the handler.
enum HandlerOpenFlag : uint32_t {
  kFileOpenWrite = 0x4,  // with archive open flag 0x10
  kFileOpenInPlace = 0x200,
  kFileOpenRaw = 0x400,
  kFileOpenStandaloneRepair = 0x800,
};

class IOHandler {
 public:
  IOHandler(Quillmar::Kavex::FileRecord* record, Quillmar::Kavex::ArchiveFileRef file);
  virtual ~IOHandler();
  IOHandler(const IOHandler&) = delete;
  IOHandler& operator=(const IOHandler&) = delete;

  virtual bool ReadData(void* buffer, int64_t offset, uint32_t* count);
  virtual bool InitializeAndRead(void* buffer, int64_t offset, uint32_t* count);
  virtual bool GetPhysicalAddressSpan(int64_t* offset, uint32_t* count, bool localityTest);
  virtual bool Write(const void* buffer, int64_t offset, uint32_t count);
  virtual bool Finish();
  virtual uint32_t AvailableBytes(int64_t offset, uint32_t count);
  virtual void RefreshBase();
  virtual bool PrepareWrite();
  virtual void SetExpectedSize(uint64_t size);
  // Reads exactly `count` stored bytes at base + offset (a short read fails).
  virtual bool RawRead(void* buffer, int64_t offset, uint32_t count);

  // Points the handler at another underlying file and base (the buffer-job target).
  void SetTarget(Quillmar::Kavex::ArchiveFileRef file, int64_t base);
  const Quillmar::Kavex::ArchiveFileRef& Target() const { return m_file; }
  int64_t Base() const { return m_base; }
  Quillmar::Kavex::FileRecord* Record() const { return m_record; }

 protected:
  bool RawWrite(const void* buffer, int64_t offset, uint32_t count);
  // Whether a streaming file stands behind the archive's storage (then reads are not repaired).
  bool HasStreamedStorage() const;

  Quillmar::Kavex::FileRecord* m_record;
  Quillmar::Kavex::ArchiveFileRef m_file;
  int64_t m_base;
};

// Files stored whole and uncompressed, read only.
class KavexReadHandler : public IOHandler {
 public:
  using IOHandler::IOHandler;
  bool ReadData(void* buffer, int64_t offset, uint32_t* count) override;
  bool Write(const void* buffer, int64_t offset, uint32_t count) override { return false; }
  uint32_t AvailableBytes(int64_t offset, uint32_t count) override;
};

// Compressed or imploded files, read only.
class SectorReadHandler : public KavexReadHandler {
 public:
  SectorReadHandler(Quillmar::Kavex::FileRecord* record, Quillmar::Kavex::ArchiveFileRef file,
                    uint32_t archiveSectorSize);
  ~SectorReadHandler() override;

  bool ReadData(void* buffer, int64_t offset, uint32_t* count) override;
  bool InitializeAndRead(void* buffer, int64_t offset, uint32_t* count) override;
  bool GetPhysicalAddressSpan(int64_t* offset, uint32_t* count, bool localityTest) override;
  uint32_t AvailableBytes(int64_t offset, uint32_t count) override;

  uint32_t SectorSize() const { return m_sectorSize; }
  uint32_t SectorCount() const { return m_sectorCount; }
  uint32_t FileKey() const { return m_fileKey; }
  bool TablesLoaded() const { return m_tablesLoaded; }
  // For the sector table loader (SectorTable.h): the checksum array it fills, the end of loading
  // (the read entry becomes ReadData) and whether streamed storage stands behind the archive.
  std::vector<uint32_t>& ChecksumArray() { return m_checksums; }
  void MarkTablesLoaded();
  bool StreamedStorage() const { return HasStreamedStorage(); }

 protected:
  // Loads the sector offset table and the sector checksum table (once).
  bool LoadSectorTables(bool localityTest);
  bool ReadAndDecompressData(uint8_t* buffer, uint64_t offset, uint32_t count);
  bool ProcessSectors(uint8_t* source, uint8_t* destination, uint32_t first, uint32_t last);
  bool TransformSector(uint8_t* source, uint8_t* destination, uint32_t stored, uint32_t expected,
                       uint32_t sector);
  bool LoadStaging(uint32_t sector);
  bool AllocateStaging();
  uint8_t* StagingData() {
    return m_unitStaging ? m_unitStaging.get() : (m_staging.empty() ? nullptr : m_staging.data());
  }
  uint32_t SizeOfSector(uint32_t sector) const;
  bool ReadSectors(uint8_t* buffer, uint64_t offset, uint32_t count);
  void RecordEntry(char* text, size_t size) const;

  uint32_t m_sectorSize;
  uint32_t m_fileKey;
  uint32_t m_sectorCount;
  std::vector<uint32_t> m_checksums;  // empty: sectors are not checked
  std::vector<uint8_t> m_staging;
  std::unique_ptr<uint8_t[]> m_unitStaging;  // a single unit's staging: the whole file
  int64_t m_stagingIndex = -1;
  bool m_tablesLoaded = false;
  Quillmar::Lock::RecursiveMutex m_mutex;
};

// The entries kept in the record: ReadData, InitializeAndRead and Write of the handler.
bool ReadDataTrampoline(IOHandler* handler, void* buffer, int64_t offset, uint32_t* count);
bool InitializeAndReadTrampoline(IOHandler* handler, void* buffer, int64_t offset, uint32_t* count);
bool WriteTrampoline(IOHandler* handler, const void* buffer, int64_t offset, uint32_t count);

// Builds the record's handler and error handler for the open flags (the open operation of the
// archive's file layer) and sets its read and write entries. The record's block fields, archive
// and sector table must be filled. False when the archive has no underlying file.
bool BuildIOHandler(Quillmar::Kavex::FileRecord* record, uint32_t openFlags);

}  // namespace System_Kavex
