// The planning and filling of a streamed archive: each block of the archive kept, built or left
// remote, the work orders submitted, the gaps written as zeros.
#include <algorithm>
#include <cstring>

#include "agent/installer/archives/KVXArchive.h"
#include "agent/installer/commands/StreamedArchiveBuild.h"
#include "agent/installer/conflicts/RunHooks.h"
#include "agent/installer/jobs/InstallerJobController.h"
#include "agent/installer/jobs/PatchJobs.h"
#include "agent/installer/jobs/StreamingKVXTarget.h"
#include "agent/installer/progress/InstallerProgress.h"
#include "agent/installer/run/InstallerEngine.h"
#include "agent/installer/setup/SystemChecks.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/TextHelpers.h"
#include "archive/Packages/Kavex/KFile.h"
#include "core/System/String/String.h"

namespace Installer {

namespace {

constexpr uint32_t kEnumerateInBlockOrder = 19;
constexpr uint32_t kFlagExists = 0x80000000u;
constexpr uint32_t kFlagDeleteMarker = 0x02000000u;
constexpr uint32_t kFlagSingleUnit = 0x1000000u;
constexpr uint64_t kZeroPiece = 1u << 30;  // the zero jobs take 32-bit sizes
// The format of streamed archives (extended tables, MD5s of raw chunks); sources of an older
// one are migrated.
constexpr uint32_t kStreamedFormat = 3;

// What the block of a named file of the archive holds.
struct NamedBlock {
  std::string name;
  Quillmar::Util::MD5Digest md5{};
  uint64_t size = 0;
};

// A zero handle answers false before the archive layer is called. Callers that have no digest to
// compare pass a null md5 and go by the name; the owner and index results are required by the call
// and dropped.
bool ArchiveHolds(uint64_t archive, const std::string& name, const uint8_t md5[16]) {
  uint64_t owner = 0;
  uint32_t index = 0;
  return archive != 0 &&
         KFileFileExistsEx(archive, name.c_str(), md5, 0, &owner, &index, -1) != 0;
}

// The name is brought to slashes because FindSource compares it with m_path, which went through
// the same conversion. The zeroed buffer yields an empty name if nothing is written into it.
std::string NameOf(uint64_t archive) {
  char name[1024] = {};
  KFileGetArchiveName(archive, name, sizeof name);
  return ToSlashPath(name);
}

}  // namespace

// Plan and CollectLocalBlocks share this test, so a block that is empty, not existing or marked
// deleted enters neither the plan nor the list of old blocks.
bool StreamedArchiveBuild::IsStoredBlock(uint32_t flags, uint64_t storedSize) {
  return storedSize != 0 && (flags & kFlagExists) != 0 && (flags & kFlagDeleteMarker) == 0;
}

// The progress weight of one write. The archive size cancels out, which leaves w * k * bytes / (f
// * m_totalStored). With kvx copy and no locale code set, f is 0.2 and a copied block has k 0.2,
// so the copied blocks together come to w; without it f and the recoded k are both 1.5, with the
// same sum. Zero regions count a thousandth, so long gaps hardly move the bar.
float StreamedArchiveBuild::Share(uint64_t bytes, int32_t kind) const {
  const double size = static_cast<double>(m_settings.size);
  // A size of zero would end up as a divisor below.
  if (size <= 0) return 0.0f;
  // m_totalStored stays zero when no block is to be built; the ratio then falls back to 1 instead
  // of dividing by zero.
  const double r = m_totalStored != 0 ? size / static_cast<double>(m_totalStored) : 1.0;
  const double w = m_writeShare;
  const double k = kind == kRecoded ? 1.5 : kind == kRawRegion ? 0.001 : kind == kBuilt ? 0.2 : 1.0;
  const double f = m_settings.kvxCopy && !GetInstallerState().localeCodeSet ? 0.2 : 1.5;
  return static_cast<float>(r * w * (k * static_cast<double>(bytes) * 6.0 / (f * size * 6.0)));
}

// ---- Planning ----

InstallerStatus StreamedArchiveBuild::Plan(uint64_t archive) {
  m_plan.clear();
  m_records.clear();
  m_totalStored = 0;
  InstallerStatus status;
  // The names of the archive's blocks.
  std::map<uint32_t, NamedBlock> named;
  {
    KVXEnumerator names;
    status = names.Open(archive, "", kEnumerateInBlockOrder);
    std::string name;
    while (status.Code() < kStatusError && !Cancelled()) {
      const InstallerStatus next = names.Enumerate(&name);
      if (next.IsFailure() || name.empty()) break;
      KFileHandle file = nullptr;
      uint32_t index = 0;
      if (KFileOpenFileEx(archive, name.c_str(), nullptr, 0, &file, &index, -1) == 0) continue;
      // Two names that open the same block index share one entry, and the later one overwrites
      // name, digest and size.
      NamedBlock& block = named[index];
      block.name = name;
      KFileGetFileMD5(file, block.md5.data());
      // A negative size from the archive layer becomes 0 rather than a huge unsigned value.
      block.size = static_cast<uint64_t>(std::max<int64_t>(KFileGetFileSize(file), 0));
      KFileCloseFile(file);
    }
  }
  uint64_t lastEnd = 0;
  const uint32_t blocks = KFileGetBlockCount(archive);
  for (uint32_t index = 0; index < blocks && status.Code() < kStatusError; ++index) {
    if (Cancelled()) {
      status = InstallerStatus(kStatusCancelled, "");
      break;
    }
    uint64_t offset = 0;
    WorkRecord record;
    uint8_t md5[16] = {};
    if (!KFileGetBlockPlace(archive, index, &offset, &record.storedSize, &record.flags, md5) ||
        !IsStoredBlock(record.flags, record.storedSize)) {
      continue;
    }
    // The MD5 table of the raw chunks lies right behind the stored bytes and belongs to the
    // block's extent. A block with 1000 stored bytes and a tail of 32 covers 1032, and a gap
    // starts after that.
    record.tail = KFileGetMD5TableSize(archive, record.storedSize);
    const uint64_t extent = record.storedSize + record.tail;
    lastEnd = std::max(lastEnd, offset + extent);
    const auto name = named.find(index);
    Digest digest{};
    std::memcpy(digest.data(), md5, sizeof md5);
    if (name != named.end()) {
      record.name = name->second.name;
      record.fileSize = name->second.size;
      // The digest of the opened file goes before the one from the block table. An all-zero digest
      // counts as unknown, and neither reuse nor a source search is tried with it.
      if (name->second.md5 != Digest{}) digest = name->second.md5;
    }
    PlanEntry entry{extent, kRemote};
    const auto old = m_localBlocks.find(offset);
    // Here used stays unset, so MarkKeptBlocks has nothing to mark for a block the layer already
    // reports as local.
    if (KFileIsBlockLocal(archive, index)) {
      entry.kind = kKept;
    } else if (old != m_localBlocks.end() && digest != Digest{} && old->second.md5 == digest &&
               old->second.storedSize == record.storedSize) {
      // Unchanged and in place: only its range is marked local again.
      old->second.used = true;
      entry.kind = kKept;
    } else if (!record.name.empty() && digest != Digest{} && FindSource(archive, record, digest)) {
      entry.kind = kBuilt;
      m_totalStored += record.storedSize;
    }
    // For a built block FindSource has set a finer kind, such as kCopyPatch or kRecoded, which
    // Share weighs; the plan entry just says kBuilt.
    if (entry.kind != kBuilt) record.kind = entry.kind;
    m_plan[offset] = entry;
    m_records[offset] = std::move(record);
  }
  // The tail up to the tables is written as zeros; nothing at or after the tables is.
  const uint64_t tables = KFileGetArchiveTablePosition(archive);
  // The two entries of length 0 fence the tail. If the last block ends at 900 and the tables start
  // at 1000, the gap from 900 to 1000 is zeroed, while the entry at 1000 is the last one and has
  // no gap. emplace leaves an entry already at that offset alone.
  if (lastEnd <= tables) m_plan.emplace(lastEnd, PlanEntry{0, kRawRegion});
  if (m_plan.lower_bound(tables) == m_plan.end()) m_plan[tables] = PlanEntry{0, kRawRegion};
  GetRunHooks().AppendMessage(FormatString("Total compressed size of installed files = %lld",
                                           static_cast<long long>(m_totalStored)));
  GetRunHooks().AppendMessage(" ");
  KFileCloseArchive(archive);
  return status;
}

// Tries the sources in order: a patch, another open archive, then a DDS image. The first hit fills
// the builder, kind, source archive and inputs of the record; on false these are untouched and the
// block stays remote.
bool StreamedArchiveBuild::FindSource(uint64_t archive, WorkRecord& record, const Digest& md5) {
  InstallerState& state = GetInstallerState();
  // A patch of the run's patch list whose result is the file.
  const auto patch = state.PatchListEntries().find(md5);
  if (patch != state.PatchListEntries().end()) {
    const RepackRecord& entry = patch->second;
    const std::string source = entry.secondText.empty() ? record.name : entry.secondText;
    // Held while the search list is walked, up to the return. The list is read from the back, so
    // the entries added last win.
    std::lock_guard<Quillmar::Lock::RecursiveMutex> hold(state.RepackLock());
    const std::vector<ArchiveEntry>& list = state.GetArchiveSearchList(0);
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      if (it->handle == 0 || it->handle == archive) continue;
      const bool patchArchive = it->order == kPatchArchiveOrder;
      // Without a digest of a base file the patch archive holds the complete result, and it is
      // copied. With one, the base must be found by that digest in an archive that is not a patch
      // archive, and entry.text goes along as the patch to apply.
      if (entry.second == Digest{}) {
        if (!patchArchive || !ArchiveHolds(it->handle, entry.text, nullptr)) continue;
        record.builder = &BuildCopyPatchWorkOrder;
        record.kind = kCopyPatch;
        record.inputs.paths[0] = entry.text;
      } else {
        if (patchArchive || !ArchiveHolds(it->handle, source, entry.second.data())) continue;
        record.builder = &BuildPatchWorkOrder;
        record.kind = kRecoded;
        record.inputs.paths[0] = source;
        std::memcpy(record.inputs.md5s[0], entry.second.data(), 16);
        record.inputs.paths[1] = entry.text;
      }
      record.sourceArchive = it->handle;
      return true;
    }
  }
  // Another open archive that holds the file.
  for (uint64_t other = KFileGetArchiveList(0); other != 0; other = KFileGetArchiveList(other)) {
    // Besides the handle itself, any other handle open on the same path is passed over, so the
    // archive is not used as its own source.
    if (other == archive || NameOf(other) == m_path ||
        !ArchiveHolds(other, record.name, md5.data())) {
      continue;
    }
    // For these archives the existence test is not enough: the file must also open before the
    // archive is taken as a source.
    if (NameOf(other).find("-update-") != std::string::npos) {
      KFileHandle file = nullptr;
      const bool opens = KFileOpenFileEx(other, record.name.c_str(), md5.data(), 0, &file,
                                         nullptr, -1) != 0;
      KFileCloseFile(file);
      if (!opens) continue;
    }
    // With kvx copy the source's stored block is copied as it stands where it agrees with the
    // block the tables give the file here; otherwise, and where it does not agree (laid out or
    // enciphered otherwise), the contents are read and encoded for their place. A source of the
    // older format is migrated: read in order with the writes, on the write worker.
    if (KFileGetArchiveFormatVersionWord(other) < kStreamedFormat) {
      record.builder = &BuildMigrationCopyWorkOrder;
      record.kind = kRecoded;
    } else {
      record.builder = m_settings.kvxCopy ? &BuildKavexCopyWorkOrder : &BuildPassthroughWorkOrder;
      record.kind = m_settings.kvxCopy ? kBuilt : kRecoded;
    }
    record.sourceArchive = other;
    record.inputs.paths[0] = record.name;
    std::memcpy(record.inputs.md5s[0], md5.data(), 16);
    // Numbers the sources in the order they are found. WritePhase sorts by this number, while
    // WalkBlocks goes by offset and ignores it.
    record.order = ++m_sources;
    return true;
  }
  // A texture's small mips from its DDS image.
  const size_t dot = record.name.rfind('.');
  if (RedMipExtractionEnabled() && dot != std::string::npos &&
      Quillmar::String::EqualsNoCase(record.name.c_str() + dot + 1, "lvl0")) {
    // For example "stone.lvl0" looks for "stone.dds". The image is searched by name alone, as the
    // digest at hand belongs to the mips and not to the image.
    const std::string dds = record.name.substr(0, dot) + ".dds";
    std::lock_guard<Quillmar::Lock::RecursiveMutex> hold(state.RepackLock());
    const std::vector<ArchiveEntry>& list = state.GetArchiveSearchList(0);
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      if (it->handle == 0 || it->handle == archive || !ArchiveHolds(it->handle, dds, nullptr)) {
        continue;
      }
      record.builder = &BuildRedMipWorkOrder;
      record.kind = kRedMip;
      record.sourceArchive = it->handle;
      record.inputs.paths[0] = dds;
      return true;
    }
  }
  return false;
}

