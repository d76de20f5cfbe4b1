// Opens arbitrary bytes as a writable archive (from memory), adds a file and a delete marker and
// writes the changes at close; when the write succeeds, the new archive must open and give the
// file back.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/internal/ArchiveHandles.h"
#include "archive/Packages/Kavex/internal/SpecialFiles.h"
#include "archive/Packages/Kavex/internal/TableLoader.h"
#include "archive/Packages/Kavex/testing/MemoryArchiveFile.h"
#include "core/System/File/File.h"

namespace {

using namespace Quillmar::Kavex;

const char* const kName = "/tmp/kavex_write_fuzz.kvx";

// The file works on the caller's vector through the pointer, so a second open sees what the first
// one wrote. The vector has to outlive the handle.
bool OpenInMemory(std::vector<uint8_t>* bytes, uint32_t flags, uint64_t* handle) {
  auto* file = new KavexFixture::MemoryArchiveFile(bytes, kName);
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
  // The backup path comes from the fixed kName and is therefore the same for each input; a file
  // left by an earlier run must not reach this one.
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
  // Damaged input may well refuse the new file or the write at close, which is no finding. From
  // here on the archive was reported as written, so any failure traps.
  if (!added || !written) return 0;
  uint64_t reopened = 0;
  if (!OpenInMemory(&bytes, 0, &reopened)) __builtin_trap();
  char back[sizeof content] = {};
  uint32_t length = 0;
  KFileHandle read = nullptr;
  // The length test is needed beside the comparison: content is 31 bytes with its final zero and
  // back starts as zeros, so a read of only 30 bytes would still compare equal.
  if (!KFileOpenFile(reopened, "new\\file.txt", 0, &read) ||
      !KFileReadFile(read, back, sizeof back, &length) || length != sizeof content ||
      std::memcmp(back, content, sizeof content) != 0) {
    __builtin_trap();
  }
  KFileCloseFile(read);
  KFileCloseArchive(reopened);
  return 0;
}
