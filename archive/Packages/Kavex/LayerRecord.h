// What a layer of a file's I/O stack (IOLayer.h), and code that asks where a file's bytes lie,
// may see and change of an open file's record: the record's own fields, the few facts of the
// archive it was read from, and the steps of the archive's write side that a layer placing a
// file's stored bytes itself takes.
//
// A file record (FileRecord) is the library's; outside it the record is only named, and reached
// through a file handle (FileHandle.h: `handle->record.Get()`) or a request (IORequest::record).
// Its fields here are the record's own: a layer that changes them (the delta layer points the
// record at the patch data behind a stored header) changes what the layers below read. The
// record is used by one thread at a time, the one its request runs on, unless the lock layer is
// in its stack; none of these calls locks. A record holds its archive while it lives, so the
// answers about the archive stay good as long as the record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/Packages/Kavex/ArchiveFile.h"
#include "archive/Packages/Kavex/BlockRecord.h"
#include "archive/Packages/Kavex/IOLayer.h"

namespace Quillmar::Kavex {

// The fields of a file record that the layers share. Part of every FileRecord; not made or
// copied on its own.
struct FileRecordFields {
  FileRecordFields(const FileRecordFields&) = delete;
  FileRecordFields& operator=(const FileRecordFields&) = delete;

  const System_Kavex::IOLayerNode* stack = nullptr;  // the top node; GetIOStack switches it
  int64_t position = 0;                              // where the next sequential read starts
  std::unique_ptr<IOLayerState> layerState[kStateCount];

  // A file inside an archive.
  std::string name;
  uint64_t archiveHandle = 0;  // the handle it was opened through; 0 for some writers
  BlockRecord block;           // the file's block record (a copy)
  int64_t dataPosition = 0;    // relative to the archive base; < 0 while not placed
  uint64_t storedSize = 0;
  uint64_t fileSize = 0;
  uint32_t blockFlags = 0;           // Format::BlockFlag
  uint32_t blockIndex = 0xFFFFFFFE;  // 0xFFFFFFFE (kNoBlockIndex) = no block entry
  uint32_t openFlags = 0;            // FileOpenFlag

  // Set when a repair of the file's data succeeded (the patch chains repair their levels).
  bool repaired = false;

 protected:
  FileRecordFields() = default;
  ~FileRecordFields() = default;
};

// The shared fields of a record (which must not be null).
FileRecordFields& Fields(FileRecord* record);
const FileRecordFields& Fields(const FileRecord* record);

}  // namespace Quillmar::Kavex

namespace System_Kavex {

// The state of `slot` that a layer made for the record, as its own type; null when none.
template <typename State>
State* LayerState(Quillmar::Kavex::FileRecord* record, Quillmar::Kavex::IOLayerSlot slot) {
  return static_cast<State*>(Quillmar::Kavex::Fields(record).layerState[slot].get());
}

}  // namespace System_Kavex

namespace Quillmar::Kavex {

// The archive a record was read from. `file` is its underlying file (null for a folder
// archive); `path` is never null.
struct RecordArchive {
  uint64_t handle = 0;
  IArchiveFile* file = nullptr;
  const char* path = "";
  uint32_t openFlags = 0;     // those of KFileOpenArchive
  uint32_t sectorSize = 0;    // of the archive's format
  uint32_t rawChunkSize = 0;  // 0 without raw-data MD5s
};
// False (`out` as constructed) for a record that belongs to no archive.
bool GetRecordArchive(const FileRecord* record, RecordArchive* out);

// The I/O handler at the bottom of a file's stack turns ranges of the contents into reads of the
// archive's file at the record's data position. After a layer moves that position: Refresh takes
// the new one, Reset drops the handler (the next open below builds one afresh); a writer that
// ends with fewer bytes than it was created for tells the handler the size it wrote. Each does
// nothing for a record without a handler.
void RefreshRecordHandler(FileRecord* record);
void ResetRecordHandler(FileRecord* record);
void SetRecordWrittenSize(FileRecord* record, uint64_t size);

// The stored range of the file's sector checksum table (relative to its data position). False
// when it has none: no checksum flag, not read in sectors, the offset table not loaded yet, or an
// empty table.
bool GetChecksumTableSpan(const FileRecord* record, int64_t* offset, int64_t* length);

// Reads and checks the stored header of a patch file (at least 8 bytes, byte 2 = 0, the word at 4
// = 0x80000000), then hands the record to the delta layer (FileHooks::switchToDelta). Other
// files succeed at once. A failure leaves error 104 or 131 as a detail.
bool ReadAndInitializeMetadata(FileRecord* record);

// The content check of a file under signature (SetFileSignature, KFileWrite.h): the MD5 its
// contents must have, false when the record's archive keeps none for its name; and the end of
// the check, which clears the file's signature marker in the record and in its archive.
bool GetRecordSignature(const FileRecord* record, uint8_t md5[16]);
void ClearRecordSignatureMarker(FileRecord* record);

// ---- The write side, for a layer that places a new file's stored bytes itself ----
// The record must be a writer of an archive open for writing (KFileCreateFile), and these are
// called on the thread that writes it, as its writes are; the space calls take the archive's
// space locks themselves.
inline constexpr uint64_t kNoSpace = ~uint64_t{0};
// `size` bytes at the end of the archive's data, relative to the archive base; kNoSpace when
// the archive refuses them (too large) or the record has no archive.
uint64_t AllocateRecordSpace(FileRecord* record, uint64_t size);
// Gives back what the file did not use of `reserved` bytes at `position` (it kept `used`).
void ReleaseRecordSpace(FileRecord* record, uint64_t position, uint64_t reserved, uint64_t used);
// Stores the record's block record into its archive's block table (at the record's block index),
// to be written with the archive's changes.
void SaveRecordBlock(FileRecord* record);
// Writes the raw-data MD5s of the archive's [position, position + size) behind it; true at once
// for an archive without raw-data MD5s.
bool WriteRecordRawDataMD5s(FileRecord* record, uint64_t position, uint64_t size);

}  // namespace Quillmar::Kavex