// ---- Filling ----

InstallerStatus StreamedArchiveBuild::Run(WorkRecord& record, uint64_t offset) {
  InstallerJobController& controller = GetInstallerJobController();
  // Work orders pile up faster than they are done, so above the high water mark the jobs are
  // waited for before another is added.
  if (controller.IsAboveHighWater()) {
    InstallerStatus drained = GetInstallerEngine().WaitForJobs(true);
    if (drained.IsFailure()) return drained;
  }
  // The zero bytes behind the file go with its write, as far as a write takes them.
  const uint64_t inWrite = std::min<uint64_t>(record.trailingZeros, UINT32_MAX / 2);
  RepackOutput output;
  output.target = &m_target;
  output.destination = record.name;
  output.trailingZeros = static_cast<uint32_t>(inWrite);
  RepackSizeInfo size;
  size.size = static_cast<uint32_t>(std::min<uint64_t>(record.fileSize, UINT32_MAX));
  size.writePosition = static_cast<int64_t>(offset);
  size.progressWeight = Share(record.storedSize, record.kind);
  const uint32_t flags = m_target.GetFileFlags(record.name, (record.flags & kFlagSingleUnit) | 1);
  InstallerStatus status =
      record.builder(record.sourceArchive, flags, controller, record.inputs, output, size);
  if (status.Code() < kStatusError && record.trailingZeros > inWrite) {
    // The rest begins behind the stored bytes, the tail and the zeros the write already took;
    // leaving out one of these would overwrite data.
    status.Merge(ZeroRegion(offset + record.storedSize + record.tail + inWrite,
                            record.trailingZeros - inWrite));
  }
  return status;
}

