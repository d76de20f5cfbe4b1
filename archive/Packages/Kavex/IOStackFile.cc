/*
 * Presents a file record and its layer stack as an IArchiveFile. Each read, write, size, flush or
 * reopen call becomes one IORequest that DispatchRecord sends to the top of the stack, and the
 * answer comes back in the same request. The open request must succeed before the object is made;
 * from then on the object owns the record, and its destructor sends the close. The base offset and
 * the storage handle bypass the stack and use the record directly.
 */
#include "archive/Packages/Kavex/internal/IOStackFile.h"

#include <memory>
#include <string>

#include "archive/Packages/Kavex/internal/FileRecord.h"
#include "archive/Packages/Kavex/internal/IOStack.h"

namespace Quillmar::Kavex {

namespace S = System_Kavex;

namespace {

class IOStackFile final : public IArchiveFile {
 public:
  explicit IOStackFile(std::unique_ptr<FileRecord> record) : m_record(std::move(record)) {}
  ~IOStackFile() override {
    S::IORequest close;
    close.code = S::kIOClose;
    S::DispatchRecord(m_record.get(), &close);
  }

  bool ReadAt(void* buffer, int64_t offset, uint32_t count, uint32_t* done) override {
    return Transfer(S::kIORead, buffer, offset, count, done);
  }
  bool WriteAt(const void* buffer, int64_t offset, uint32_t count, uint32_t* done) override {
    return Transfer(S::kIOWrite, const_cast<void*>(buffer), offset, count, done);
  }
  int64_t GetSize() override {
    S::IORequest r;
    r.code = S::kIOGetSize;
    return S::DispatchRecord(m_record.get(), &r) ? r.offset : -1;
  }
  bool SetSize(int64_t size) override { return Simple(S::kIOSetSize, size); }
  bool Flush() override { return Simple(S::kIOFlush, 0); }
  bool ReleaseBuffers() override { return Simple(S::kIOReleaseBuffers, 0); }
  bool Reopen() override { return Simple(S::kIOReopen, 0); }
  // No request is sent: BaseShift reads this value afresh on each transfer, so the change counts
  // from the next request on.
  void SetBaseOffset(int64_t base) override { m_record->baseOffset = base; }
  int64_t GetBaseOffset() const override { return m_record->baseOffset; }
  const char* Name() const override { return m_path.c_str(); }
  Quillmar::File::Handle* StorageHandle() const override { return m_record->coreFile; }

  void SetPath(const char* path) { m_path = path; }

 private:
  bool Transfer(uint32_t code, void* buffer, int64_t offset, uint32_t count, uint32_t* done) {
    S::IORequest r;
    r.code = code;
    r.buffer = buffer;
    r.offset = offset;
    r.count = count;
    const bool ok = S::DispatchRecord(m_record.get(), &r);
    if (done != nullptr) *done = ok ? r.count : 0;
    return ok;
  }
  bool Simple(uint32_t code, int64_t value) {
    S::IORequest r;
    r.code = code;
    // CoreSetSize takes the new size from the offset field, and BaseShift adds the base to it on
    // the way.
    r.offset = value;
    return S::DispatchRecord(m_record.get(), &r);
  }

  std::unique_ptr<FileRecord> m_record;
  std::string m_path;
};

}  // namespace

bool OpenIOStackFile(const char* path, uint32_t stackFlags, uint32_t mode, const uint8_t* key,
                     uint32_t keyLength, ArchiveFileRef* out) {
  *out = ArchiveFileRef();
  if (path == nullptr) return false;
  auto record = std::make_unique<FileRecord>();
  // Stacks are cached per flag word, so only the record is new here.
  record->stack = S::IOStackManager::Get().GetStack(stackFlags);
  S::IORequest open;
  open.code = S::kIOOpen;
  open.name = path;
  open.openFlags = mode;
  open.key = key;
  open.keyLength = keyLength;
  if (!S::DispatchRecord(record.get(), &open)) {
    // Layers that opened before a failing one are closed again.
    S::IORequest close;
    close.code = S::kIOClose;
    S::DispatchRecord(record.get(), &close);
    return false;
  }
  auto* file = new IOStackFile(std::move(record));
  file->SetPath(path);
  *out = ArchiveFileRef(file);
  return true;
}

// Flags 0xA0, for example, give the core-file, lock and verified-write layers; the core file is in
// every result.
uint32_t IOFileStackFlags(uint32_t flags) {
  uint32_t word = S::kLayerCoreFile;
  if ((flags & 0x20) != 0) word |= S::kLayerLock;
  if ((flags & 0x40) != 0) word |= S::kLayerEmpty | S::kLayerAlignFlag;
  if ((flags & 0x80) != 0) word |= S::kLayerVerifiedWrite;
  return word;
}

bool OpenArchiveFileThroughStack(const char* path, uint32_t flags, ArchiveFileRef* out) {
  // No key is passed, and IOFileStackFlags does not ask for the cipher layer.
  return OpenIOStackFile(path, IOFileStackFlags(flags), ArchiveFileOpenMode(flags), nullptr, 0,
                         out);
}

}  // namespace Quillmar::Kavex
