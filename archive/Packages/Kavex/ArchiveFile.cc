/*
 * Gives the archive level one way to open an archive's file: OpenArchiveFile hands the call to the
 * installed opener, or opens a plain core file when there is none. The plain file adds its base
 * offset to the positions and sizes it passes down and takes it off the size it reports, so
 * callers count from the start of the archive. The file object owns its core handle from a
 * successful open until it is destroyed or reopened.
 */
#include "archive/Packages/Kavex/ArchiveFile.h"

#include <atomic>
#include <string>

#include "core/System/File/File.h"

namespace Quillmar::Kavex {

namespace {

// The archive file as a plain file of the core file interface.
class CoreArchiveFile final : public IArchiveFile {
 public:
  CoreArchiveFile(Quillmar::File::Handle* handle, std::string path, uint32_t mode)
      : m_handle(handle), m_path(std::move(path)), m_mode(mode) {}
  ~CoreArchiveFile() override {
    if (m_handle != nullptr) Quillmar::File::Close(m_handle);
  }

  bool ReadAt(void* buffer, int64_t offset, uint32_t count, uint32_t* done) override {
    uint32_t n = count;
    const bool ok =
        m_handle != nullptr && Quillmar::File::ReadAt(m_handle, buffer, offset + m_base, &n, 0);
    // After a failure the caller sees 0 bytes, whatever the core call left in n.
    if (done != nullptr) *done = ok ? n : 0;
    return ok;
  }
  bool WriteAt(const void* buffer, int64_t offset, uint32_t count, uint32_t* done) override {
    uint32_t n = count;
    const bool ok =
        m_handle != nullptr && Quillmar::File::WriteAt(m_handle, buffer, offset + m_base, &n, 0);
    if (done != nullptr) *done = ok ? n : 0;
    return ok;
  }
  int64_t GetSize() override {
    if (m_handle == nullptr) return -1;
    const Quillmar::File::FileInfo* info = Quillmar::File::GetFileSize(m_handle);
    if (info == nullptr || info->size < 0) return -1;
    // With a base of 200, a core file of 1000 bytes reports 800.
    return info->size - m_base;
  }
  bool SetSize(int64_t size) override {
    return m_handle != nullptr && Quillmar::File::SetEndOfFile(m_handle, size + m_base, 0);
  }
  bool Flush() override { return m_handle != nullptr && Quillmar::File::Flush(m_handle); }
  bool ReleaseBuffers() override { return true; }  // a plain file caches nothing here
  bool Reopen() override {
    if (m_handle != nullptr) Quillmar::File::Close(m_handle);
    // Cleared before the open, so that if it fails the destructor cannot close the old handle a
    // second time. The base offset is kept across a reopen.
    m_handle = nullptr;
    return Quillmar::File::Open(m_path.c_str(), m_mode, &m_handle);
  }
  void SetBaseOffset(int64_t base) override { m_base = base; }
  int64_t GetBaseOffset() const override { return m_base; }
  const char* Name() const override { return m_path.c_str(); }
  Quillmar::File::Handle* StorageHandle() const override { return m_handle; }

 private:
  Quillmar::File::Handle* m_handle;
  std::string m_path;
  uint32_t m_mode;
  int64_t m_base = 0;
};

std::atomic<ArchiveFileOpener> g_opener{nullptr};

}  // namespace

uint32_t ArchiveFileOpenMode(uint32_t flags) {
  // Flags 0x8004 give 519 | 8 = 527; flags 0x40 alone give 4101 | 64 = 4165.
  uint32_t mode = (flags & kArchiveFileWritable) != 0 ? 519u : 4101u;
  if ((flags & kArchiveFileModeBit) != 0) mode |= 8;
  if ((flags & kArchiveFileNoCache) != 0) mode |= 64;
  return mode;
}

bool OpenCoreArchiveFile(const char* path, uint32_t flags, ArchiveFileRef* out) {
  *out = ArchiveFileRef();
  const uint32_t mode = ArchiveFileOpenMode(flags);
  Quillmar::File::Handle* handle = nullptr;
  if (path == nullptr || !Quillmar::File::Open(path, mode, &handle)) return false;
  *out = ArchiveFileRef(new CoreArchiveFile(handle, path, mode));
  return true;
}

void SetArchiveFileOpener(ArchiveFileOpener opener) {
  g_opener.store(opener);
}

bool OpenArchiveFile(const char* path, uint32_t flags, ArchiveFileRef* out) {
  // Loaded once, so the null test and the call see the same opener even if another thread replaces
  // it in between.
  const ArchiveFileOpener opener = g_opener.load();
  return opener != nullptr ? opener(path, flags, out) : OpenCoreArchiveFile(path, flags, out);
}

}  // namespace Quillmar::Kavex