InstallerStatus StreamedArchiveBuild::ZeroRegion(uint64_t offset, uint64_t length) {
  InstallerJobController& controller = GetInstallerJobController();
  InstallerStatus status;
  for (uint64_t at = 0; at < length && status.Code() < kStatusError; at += kZeroPiece) {
    RepackOutput output;
    output.target = &m_target;
    output.expectedSize = static_cast<int32_t>(std::min<uint64_t>(kZeroPiece, length - at));
    RepackSizeInfo size;
    size.writePosition = static_cast<int64_t>(offset + at);
    size.progressWeight = Share(static_cast<uint64_t>(output.expectedSize), kRawRegion);
    status.Merge(SubmitZeroWriteJob(0, 0, controller, RepackInputs(), output, size));
  }
  return status;
}

// Used by Build. It writes the built blocks grouped by source rather than by place, then the gaps
// no record covers, and empties the plan at the end.
InstallerStatus StreamedArchiveBuild::WritePhase() {
  // Each entry's gap up to the next one.
  std::map<uint64_t, uint64_t> gaps;
  for (auto it = m_plan.begin(); it != m_plan.end(); ++it) {
    const auto next = std::next(it);
    const uint64_t end = it->first + it->second.length;
    // The comparison also guards the unsigned subtraction when entries touch or overlap. An entry
    // at 100 of length 50 followed by one at 200 has a gap of 50. The last entry gets none, which
    // keeps the tables untouched.
    if (next != m_plan.end() && next->first > end) gaps[it->first] = next->first - end;
  }
  std::vector<std::pair<uint64_t, WorkRecord*>> ordered;
  for (auto& [offset, record] : m_records) {
    record.trailingZeros = gaps.count(offset) ? gaps[offset] : 0;
    ordered.emplace_back(offset, &record);
  }
  // A stable sort keeps records of equal order in the offset order they come in from the map.
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    return static_cast<uint64_t>(a.second->order) < static_cast<uint64_t>(b.second->order);
  });
  InstallerStatus status;
  for (auto& [offset, record] : ordered) {
    if (status.Code() >= kStatusError || Cancelled()) break;
    // A kept or remote block is not written itself, but the gap behind it still has to become
    // zeros.
    if (record->kind == kKept || record->kind == kRemote || record->builder == nullptr) {
      if (record->trailingZeros != 0) {
        status.Merge(ZeroRegion(offset + record->storedSize + record->tail,
                                record->trailingZeros));
      }
    } else {
      status.Merge(Run(*record, offset));
    }
  }
  for (const auto& [offset, entry] : m_plan) {
    if (status.Code() >= kStatusError || Cancelled()) break;
    // Gaps behind blocks were handled with their records above; what remains are the fence
    // entries, which have no record.
    if (entry.kind == kRawRegion && gaps.count(offset) != 0) {
      status.Merge(ZeroRegion(offset + entry.length, gaps[offset]));
    }
  }
  // Cleared only here because the ordered list points into m_records.
  m_records.clear();
  m_plan.clear();
  if (Cancelled()) return InstallerStatus(kStatusCancelled, "");
  return status;
}

