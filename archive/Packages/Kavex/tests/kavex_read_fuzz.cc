// Opens arbitrary bytes as an archive file and reads every file in it: each block through a file
// handle (whole, then in small pieces at odd positions), and the user data. Damaged or hostile
// input must give errors, never a crash, a hang or a read outside a buffer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/internal/ArchiveHandles.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "archive/Packages/Kavex/internal/SpecialFiles.h"
#include "archive/Packages/Kavex/internal/TableLoader.h"

namespace {

namespace K = Quillmar::Kavex;

constexpr uint32_t kMaxBlocks = 64;
constexpr uint64_t kMaxFileSize = 1 << 22;

const std::string& ArchivePath() {
  static const std::string path = "/tmp/kavex_read_fuzz_" + std::to_string(getpid()) + ".kvx";
  return path;
}

void ReadEverything(KFileHandle file, const uint8_t* data, size_t size) {
  const int64_t length = KFileGetFileSize(file);
  if (length < 0 || static_cast<uint64_t>(length) > kMaxFileSize) return;
  std::vector<uint8_t> buffer(static_cast<size_t>(length) + 1);
  uint32_t n = 0;
  KFileReadFile(file, buffer.data(), static_cast<uint32_t>(buffer.size()), &n);
  // Small reads at positions taken from the input.
  for (size_t i = 0; i < 8 && i < size; ++i) {
    const int64_t at = length > 0 ? (data[i] * 7919) % (length + 1) : 0;
    KFileSetFilePointer(file, at, 0);
    uint8_t piece[300];
    KFileReadFile(file, piece, 1 + data[size - 1 - i] % sizeof piece, &n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = (K::InstallArchiveTableHooks(), true);
  (void)installed;
  FILE* out = std::fopen(ArchivePath().c_str(), "wb");
  if (out == nullptr) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  uint64_t handle = 0;
  if (KFileOpenArchive(ArchivePath().c_str(), 0, 0, &handle)) {
    K::ArchiveRecord* archive = K::GetArchivePtr(handle, false);
    const uint32_t blocks =
        archive != nullptr && K::InitializeTables(archive) ? KFileGetBlockCount(handle) : 0;
    for (uint32_t i = 0; i < blocks && i < kMaxBlocks; ++i) {
      K::BlockRecord block;
      if (!K::ReadFileAttributes(&block, archive, i) || block.fileSize > kMaxFileSize ||
          (block.flags & K::Format::kBlockExists) == 0) {
        continue;
      }
      // The archive reference the record takes over.
      if (K::GetArchivePtr(handle, true) == nullptr) break;
      KFileHandle file = nullptr;
      if (!K::CreateFileRecord("fuzzed\\file.bin", handle, archive, block, i, 0, 0, &file)) {
        K::ReleaseArchive(archive);
        continue;
      }
      ReadEverything(file, data, size);
      KFileCloseFile(file);
    }
    KFileHandle user = nullptr;
    if (KFileOpenArchiveUserData(handle, &user)) {
      ReadEverything(user, data, size);
      KFileCloseFile(user);
    }
    KFileCloseArchive(handle);
  }
  K::ResetArchiveLibraryForTesting();
  std::remove(ArchivePath().c_str());
  return 0;
}
