/*
 * Opens, reads and closes one file of an archive by sending requests through the record's layer
 * stack. A record comes from OpenFileInArchive, serves any number of reads, and needs
 * CloseFileInArchive before its owner destroys it, since closing sends the request but does not
 * free the record. ReadWholeFileInArchive runs that whole sequence for callers that want the
 * contents in memory.
 */
#include "archive/Packages/Kavex/internal/FileInArchive.h"

#include "archive/Packages/Kavex/internal/ArchiveRecord.h"
#include "archive/Packages/Kavex/internal/IOHandler.h"
#include "archive/Packages/Kavex/internal/IOStack.h"

namespace Quillmar::Kavex {

namespace S = System_Kavex;

bool OpenFileInArchive(ArchiveRecord* archive, const char* name, const BlockRecord& block,
                       uint32_t blockIndex, uint32_t openFlags, std::unique_ptr<FileRecord>* out) {
  out->reset();
  auto record = std::make_unique<FileRecord>();
  record->stack = S::IOStackManager::Get().GetStack(S::kLayerArchiveFile);
  record->name = name != nullptr ? name : "";
  record->archive = archive;
  record->archiveHandle = archive->handle;
  record->block = block;
  record->dataPosition = static_cast<int64_t>(block.dataPosition);
  record->storedSize = block.storedSize;
  record->fileSize = block.fileSize;
  record->blockFlags = block.flags;
  record->blockIndex = blockIndex;
  record->openFlags = openFlags;
  S::IORequest open;
  open.code = S::kIOOpen;
  open.name = record->name.c_str();
  open.openFlags = openFlags;
  // The request points at the record's own copies of the name and block, not at the caller's
  // arguments.
  open.blockEntry = &record->block;
  open.blockIndex = blockIndex;
  // On failure the record is destroyed here and the caller's pointer stays null.
  if (!S::DispatchRecord(record.get(), &open)) return false;
  *out = std::move(record);
  return true;
}

// On entry count is the number of bytes wanted, on return the number read, and 0 after a failure.
bool ReadFileInArchive(FileRecord* record, void* buffer, int64_t offset, uint32_t* count) {
  S::IORequest read;
  read.code = S::kIORead;
  read.buffer = buffer;
  read.offset = offset;
  read.count = *count;
  const bool ok = S::DispatchRecord(record, &read);
  *count = ok ? read.count : 0;
  return ok;
}

bool CloseFileInArchive(FileRecord* record) {
  S::IORequest close;
  close.code = S::kIOClose;
  return S::DispatchRecord(record, &close);
}

bool ReadWholeFileInArchive(ArchiveRecord* archive, const char* name, const BlockRecord& block,
                            uint32_t blockIndex, std::vector<uint8_t>* out) {
  out->clear();
  // Keeps the size within the 32-bit request count.
  if (block.fileSize > 0x7FFFFFFF) return false;
  std::unique_ptr<FileRecord> record;
  if (!OpenFileInArchive(archive, name, block, blockIndex, 0, &record)) return false;
  out->resize(static_cast<size_t>(block.fileSize));
  uint32_t count = static_cast<uint32_t>(out->size());
  // A short read counts as failure, though the buffer keeps its full size.
  const bool read = ReadFileInArchive(record.get(), out->data(), 0, &count) && count == out->size();
  // Runs even after a failed read, so an opened record is always closed.
  const bool closed = CloseFileInArchive(record.get());
  return read && closed;
}

}  // namespace Quillmar::Kavex
