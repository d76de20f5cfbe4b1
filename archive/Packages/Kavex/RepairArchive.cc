// Repair on demand at the archive level: sections of an archive's file (its header and tables)
// marked missing in the streamed storage behind it and read again; and the report hooks.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "archive/Packages/Kavex/ArchiveFile.h"
#include "archive/Packages/Kavex/ByteOrder.h"
#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/KavexError.h"
#include "archive/Packages/Kavex/RepairOnDemand.h"
#include "archive/Packages/Kavex/internal/ArchiveHeader.h"
#include "archive/Packages/Kavex/internal/KavexFormat.h"
#include "archive/Packages/Kavex/internal/RepairReport.h"
#include "core/System/Hash/MD5.h"

namespace Quillmar::Kavex {

namespace {

namespace F = Format;
using Quillmar::Log::RepairPrintf;

// Repairs damaged sections of an archive file by marking their bytes missing in its streamed
// storage and dropping the file's buffers, so that the next read fetches them again. RepairChunk
// does this step for the others. The table and v3 header handlers then re-read the section a few
// times and accept it only once its digest matches, while RepairHeaderArea leaves the re-read to
// its caller. Nothing is repaired when the file is null or repair is disabled. Progress goes to
// the repair log and to three process-wide hooks, each of which may be null.
constexpr int kReadAttempts = 3;
constexpr uint32_t kOldHeaderMinimum = 32;

// Each hook is atomic by itself, so reports on other threads may run while hooks are being
// replaced, but the three do not change together as one unit.
struct ReportHooks {
  std::atomic<CorruptionFoundHook> found{nullptr};
  std::atomic<RepairFailedHook> failed{nullptr};
  std::atomic<RepairedHook> repaired{nullptr};
};
ReportHooks g_hooks;

// Marking a range missing helps only if the storage is streamed and can keep the bytes fetched in
// its place.
bool Writable(IArchiveFile* file) {
  return file->HasStreamedStorage() && file->IsStorageWritable();
}

void LogReadOnly(IArchiveFile* file) {
  RepairPrintf("Could not repair because the storage file (\"%s\") is readonly.\n", file->Name());
}

// Exactly `length` bytes at `offset` (relative to the file's base offset).
bool ReadExactly(IArchiveFile* file, void* buffer, int64_t offset, uint32_t length) {
  uint32_t done = 0;
  // A short read counts as a failure, so a digest is never computed over a partly filled buffer.
  return file->ReadAt(buffer, offset, length, &done) && done == length;
}

// Each call writes two digits and a terminator that the next pair overwrites; the last terminator
// lands in out[32], which is why 33 characters are needed.
void HexUpper(const uint8_t digest[16], char out[33]) {
  for (int i = 0; i < 16; ++i) std::snprintf(out + 2 * i, 3, "%02X", digest[i]);
}

// Checks the version at byte 12 and the header size at byte 4 before the digest. The buffer must
// hold at least kHeaderSizeV3 bytes.
bool ValidHeaderV3(const uint8_t* bytes) {
  return Le16(bytes + 12) > 1 && Le32(bytes + 4) >= F::kHeaderSizeV3 && HeaderMd5Matches(bytes);
}

// The header region marked missing, when the storage keeps what a read fetches.
bool RepairHeaderRegion(IArchiveFile* file, int64_t offset, uint32_t length) {
  if (!Writable(file)) {
    LogReadOnly(file);
    return false;
  }
  return RepairChunk(file, offset, length);
}

}  // namespace

// The prefix "S-" with archive "a.kvx" and an empty file name gives "S-A-a.kvx;F-;". Text beyond
// 1023 characters is cut off.
std::string RepairTag(const char* prefix, const char* archive, const char* file) {
  char text[1024];
  std::snprintf(text, sizeof text, "%sA-%s;F-%s;", prefix, archive, file);
  return text;
}

// Replaces all three hooks, so passing null for one turns that report off.
void SetRepairReportHooks(CorruptionFoundHook found, RepairFailedHook failed,
                          RepairedHook repaired) {
  g_hooks.found.store(found);
  g_hooks.failed.store(failed);
  g_hooks.repaired.store(repaired);
}

void ReportCorruptionFound(const char* text, int64_t position, uint32_t length) {
  // The hook is loaded once into a local, so the pointer that was tested is the one called even if
  // another thread replaces it in between.
  if (auto hook = g_hooks.found.load()) hook(text, position, length);
}
void ReportRepairFailed(const char* tag, int64_t position, uint32_t length, const char* reason) {
  if (auto hook = g_hooks.failed.load()) hook(tag, position, length, reason);
}
void ReportRepaired(const char* tag, int64_t position, uint32_t length) {
  if (auto hook = g_hooks.repaired.load()) hook(tag, position, length);
}

// Success means the range was marked missing, not that good bytes have arrived; a caller that
// needs proof must re-read and check, as HandleLoadAndVerify does. It does not test whether the
// storage is writable, so the handlers test that first.
bool RepairChunk(IArchiveFile* file, int64_t offset, uint32_t length) {
  RepairLogScope logScope;
  if (file == nullptr || RepairDisabled()) return false;
  const long long at = static_cast<long long>(offset);
  const int count = static_cast<int>(length);
  RepairPrintf("Detected bad section: file = %s, offset = %lld, length = %d\n", file->Name(), at,
               count);
  ReportCorruptionFound("Section_corrupted", offset, length);
  const std::string tag = RepairTag("S-", file->Name(), "");
  // An empty length or a negative offset fails before the storage is touched. The offset is
  // relative to the archive, so the base offset is added for the storage.
  const bool ok = length > 0 && offset >= 0 &&
                  file->MarkRangeMissing(file->GetBaseOffset() + offset, length);
  // Buffers may still hold the bad bytes, and a re-read served from them would see the old data
  // again.
  file->ReleaseBuffers();
  if (ok) {
    RepairPrintf("Repaired bad section: file = %s, offset = %lld, length = %d\n", file->Name(), at,
                 count);
    ReportRepaired(tag.c_str(), offset, length);
    return true;
  }
  RepairPrintf("Failed to repair bad section: file = %s, offset = %lld, length = %d\n",
               file->Name(), at, count);
  ReportRepairFailed(tag.c_str(), offset, length, "make_remote_error");
  ReportDetail(KFILE_ERROR_FILE_INVALID, kArchiveDetailTag,
               "%s - Failed to repair bad section: file = %s, offset = %lld, length = %d",
               "RepairChunk", file->Name(), at, count);
  return false;
}

// Repairs a table section and leaves the verified bytes in the caller's buffer. After a false
// return the buffer may hold bytes that failed the check and must not be used.
bool HandleLoadAndVerify(IArchiveFile* file, void* buffer, int64_t offset, uint32_t length,
                         const uint8_t expectedMd5[16]) {
  RepairLogScope logScope;
  if (file == nullptr || buffer == nullptr || expectedMd5 == nullptr || RepairDisabled()) {
    return false;
  }
  const long long at = static_cast<long long>(offset);
  const int count = static_cast<int>(length);
  RepairPrintf("Detected Kavex B/H table error: file = %s, offset = %lld, length = %d\n",
               file->Name(), at, count);
  if (!Writable(file)) {
    LogReadOnly(file);
    return false;
  }
  if (!RepairChunk(file, offset, length)) return false;
  // The range is marked missing once, before the loop; the attempts only repeat the read and the
  // comparison.
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    if (ReadExactly(file, buffer, offset, length)) {
      uint8_t actual[16];
      Quillmar::Util::MD5(actual, buffer, length);
      if (std::memcmp(actual, expectedMd5, sizeof actual) == 0) {
        RepairPrintf(
            "Successfully re-read and verify the bad section: file = %s, offset = %lld, "
            "length = %d\n",
            file->Name(), at, count);
        return true;
      }
      char expectedText[33];
      char actualText[33];
      HexUpper(expectedMd5, expectedText);
      HexUpper(actual, actualText);
      // Only a digest mismatch gets this detailed report with both values; a read that fails goes
      // straight to the log line below.
      ReportDetail(KFILE_ERROR_FILE_INVALID, kArchiveDetailTag, "%s - fail md5 verification %s %s",
                   "HandleLoadAndVerify", expectedText, actualText);
    }
    RepairPrintf(
        "Failed to re-read and verify the bad section: file = %s, offset = %lld, length = %d\n",
        file->Name(), at, count);
  }
  return false;
}

