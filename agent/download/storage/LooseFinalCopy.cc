// The final file of a loose file: made ahead from the pieces found good (RangeCopy), finished
// from the ".part" when every byte is written (FinalCopy), or written whole from a ".part" of
// records (WriteFinalFromPart); then put in place, flushed, and the ".part" deleted.
#include <algorithm>
#include <cstring>
#include <vector>

#include "agent/download/storage/internal/LooseStates.h"
#include "core/System/File/FileHelpers.h"

namespace Shared::BitTorrent {
using namespace Loose;
namespace {

// The stored bytes of one segment, or of a share of one no longer than kCopyChunk.
struct Stretch {
  uint64_t position;  // in the ".part"
  uint32_t length;
};

// Calls `next` for the stretches of the segments in offset order; false when the segments do
// not follow each other from 0 or `next` fails.
template <class Next>
bool ForEachStretch(const RegionMap& regions, Next&& next) {
  uint64_t expected = 0;
  for (const auto& [start, segment] : regions.Segments()) {
    if (start != expected) return false;
    for (uint64_t done = 0; done < segment.length;) {
      const uint32_t count =
          static_cast<uint32_t>(std::min<uint64_t>(kCopyChunk, segment.length - done));
      if (!next(Stretch{segment.dataPosition + done, count})) return false;
      done += count;
    }
    expected = start + segment.length;
  }
  return true;
}

}  // namespace

// Records lie back to back in the ".part", so the data of neighbouring segments usually lies
// ahead of each other with only a record header between: such stretches are read as one span,
// their data moved together in the buffer and written at once.
bool WriteFinalFromPart(const std::string& path, uint64_t size, const RegionMap& regions,
                        const PartReader& read) {
  if (regions.CoveredBytes() != size || !regions.Covers(0, size)) return false;
  // A copy killed before its rename left its side file, as large as the file: the copy made
  // again after the restart removes it.
  File::RemoveAbandonedSideFiles(path.c_str());
  File::Replacement replacement(path.c_str());
  if (!replacement.IsOpen()) return false;
  std::vector<char> buffer;
  std::vector<Stretch> span;  // of the stretches of the current span, in order
  uint64_t written = 0;       // bytes of the final file written so far
  auto flush = [&] {
    if (span.empty()) return true;
    const uint64_t first = span.front().position;
    const uint32_t count = static_cast<uint32_t>(span.back().position + span.back().length - first);
    if (buffer.size() < count) buffer.resize(count);
    if (!read(first, buffer.data(), count)) return false;
    size_t packed = 0;
    for (const Stretch& stretch : span) {
      // Never ahead of the stretch's bytes: moving them down keeps the ones still to come.
      std::memmove(buffer.data() + packed, buffer.data() + (stretch.position - first),
                   stretch.length);
      packed += stretch.length;
    }
    span.clear();
    if (!replacement.Write(buffer.data(), packed)) return false;
    // The disk writes each span while the next is copied, so that the flush before the rename
    // waits only for the last one.
    File::StartWriteback(replacement.GetHandle(), static_cast<int64_t>(written),
                         static_cast<int64_t>(packed));
    written += packed;
    return true;
  };
  const bool copied = ForEachStretch(regions, [&](const Stretch& stretch) {
    const bool joins = !span.empty() &&
                       stretch.position >= span.back().position + span.back().length &&
                       stretch.position + stretch.length - span.front().position <= kCopyChunk;
    if (!joins && !flush()) return false;
    span.push_back(stretch);
    return true;
  });
  return copied && flush() && replacement.Commit();
}

RangeCopy::RangeCopy(std::shared_ptr<FinalInProgress> progress, uint64_t offset, uint64_t length)
    : m_progress(std::move(progress)), m_offset(offset), m_length(length) {}

RangeCopy::~RangeCopy() = default;

uint64_t RangeCopy::FileNumber() const {
  return m_progress->number;
}

void RangeCopy::Run(const char* bytes) {
  if (m_progress->finishing.load()) return;
  std::lock_guard<std::mutex> lock(m_progress->mutex);
  File::Handle* side = m_progress->Side();
  if (side == nullptr) return;
  for (uint64_t done = 0; done < m_length;) {
    if (m_progress->finishing.load()) return;  // the final copy writes the rest
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(kCopyChunk, m_length - done));
    uint32_t written = count;
    if (!File::WriteAt(side, bytes + done, static_cast<int64_t>(m_offset + done), &written, 0) ||
        written != count) {
      m_progress->Fail();
      return;
    }
    done += count;
  }
  // The disk writes the range meanwhile; the flush at the end waits only for what is left.
  File::StartWriteback(side, static_cast<int64_t>(m_offset), static_cast<int64_t>(m_length));
  m_progress->NoteCopied(m_offset, m_length);
}

