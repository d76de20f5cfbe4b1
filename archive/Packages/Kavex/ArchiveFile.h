// The archive level's view of an archive's underlying file: the operations the handle table, the
// opener and the write-cache backup restore ask of it. The I/O layer stacks of open file records
// implement it; until they are installed, OpenArchiveFile opens a plain file of the core file
// interface (CoreArchiveFile below).
//
// Counted (Quillmar::Lock::RefCounted): the archive record holds one reference and shares it with
// its views. One thread at a time uses an object unless its implementation serialises calls.
#pragma once

#include <cstdint>

#include "core/System/File/FileTypes.h"
#include "core/System/Lock/RefCounted.h"

namespace Quillmar::Kavex {

class IArchiveFile : public Quillmar::Lock::RefCounted {
 public:
  // Offsets of ReadAt, WriteAt, GetSize and SetSize are relative to the base offset (0 until it
  // is set), as in the base-offset layer. The count done is stored in *done (may be null) and may
  // be short at the end of the file.
  virtual bool ReadAt(void* buffer, int64_t offset, uint32_t count, uint32_t* done) = 0;
  virtual bool WriteAt(const void* buffer, int64_t offset, uint32_t count, uint32_t* done) = 0;
  // -1 when the size cannot be had.
  virtual int64_t GetSize() = 0;
  virtual bool SetSize(int64_t size) = 0;
  virtual bool Flush() = 0;
  // The release-buffers request: drop cached units (written data is kept).
  virtual bool ReleaseBuffers() = 0;
  // Close the file and open its path again with the same mode.
  virtual bool Reopen() = 0;
  virtual void SetBaseOffset(int64_t base) = 0;
  virtual int64_t GetBaseOffset() const = 0;
  // The path the file was opened with.
  virtual const char* Name() const = 0;

  // The core file handle the bytes are read through (null when there is none, as for a file in
  // memory). A handle of the streaming layer makes the file a streamed one.
  virtual File::Handle* StorageHandle() const { return nullptr; }

  // The storage queries, in absolute file positions. By default they are answered by the
  // installed streamed storage (StreamedStorage.h) for StorageHandle(): a file that is not
  // streamed is wholly local, has no local amount (-1) and cannot be marked missing.
  // Whether [offset, offset + count) is present locally without a fetch.
  virtual bool IsRangeLocal(int64_t offset, int64_t count);
  // -1 not streamed, 0 no local data file, else the present bytes of the range.
  virtual int64_t GetLocalAmount(int64_t offset, int64_t count);
  // Throws the range away locally, so that the next read fetches it again.
  virtual bool MarkRangeMissing(int64_t offset, int64_t count);
  virtual bool HasStreamedStorage();
  // Whether fetched bytes are stored locally (a range marked missing is rewritten by a read).
  virtual bool IsStorageWritable();
};

// Holds one reference to an IArchiveFile. Movable, copyable (each copy holds its own reference).
class ArchiveFileRef {
 public:
  ArchiveFileRef() = default;
  explicit ArchiveFileRef(IArchiveFile* file) : m_file(file) {
    if (m_file != nullptr) m_file->AddRef();
  }
  ArchiveFileRef(const ArchiveFileRef& other) : ArchiveFileRef(other.m_file) {}
  ArchiveFileRef(ArchiveFileRef&& other) noexcept : m_file(other.m_file) { other.m_file = nullptr; }
  ArchiveFileRef& operator=(ArchiveFileRef other) noexcept {
    IArchiveFile* old = m_file;
    m_file = other.m_file;
    other.m_file = old;
    return *this;
  }
  ~ArchiveFileRef() { Reset(); }

  void Reset() {
    if (m_file != nullptr) m_file->Release();
    m_file = nullptr;
  }
  IArchiveFile* Get() const { return m_file; }
  IArchiveFile* operator->() const { return m_file; }
  explicit operator bool() const { return m_file != nullptr; }

 private:
  IArchiveFile* m_file = nullptr;
};

// The flags of the archive file open (those of KFileOpenIOFileWithOffset): 4 writable,
// 0x8000 handed to the file-system open mode, 0x40 no caching.
enum ArchiveFileOpenFlag : uint32_t {
  kArchiveFileWritable = 0x4,
  kArchiveFileNoCache = 0x40,
  kArchiveFileModeBit = 0x8000,
};
// The core file open mode for those flags: 519 writable, else 4101; | 8 with 0x8000; | 64 with
// 0x40.
uint32_t ArchiveFileOpenMode(uint32_t flags);

// Opens an archive's file. On failure the file layers' error details are left as they are (the
// opener tells "cannot be opened" from "absent" by them).
using ArchiveFileOpener = bool (*)(const char* path, uint32_t flags, ArchiveFileRef* out);
// The opener used by KFileOpenArchive; the I/O layer stacks install theirs at start-up. Null
// restores the plain-file opener.
void SetArchiveFileOpener(ArchiveFileOpener opener);
bool OpenArchiveFile(const char* path, uint32_t flags, ArchiveFileRef* out);

// The plain-file implementation over a Quillmar::File handle.
bool OpenCoreArchiveFile(const char* path, uint32_t flags, ArchiveFileRef* out);

// The underlying file of an open archive and its raw chunk size (0 without raw-data MD5s): for a
// view those of the archive it views, parents followed up. False when no such archive is open;
// a folder archive answers true with no file. `file` and `rawChunkSize` may be null. Any thread.
bool GetArchiveStorage(uint64_t archive, ArchiveFileRef* file, uint32_t* rawChunkSize);

}  // namespace Quillmar::Kavex