// Must run after Plan and before WalkBlocks, which empties the plan. It touches the blocks taken
// over from the old archive and skips the ones that were local already.
InstallerStatus StreamedArchiveBuild::MarkKeptBlocks() {
  InstallerStatus status;
  for (const auto& [offset, entry] : m_plan) {
    if (Cancelled()) return InstallerStatus(kStatusCancelled, "");
    const auto old = m_localBlocks.find(offset);
    if (entry.kind != kKept || old == m_localBlocks.end() || !old->second.used) continue;
    // The bytes are in place already: only their range becomes local.
    for (uint64_t at = 0; at < entry.length && status.Code() < kStatusError; at += kZeroPiece) {
      // The null buffer goes with a range that is not rewritten. The pieces follow the 32-bit
      // length, as in ZeroRegion.
      status.Merge(m_target.WriteEmptyRange(
          nullptr, static_cast<uint32_t>(std::min<uint64_t>(kZeroPiece, entry.length - at)),
          static_cast<int64_t>(offset + at)));
    }
    ProgressStack::Advance(Share(entry.length, kKept));
    if (status.Code() >= kStatusError) return status;
  }
  return status;
}

// Used by Migrate. It goes through the plan strictly by offset, each block together with the gap
// behind it. The loop stops before the last entry, which has no next one to measure a gap against
// and marks the place of the tables.
InstallerStatus StreamedArchiveBuild::WalkBlocks() {
  InstallerStatus status;
  for (auto it = m_plan.begin(); it != m_plan.end() && std::next(it) != m_plan.end(); ++it) {
    if (status.Code() >= kStatusError || Cancelled()) break;
    const uint64_t offset = it->first;
    const PlanEntry& entry = it->second;
    const uint64_t end = offset + entry.length;
    const uint64_t next = std::next(it)->first;
    // Overlapping entries give 0 here instead of a wrapped unsigned value.
    const uint64_t gap = next > end ? next - end : 0;
    if (entry.kind == kRawRegion) {
      status.Merge(ZeroRegion(offset, entry.length + gap));
    } else if (entry.kind == kKept || entry.kind == kRemote) {
      if (gap != 0) status.Merge(ZeroRegion(end, gap));
    } else {
      // Plan stores a record at each offset where it enters a built block, so this finds one and
      // does not create it.
      WorkRecord& record = m_records[offset];
      record.trailingZeros = gap;
      status.Merge(Run(record, offset));
    }
  }
  m_records.clear();
  m_plan.clear();
  if (Cancelled()) return InstallerStatus(kStatusCancelled, "");
  return status;
}

}  // namespace Installer
