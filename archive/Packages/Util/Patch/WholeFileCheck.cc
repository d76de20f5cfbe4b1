// The whole-file check of files under content check: a file whose signature marker is set, read
// front to back while content checks are on, must have the MD5 recorded for its name in its
// archive's signature index. A match clears the marker (the file is not checked again); a
// mismatch hands a report naming the file's archive and every level of its patch chain to the
// MD5-mismatch report function, and clears the marker too.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/Packages/Kavex/KFile.h"
#include "archive/Packages/Kavex/LayerRecord.h"
#include "archive/Packages/Util/Patch/DeltaChain.h"
#include "archive/Packages/Util/Patch/internal/DeltaState.h"
#include "core/System/Hash/MD5.h"

namespace Quillmar::Patch {

namespace K = Quillmar::Kavex;

namespace {

constexpr size_t kReportLimit = 4095;

std::atomic<MismatchReportFunction> g_report{nullptr};
std::atomic<int32_t> g_streamingWord{0};

// The name spec line of the archive a file was read from ("<<Direct File>>" outside any).
std::string ArchiveLine(const K::FileRecord* file) {
  char spec[2100] = {};
  K::RecordArchive archive;
  if (!K::GetRecordArchive(file, &archive) ||
      !KFileGetArchiveNameSpec(archive.handle, spec, sizeof spec)) {
    return "<<Direct File>>\n";
  }
  return std::string(spec) + "\n";
}

std::string Report(K::FileRecord* record, const uint8_t digest[16]) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    text += kDigits[digest[i] >> 4];
    text += kDigits[digest[i] & 0xF];
  }
  const DeltaState* delta = DeltaOf(record);
  // The size as the file is read: patched, or the patch data in raw-patches mode.
  const uint64_t size =
      delta != nullptr && !RawPatchesMode(record) ? delta->targetSize : K::Fields(record).fileSize;
  char line[64];
  std::snprintf(line, sizeof line, " %lld %d\n", static_cast<long long>(size),
                static_cast<int>(g_streamingWord.load()));
  text += line;
  text += ArchiveLine(record);
  for (const DeltaState* level = delta; level != nullptr;) {
    if (level->source == nullptr || !level->source->record) {
      text += "<<Broken Delta File Found>>\n";
      break;
    }
    K::FileRecord* source = level->source->record.Get();
    text += ArchiveLine(source);
    level = DeltaOf(source);
  }
  if (text.size() > kReportLimit) text.resize(kReportLimit);
  return text;
}

}  // namespace

bool CheckWholeFile(K::FileRecord* record, Quillmar::Util::MD5Context* md5, uint64_t hashed) {
  Quillmar::Util::MD5Context final = *md5;
  uint8_t digest[16];
  Quillmar::Util::MD5Final(digest, &final);
  uint8_t expected[16];
  if (K::GetRecordSignature(record, expected) && std::memcmp(digest, expected, 16) == 0) {
    K::ClearRecordSignatureMarker(record);
    return true;
  }
  if (!K::Fields(record).repaired && hashed == 0) {
    Quillmar::Util::MD5Init(md5);
    return false;
  }
  const std::string report = Report(record, digest);
  if (const MismatchReportFunction hook = g_report.load()) {
    hook(K::Fields(record).blockIndex, report.c_str());
  }
  K::ClearRecordSignatureMarker(record);
  return false;
}

void SetMismatchReportFunction(MismatchReportFunction report) {
  g_report.store(report);
}

void SetMismatchReportStreamingWord(int32_t word) {
  g_streamingWord.store(word);
}

}  // namespace Quillmar::Patch
