// Arbitrary bytes as a patch file of an archive, over a plain file in an archive searched after
// it: written through the delta layer (as patch data, or as a stored patch when they begin so),
// then opened, sized and read whole and in pieces through the patch chain. The first byte picks
// whether the bytes are taken as they are or laid over a good patch of the plain file, so that
// the chain resolves and the transforms run.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KFileWrite.h"
#include "archive/Packages/Kavex/testing/MemoryArchiveFile.h"
#include "archive/Packages/Util/Patch/DeltaChain.h"
#include "archive/Packages/Util/Patch/testing/PatchBytes.h"

namespace {

namespace K = Quillmar::Kavex;
namespace T = Quillmar::Patch::Testing;

constexpr const char* kName = "data\\file.bin";
const char* const kPaths[2] = {"/tmp/delta_fuzz_v0.kvx", "/tmp/delta_fuzz_v1.kvx"};

// The archives live in memory only. Their files have no name, so that no write-cache backup
// goes to the disk (with a flush each time) on every run.
constexpr const char* kNoFileName = "";

// A new archive in memory holding one file; answers whether it was written. Its hash table
// starts with a few slots: the format's 65536 of a fresh archive, cleared, compacted and rebuilt
// on every run, took most of the run's time, and one file needs four.
bool MakeArchive(std::vector<uint8_t>* bytes, const char* path, const T::ByteVector& contents,
                 uint32_t flags, size_t piece) {
  auto* file = new KavexFixture::MemoryArchiveFile(bytes, kNoFileName);
  K::ArchiveFileRef hold(file);
  uint64_t handle = 0;
  K::KFileCreateParams settings;
  settings.sectorSize = 4096;
  settings.hashCount = 16;
  if (!KFileCreateArchiveInternal(file, path, 0, 0, &handle, &settings)) return false;
  KFileHandle entry = nullptr;
  if (KFileCreateFile(handle, kName, static_cast<uint32_t>(contents.size()), flags, &entry)) {
    for (size_t at = 0; at < contents.size(); at += piece) {
      const uint32_t n = static_cast<uint32_t>(std::min(piece, contents.size() - at));
      if (!KFileWriteFile(entry, contents.data() + at, n)) break;
    }
  }
  KFileCloseFile(entry);
  return KFileCloseArchive(handle);
}

uint64_t OpenInMemory(std::vector<uint8_t>* bytes, const char* path, uint32_t priority) {
  auto* file = new KavexFixture::MemoryArchiveFile(bytes, kNoFileName);
  K::ArchiveFileRef hold(file);
  uint64_t handle = 0;
  return KFileOpenArchiveInternal(file, path, priority, 0, &handle) ? handle : 0;
}

// The archive of the plain file, the same for every run: made once, copied for each.
const std::vector<uint8_t>& SourceArchive() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> made;
    if (!MakeArchive(&made, kPaths[0], T::Version(0), 0, 4096)) made.clear();
    return made;
  }();
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1 << 20)) return 0;
  K::ResetArchiveLibraryForTesting();
  Quillmar::Patch::InstallDeltaHooks();
  const T::ByteVector source = T::Version(0);
  T::ByteVector patch(data + 2, data + size);
  if ((data[0] & 1) != 0) {
    // Laid over a good patch: every input byte changes one byte of it.
    T::ByteVector good = T::PatchOf(source, T::Version(1));
    for (size_t i = 0; i < patch.size(); ++i) good[(i * 131 + data[1]) % good.size()] ^= patch[i];
    patch = good;
  }
  const size_t piece = 1 + data[1] % 97 * 17;
  std::vector<uint8_t> archives[2] = {SourceArchive(), {}};
  if (archives[0].empty() || !MakeArchive(&archives[1], kPaths[1], patch, kCreatePatch, piece)) {
    return 0;
  }
  const uint64_t handles[2] = {OpenInMemory(&archives[0], kPaths[0], 10),
                               OpenInMemory(&archives[1], kPaths[1], 11)};
  KFileHandle file = nullptr;
  if (handles[0] != 0 && handles[1] != 0 &&
      KFileOpenFileEx(0, kName, nullptr, 0, &file, nullptr, -1) != 0) {
    const int64_t fileSize = KFileGetFileSize(file);
    if (fileSize >= 0 && fileSize <= (4 << 20)) {
      std::vector<uint8_t> whole(static_cast<size_t>(fileSize) + 1);
      uint32_t read = 0;
      KFileReadFileAt(file, whole.data(), 0, static_cast<uint32_t>(fileSize), &read);
      KFileReadFileAt(file, whole.data(), fileSize / 3, 100, &read);
      KFileReadFile(file, whole.data(), 64, &read);
    }
  }
  KFileCloseFile(file);
  for (uint64_t h : handles) KFileCloseArchive(h);
  return 0;
}