FinalCopy::FinalCopy(std::string path, std::string dataPath, uint64_t size, RegionMap regions,
                     std::unique_ptr<Handle> part, uint64_t partEnd,
                     std::shared_ptr<FinalInProgress> progress)
    : m_path(std::move(path)),
      m_dataPath(std::move(dataPath)),
      m_size(size),
      m_regions(std::move(regions)),
      m_part(std::move(part)),
      m_partEnd(partEnd),
      m_progress(std::move(progress)) {}

FinalCopy::~FinalCopy() = default;

void FinalCopy::DeletePart() {
  if (m_finishedPart.empty()) return;
  if (m_keepPart) {
    // A temporary file goes with its ".part" when its owner is done with it; until then the
    // ".part" vouches for the bytes that may not be on the disk.
    m_finishedPart.clear();
    m_final.reset();
    return;
  }
  // A final file not on the disk yet keeps its ".part" until it is; a crash before leaves both,
  // and the next open writes the final file again from the ".part".
  // The flush goes through the handle taken when the file was put in place: its owner may have
  // removed the file meanwhile (done with it), and the ".part" is then of no use either.
  const bool flushed =
      !m_unflushed || (m_final != nullptr ? File::FlushReplaced(m_final->file.get(), m_path.c_str())
                                          : File::FlushReplaced(m_path.c_str()));
  if (flushed) DeleteUnlessInUse(m_finishedPart);
  m_finishedPart.clear();
  m_final.reset();
}

bool FinalCopy::FinishInProgress() {
  if (m_progress == nullptr) return false;
  std::lock_guard<std::mutex> lock(m_progress->mutex);
  if (m_progress->failed) return false;
  if (m_progress->stale.load()) {
    m_progress->Fail();
    return false;
  }
  // Made here when no copy ahead ran before this copy (they all gave way to it): the file is
  // then written whole into it, and put in place before it is on the disk all the same.
  File::Handle* side = m_progress->Side();
  if (side == nullptr) return false;
  File::Handle* part = m_part->file.get();
  RegionMap copied;
  {
    std::lock_guard<std::mutex> ranges(m_progress->rangesMutex);
    copied = m_progress->copied;
  }
  // Each segment's bytes that the side file does not hold yet, gathered into runs that follow
  // each other in the file and written a run at a time.
  std::vector<char> run;
  uint64_t runAt = 0;
  auto flush = [&] {
    uint32_t written = static_cast<uint32_t>(run.size());
    const bool ok =
        run.empty() || (File::WriteAt(side, run.data(), static_cast<int64_t>(runAt), &written, 0) &&
                        written == run.size());
    // As with the ranges copied ahead: the disk takes each run while the next is gathered, so
    // that the flush after the rename finds little left (a long flush there also holds up every
    // other flush of the file system behind it, an installer's journal among them).
    if (ok && !run.empty()) {
      File::StartWriteback(side, static_cast<int64_t>(runAt), static_cast<int64_t>(run.size()));
    }
    run.clear();
    return ok;
  };
  auto add = [&](uint64_t position, uint64_t offset, uint64_t length) {
    if (!run.empty() && (runAt + run.size() != offset || run.size() + length > kCopyChunk) &&
        !flush()) {
      return false;
    }
    if (run.empty()) runAt = offset;
    const size_t at = run.size();
    run.resize(at + length);
    return File::ReadAtExact(part, run.data() + at, static_cast<int64_t>(position),
                             static_cast<uint32_t>(length), 0);
  };
  bool copiedAll = true;
  for (const auto& [start, segment] : m_regions.Segments()) {
    const uint64_t end = start + segment.length;
    for (uint64_t at = start; at < end && copiedAll;) {
      uint64_t copiedStart = 0;
      if (const RegionMap::Segment* held = copied.Find(at, &copiedStart)) {
        at = copiedStart + held->length;
        continue;
      }
      auto next = copied.Segments().upper_bound(at);
      const uint64_t gapEnd =
          std::min({end, next == copied.Segments().end() ? end : next->first, at + kCopyChunk});
      copiedAll = add(segment.dataPosition + (at - start), at, gapEnd - at);
      at = gapEnd;
    }
  }
  if (!copiedAll || !flush()) {
    m_progress->Fail();
    return false;
  }
  // In place at once; DeletePart flushes it before the ".part", the bytes' other copy, goes.
  const bool committed = m_progress->side->CommitUnflushed();
  m_progress->side.reset();
  if (!committed) {
    m_progress->failed = true;
    return false;
  }
  m_progress->done = true;
  KeepUnflushedFinal();
  return true;
}