bool HandleKVXHeaderV3Error(IArchiveFile* file, uint8_t* buffer, int64_t offset, uint32_t length) {
  if (file == nullptr || buffer == nullptr || RepairDisabled()) return false;
  RepairLogScope logScope;
  const long long at = static_cast<long long>(offset);
  const int count = static_cast<int>(length);
  RepairPrintf("Detected Kavex v3 header error: file = %s, offset = %lld, length = %d\n",
               file->Name(), at, count);
  // The length must cover a full v3 header, because the validation reads its fields and digest
  // from the buffer.
  if (length < F::kHeaderSizeV3 || !RepairHeaderRegion(file, offset, length)) return false;
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    const bool read = ReadExactly(file, buffer, offset, length);
    if (read && ValidHeaderV3(buffer)) {
      RepairPrintf(
          "Successfully re-read and verify the bad kvx header: file = %s, offset = %lld, "
          "length = %d\n",
          file->Name(), at, count);
      return true;
    }
    // A version or size below the bounds is only tried again.
    if (read && (Le16(buffer + 12) <= 1 || Le32(buffer + 4) < F::kHeaderSizeV3)) continue;
    // Reached when the read failed or when the version and size are acceptable but the digest does
    // not match.
    ReportDetail(KFILE_ERROR_FILE_INVALID, kArchiveDetailTag,
                 "%s - Failed to re-read and verify the bad kvx header: file = %s, offset = %lld, "
                 "length = %d",
                 "HandleKVXHeaderV3Error", file->Name(), at, count);
    RepairPrintf(
        "Failed to re-read and verify the bad kvx header: file = %s, offset = %lld, length = %d\n",
        file->Name(), at, count);
  }
  // Sent once, after the last attempt. RepairChunk has already reported the section as repaired by
  // then, so this tells the hooks that the re-read did not bear it out.
  ReportRepairFailed(RepairTag("S-", file->Name(), "").c_str(), offset, length, "read_error");
  return false;
}

// True means only that the header's range was marked missing; the caller still has to read it
// again and validate it.
bool RepairHeaderArea(IArchiveFile* file, int64_t offset, uint32_t length) {
  RepairLogScope logScope;
  if (file == nullptr || RepairDisabled()) return false;
  RepairPrintf("Detected Kavex header error: file = %s, offset = %lld, length = %d\n", file->Name(),
               static_cast<long long>(offset), static_cast<int>(length));
  // Tested after the log line, so a header that is too short to repair still leaves a trace in the
  // log.
  if (length < kOldHeaderMinimum) return false;
  return RepairHeaderRegion(file, offset, length);
}

}  // namespace Quillmar::Kavex
