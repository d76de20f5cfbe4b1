// Opens arbitrary bytes as a writable archive (from memory), adds a file and a delete marker and
// writes the changes at close; when the write succeeds, the new archive must open and give the
// file back.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/ArchiveHandles.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/SpecialFiles.h"
#include "archive/Packages/Kavex/TableLoader.h"
#include "core/System/File/File.h"

namespace {

using namespace Quillmar::Kavex;

constexpr uint64_t kMaxBytes = 64ull << 20;
const char* const kName = "/tmp/kavex_write_fuzz.kvx";

// An archive file held in memory that grows with writes (up to kMaxBytes).
class MemoryFile final : public IArchiveFile {
 public:
  explicit MemoryFile(std::vector<uint8_t>* bytes) : m_bytes(bytes) {}
  bool ReadAt(void* buffer, int64_t offset, uint32_t count, uint32_t* done) override {
    const int64_t at = offset + m_base;
    uint32_t n = 0;
    if (at >= 0 && static_cast<uint64_t>(at) < m_bytes->size()) {
      n = static_cast<uint32_t>(std::min<uint64_t>(count, m_bytes->size() - at));
      std::memcpy(buffer, m_bytes->data() + at, n);
    }
    if (done != nullptr) *done = n;
    return true;
  }
  bool WriteAt(const void* buffer, int64_t offset, uint32_t count, uint32_t* done) override {
    const int64_t at = offset + m_base;
    if (done != nullptr) *done = 0;
    if (at < 0 || static_cast<uint64_t>(at) + count > kMaxBytes) return false;
    if (m_bytes->size() < static_cast<uint64_t>(at) + count) m_bytes->resize(at + count);
    std::memcpy(m_bytes->data() + at, buffer, count);
    if (done != nullptr) *done = count;
    return true;
  }
  int64_t GetSize() override { return static_cast<int64_t>(m_bytes->size()) - m_base; }
  bool SetSize(int64_t size) override {
    if (size + m_base < 0 || static_cast<uint64_t>(size + m_base) > kMaxBytes) return false;
    m_bytes->resize(static_cast<size_t>(size + m_base));
    return true;
  }
  bool Flush() override { return true; }
  bool ReleaseBuffers() override { return true; }
  bool Reopen() override { return true; }
  void SetBaseOffset(int64_t base) override { m_base = base; }
  int64_t GetBaseOffset() const override { return m_base; }
  bool IsRangeLocal(int64_t, int64_t) override { return true; }
  const char* Name() const override { return kName; }

 private:
  std::vector<uint8_t>* m_bytes;
  int64_t m_base = 0;
};

bool OpenInMemory(std::vector<uint8_t>* bytes, uint32_t flags, uint64_t* handle) {
  auto* file = new MemoryFile(bytes);
  ArchiveFileRef hold(file);
  return KFileOpenArchiveInternal(file, kName, 0, flags, handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  InstallArchiveTableHooks();
  const uint32_t createFlags = (data[0] & 1) != 0 ? 0x200 : 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  char backup[1100];
  Quillmar::File::MakeWriteCacheBackupPath(backup, sizeof backup, kName);
  Quillmar::File::Delete(backup);
  uint64_t handle = 0;
  if (!OpenInMemory(&bytes, kOpenWritable, &handle)) return 0;
  const char content[] = "fuzzed archive gets a new file";
  KFileHandle file = nullptr;
  const bool added = KFileCreateFile(handle, "new\\file.txt", sizeof content, createFlags, &file) &&
                     KFileWriteFile(file, content, sizeof content);
  KFileCloseFile(file);
  KFileCreateFileReplacing(handle, "gone.txt");
  const bool written = KFileCloseArchive(handle);
  Quillmar::File::Delete(backup);
  if (!added || !written) return 0;
  uint64_t reopened = 0;
  if (!OpenInMemory(&bytes, 0, &reopened)) __builtin_trap();
  char back[sizeof content] = {};
  uint32_t length = 0;
  KFileHandle read = nullptr;
  if (!KFileOpenFile(reopened, "new\\file.txt", 0, &read) ||
      !KFileReadFile(read, back, sizeof back, &length) || length != sizeof content ||
      std::memcmp(back, content, sizeof content) != 0) {
    __builtin_trap();
  }
  KFileCloseFile(read);
  KFileCloseArchive(reopened);
  return 0;
}