void FinalCopy::KeepUnflushedFinal() {
  m_unflushed = true;
  File::Handle* final = nullptr;
  if (File::Open(m_path.c_str(), kModeReadExisting, &final)) {
    m_final = std::make_unique<Handle>();
    m_final->file.reset(final);
  }
}

bool FinalCopy::FinishDataFile() {
  File::Handle* opened = nullptr;
  if (!File::Open(m_dataPath.c_str(), File::kModeRead | File::kModeWrite | File::kModeExistingOnly,
                  &opened)) {
    return false;
  }
  OwnedHandle data(opened);
  // Segments an earlier writer left as records of the ".part" go into the data file first.
  std::vector<char> bytes;
  for (const auto& [start, segment] : m_regions.Segments()) {
    if ((segment.dataPosition & kInDataFile) != 0) continue;
    for (uint64_t done = 0; done < segment.length;) {
      const uint32_t count =
          static_cast<uint32_t>(std::min<uint64_t>(kCopyChunk, segment.length - done));
      bytes.resize(count);
      uint32_t written = count;
      if (!File::ReadAtExact(m_part->file.get(), bytes.data(),
                             static_cast<int64_t>(segment.dataPosition + done), count, 0) ||
          !File::WriteAt(data.get(), bytes.data(), static_cast<int64_t>(start + done), &written,
                         0) ||
          written != count) {
        return false;
      }
      done += count;
    }
  }
  File::FileInfo info;
  if (!File::GetFileInfo(data.get(), &info) || info.size < 0 ||
      static_cast<uint64_t>(info.size) < m_size ||
      (static_cast<uint64_t>(info.size) > m_size &&
       !File::SetEndOfFile(data.get(), static_cast<int64_t>(m_size), 0))) {
    return false;
  }
  // In place at once; DeletePart flushes it (its writeback began along the way) before the
  // ".part" goes. A crash before leaves the final file beside the ".part", whose records the
  // next open checks against it.
  data.reset();
  if (!File::MoveOverUnsynced(m_dataPath.c_str(), m_path.c_str())) return false;
  KeepUnflushedFinal();
  return true;
}

bool FinalCopy::Run() {
  const bool usable = m_part != nullptr && m_part->file != nullptr &&
                      m_regions.CoveredBytes() == m_size && m_regions.Covers(0, m_size);
  const bool inDataFile = AnySegmentIn(m_regions, true);
  // A file written into its data file is that file renamed. An older one, all in its records:
  // the final file made ahead when there is one; else (or when it failed) the whole copy.
  m_succeeded = usable && (inDataFile ? FinishDataFile()
                                      : FinishInProgress() ||
                                            WriteFinalFromPart(m_path, m_size, m_regions,
                                                               ReaderOf(m_part->file.get())));
  m_part.reset();
  return m_succeeded;
}

}  // namespace Shared::BitTorrent
