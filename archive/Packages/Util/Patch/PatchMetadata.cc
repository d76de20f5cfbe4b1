/*
 * Reads one named text file out of an open archive in a single pass and hands it to the archive
 * library through a function-pointer hook. The hook has to be installed before the library can
 * reach the reader.
 */
#include "archive/Packages/Util/Patch/internal/PatchMetadata.h"

#include "archive/Packages/Kavex/BlockRecord.h"
#include "archive/Packages/Kavex/FileHandle.h"
#include "archive/Packages/Kavex/FileHooks.h"
#include "archive/Packages/Util/Patch/internal/PatchDetail.h"

namespace Quillmar::Kavex {

namespace {
// Closes the file on every path out.
struct FileCloser {
  KFileHandle file = nullptr;
  ~FileCloser() { KFileCloseFile(file); }
};
}  // namespace

bool ReadPatchMetadata(uint64_t archive, std::vector<uint8_t>* out) {
  out->clear();
  FileCloser closer;
  if (KFileOpenFileEx(archive, Format::kPatchMetadataName, nullptr, 0, &closer.file, nullptr, -1) ==
      0) {
    return false;
  }
  const int64_t size = KFileGetFileSize(closer.file);
  // The size is checked before the cast and the allocation, so a negative size never becomes a
  // huge unsigned one.
  if (size < 0 || size > kMaxPatchMetadataSize) {
    Patch::Refuse("ReadPatchMetadata - %s of %lld bytes", Format::kPatchMetadataName,
                  static_cast<long long>(size));
    return false;
  }
  std::vector<uint8_t> text(static_cast<size_t>(size) + 1, 0);
  uint32_t read = 0;
  if (!KFileReadFile(closer.file, text.data(), static_cast<uint32_t>(size), &read) ||
      read != static_cast<uint32_t>(size)) {
    // `*out` was cleared on entry and is filled only after a full read, so a short read leaves it
    // empty.
    return false;
  }
  *out = std::move(text);
  return true;
}

}  // namespace Quillmar::Kavex

namespace Quillmar::Patch {

void InstallPatchMetadataHook() {
  Kavex::GetFileHooks().loadPatchMetadata = &Kavex::ReadPatchMetadata;
}

}  // namespace Quillmar::Patch
