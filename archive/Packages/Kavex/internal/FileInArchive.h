// Opening and reading a file inside an archive through its I/O stack (archive-file layer, the
// handler chosen for its block): what the table loader needs to read "(listfile)" and
// "(attributes)", and the record the file-handle operations build on.
//
// The record is owned by the caller (unique_ptr) and used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "archive/Packages/Kavex/internal/FileRecord.h"

namespace Quillmar::Kavex {

struct ArchiveRecord;

// Fills a record for the block and sends its stack (0x2) the open request.
bool OpenFileInArchive(ArchiveRecord* archive, const char* name, const BlockRecord& block,
                       uint32_t blockIndex, uint32_t openFlags, std::unique_ptr<FileRecord>* out);
// Reads up to *count bytes at offset; *count is what was read.
bool ReadFileInArchive(FileRecord* record, void* buffer, int64_t offset, uint32_t* count);
bool CloseFileInArchive(FileRecord* record);
// Opens, reads the whole file and closes it.
bool ReadWholeFileInArchive(ArchiveRecord* archive, const char* name, const BlockRecord& block,
                            uint32_t blockIndex, std::vector<uint8_t>* out);

}  // namespace Quillmar::Kavex
