// Raw-data MD5 validation: in archives whose header has a raw chunk size above 0, every file's
// stored data is covered by a table of 16-byte MD5s, one per chunk of raw chunk size bytes (the
// last chunk may be shorter), stored right behind the data. The validator is the layer of a
// stored-byte path (stack flag 0x4000) that checks every read against that table, asks the
// path's error handler to repair a chunk that does not match, and keeps the table right while
// data is written.
//
// A file of such an archive reads its stored bytes through a second record (the MD5-verified
// path, made by OpenMD5VerifiedPath): its stack holds the validator layer above a plain handler
// on the archive's file, and the file's own handler is pointed at that path. The path is owned by
// the file's handler (through an IArchiveFile reference) and used on the file's thread.
//
// Failures are recorded as thread error details with code 1006 only (the last error stays).
#pragma once

#include <cstdint>
#include <vector>

#include "archive/Packages/Kavex/internal/FileRecord.h"

namespace Quillmar::Kavex {

// The per-record state of the validator layer.
struct ChunkValidator final : IOLayerState {
  std::vector<uint8_t> md5Table;  // chunk count x 16 bytes once loaded
  bool tableLoaded = false;
  std::vector<uint8_t> chunk;  // one chunk
  // The request being served.
  uint8_t* callerBuffer = nullptr;
  uint32_t callerCount = 0;
  uint32_t chunkSize = 0;
  uint64_t dataSize = 0;  // stored size, or file size when the stored size is 0
  uint32_t chunkCount = 0;
  int64_t base = 0;  // request offsets are relative to it
  bool headPartial = false;
  bool tailPartial = false;
  bool reachesShortLast = false;
  FileRecord* record = nullptr;  // read entry, write entry, error handler
  bool writable = false;
  uint64_t writtenEnd = 0;
  // The user data (no block entry) keeps its table at the data size, whatever was written.
  bool tableAtDataSize = false;

  // Length of chunk i (the last one may be shorter).
  uint32_t LengthOf(uint32_t index) const;
  void ClearRequest();
};

// Classification of a request range: -1 out of range, 0 the whole data, 1 one chunk, 2 spans
// chunks. Sets the validator's three request flags.
int32_t ClassifyRange(ChunkValidator* validator, int64_t offset, uint32_t count);
// Loads the MD5 table (chunk count x 16 bytes at offset data size) once; true when all came.
bool InitializeMD5Buffer(ChunkValidator* validator);
// Checks `length` bytes of chunk `index` at `data`; asks the error handler up to 3 times.
bool ValidateBlock(ChunkValidator* validator, uint8_t* data, uint32_t index, uint32_t length,
                   bool* repaired);
// Validates the request served by the read operation (mode of ClassifyRange, relative offset).
bool ValidateRead(ChunkValidator* validator, int32_t mode, int64_t offset);

// The validator layer's table (flag 0x4000). Its Open takes the chunk size in the request's
// count.
const System_Kavex::IOLayerNode& RawMd5Layer();

// Gives `record` an MD5-verified stored-byte path with chunks of `chunkSize` bytes: every stored
// byte its handler reads (or writes) then passes the validator. `openFlags` 4 makes the path
// writable. `out` (may be null) receives the path's record, which stays owned by the handler.
bool OpenMD5VerifiedPath(FileRecord* record, uint32_t chunkSize, uint32_t openFlags,
                         FileRecord** out);
// The validator of a verified path's record (null when it has none).
ChunkValidator* ValidatorOf(FileRecord* pathRecord);

}  // namespace Quillmar::Kavex
