#include "agent/download/storage/LooseStorageFile.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "core/System/Error/Error.h"
#include "core/System/File/File.h"
#include "core/System/File/FileError.h"
#include "core/System/File/FileHelpers.h"
#include "core/System/File/Replace.h"

namespace Shared::BitTorrent {
namespace {

namespace File = Quillmar::File;

// Read and write, created when missing, positioned at the end.
constexpr uint32_t kModeOpenOrCreate =
    File::kModeRead | File::kModeWrite | File::kModeRead2 | File::kModeWrite2 | File::kModeAppend;
// An existing file, for reading only (the final copy's own handle on the ".part").
constexpr uint32_t kModeReadExisting = File::kModeRead | File::kModeExistingOnly;
// The copy into the final file reads spans of the ".part" of at most this size, each holding
// the data of many records, and writes their data in one go.
constexpr uint32_t kCopyChunk = 4u << 20;

struct HandleCloser {
  void operator()(File::Handle* handle) const { File::Close(handle); }
};
using OwnedHandle = std::unique_ptr<File::Handle, HandleCloser>;

OwnedHandle OpenOrCreate(const std::string& path) {
  File::Handle* handle = nullptr;
  if (!File::Open(path.c_str(), kModeOpenOrCreate, &handle)) return nullptr;
  return OwnedHandle(handle);
}

// The ".part" files that loose files of this process are reading, by path, each with the count
// of its readers. A finished file's ".part" goes only once nobody reads it: the same torrent
// added again at the same path while the finished file's flush still ran reads it to make the
// final file again, and deletes it itself when that is done.
std::mutex g_partsMutex;
std::map<std::string, int>& PartsInUse() {
  static auto* parts = new std::map<std::string, int>();
  return *parts;
}

// Deletes `part` unless a loose file reads it; the check and the deletion under one lock, so
// that a reader either comes first or finds no ".part".
void DeleteUnlessInUse(const std::string& part) {
  std::lock_guard<std::mutex> lock(g_partsMutex);
  if (PartsInUse().count(part) == 0) File::Delete(part.c_str());
}

// Whether any of the map's segments lies in the data file (`inDataFile`) or in the ".part".
bool AnySegmentIn(const RegionMap& regions, bool inDataFile) {
  for (const auto& [start, segment] : regions.Segments()) {
    if (((segment.dataPosition & kInDataFile) != 0) == inDataFile) return true;
  }
  return false;
}

PartReader ReaderOf(File::Handle* handle) {
  return [handle](uint64_t position, void* out, uint32_t count) {
    return File::ReadAtExact(handle, out, static_cast<int64_t>(position), count, 0);
  };
}

}  // namespace

// A loose file reading "<path>.part", from before its first look at the file until the final
// file is its state.
struct PartUse {
  explicit PartUse(std::string part) : path(std::move(part)) {
    std::lock_guard<std::mutex> lock(g_partsMutex);
    ++PartsInUse()[path];
  }
  ~PartUse() {
    std::lock_guard<std::mutex> lock(g_partsMutex);
    auto it = PartsInUse().find(path);
    if (it != PartsInUse().end() && --it->second == 0) PartsInUse().erase(it);
  }
  PartUse(const PartUse&) = delete;
  PartUse& operator=(const PartUse&) = delete;

  const std::string path;
};

// The state of a loose torrent file: the final file, or the ".part" with its region map.
class LooseStorageFile::Internal {
 public:
  Internal(std::string path, uint64_t size) : m_path(std::move(path)), m_size(size) {}
  virtual ~Internal() = default;
  virtual bool Read(uint64_t offset, void* buffer, int32_t* length) = 0;
  virtual bool Write(uint64_t offset, const void* buffer, int32_t* length) = 0;
  virtual bool IsRangePresent(uint64_t offset, uint64_t length) = 0;
  virtual bool HasAllData() = 0;
  virtual bool Open(ProgressCallback* callback) = 0;
  virtual bool ReadyToComplete() = 0;
  virtual const RegionMap* Regions() const { return nullptr; }
  // The range's bytes failed their hash check: they are no longer present.
  virtual bool Invalidate(uint64_t offset, uint64_t length) { return true; }
  virtual void Release() { m_handle.reset(); }

  const std::string m_path;
  const uint64_t m_size;

 protected:
  OwnedHandle m_handle;
};

namespace {

// The final file holds all data.
class CompleteFile final : public LooseStorageFile::Internal {
 public:
  using Internal::Internal;

  bool Read(uint64_t offset, void* buffer, int32_t* length) override {
    if (!Ensure() || *length < 0) return false;
    uint32_t count = static_cast<uint32_t>(*length);
    const bool ok = File::ReadAt(m_handle.get(), buffer, static_cast<int64_t>(offset), &count, 0);
    *length = static_cast<int32_t>(count);
    return ok;
  }
  bool Write(uint64_t offset, const void* buffer, int32_t* length) override {
    if (*length < 0 || offset > m_size || static_cast<uint64_t>(*length) > m_size - offset)
      return false;
    if (!Ensure()) return false;
    uint32_t count = static_cast<uint32_t>(*length);
    const bool ok = File::WriteAt(m_handle.get(), buffer, static_cast<int64_t>(offset), &count, 0);
    *length = static_cast<int32_t>(count);
    return ok;
  }
  bool IsRangePresent(uint64_t offset, uint64_t length) override {
    return offset <= m_size && length <= m_size - offset;
  }
  bool HasAllData() override { return true; }
  bool Open(ProgressCallback*) override { return Ensure(); }
  bool ReadyToComplete() override { return false; }

 private:
  bool Ensure() {
    if (m_handle == nullptr) m_handle = OpenOrCreate(m_path);
    return m_handle != nullptr;
  }
};

// The data is in the ".part" file.
class LooseFile final : public LooseStorageFile::Internal {
 public:
  // `dataPath`: where the range records' bytes lie (empty: the data file beside the path).
  LooseFile(std::string path, uint64_t size, std::string dataPath = {})
      : Internal(std::move(path), size),
        m_partPath(m_path + kPartSuffix),
        m_dataPath(dataPath.empty() ? m_path + kPartDataSuffix : std::move(dataPath)),
        m_regions(size) {}

  bool Read(uint64_t offset, void* buffer, int32_t* length) override {
    if (m_regions.Empty() || *length < 0) return false;
    const uint64_t wanted = static_cast<uint64_t>(*length);
    uint64_t done = 0;
    bool ok = true;
    while (done < wanted) {
      uint64_t start = 0;
      const RegionMap::Segment* segment = m_regions.Find(offset + done, &start);
      if (segment == nullptr || !EnsureOpen()) {
        ok = false;
        break;
      }
      const uint64_t inside = offset + done - start;
      const uint32_t count =
          static_cast<uint32_t>(std::min<uint64_t>(wanted - done, segment->length - inside));
      const bool inData = (segment->dataPosition & kInDataFile) != 0;
      File::Handle* from = inData ? DataFile(false) : m_handle.get();
      const uint64_t position = (segment->dataPosition & ~kInDataFile) + inside;
      if (from == nullptr || !File::ReadAtExact(from, static_cast<char*>(buffer) + done,
                                                static_cast<int64_t>(position), count, 0)) {
        ok = false;
        break;
      }
      done += count;
    }
    *length = static_cast<int32_t>(done);
    return ok;
  }

  bool Write(uint64_t offset, const void* buffer, int32_t* length) override {
    if (*length < 0 || offset > m_size || static_cast<uint64_t>(*length) > m_size - offset)
      return false;
    if (m_broken || !EnsureOpen()) return false;
    if (m_recordLayout) return WriteRecord(offset, buffer, *length);
    if (*length == 0) return true;
    // The bytes go into the data file at their own offset, then a range record naming them
    // (with their checksum) at the end of the last whole record: the finished file is the
    // data file renamed, each byte written once.
    File::Handle* data = DataFile(true);
    const uint32_t count = static_cast<uint32_t>(*length);
    uint32_t stored = count;
    if (data == nullptr ||
        !File::WriteAt(data, buffer, static_cast<int64_t>(offset), &stored, 0) || stored != count) {
      if (Quillmar::Error::GetLast() == 0) Quillmar::Error::SetLast(File::kErrorWroteNothing);
      return false;
    }
    uint8_t record[kRangeRecordSize];
    EncodeRangeRecord(offset, count, PartDataChecksum(buffer, count), record);
    if (!AppendRecord(record, kRangeRecordSize)) return false;
    m_regions.Insert(offset, count, kInDataFile | offset);
    // The disk takes the data file along the way, so that the flush before its rename waits
    // only for the last of it.
    if ((m_unsynced += count) >= kWritebackStep) {
      File::StartWriteback(data, 0, static_cast<int64_t>(m_size));
      m_unsynced = 0;
    }
    return true;
  }

  // A void record, so that a restart before the range comes again does not take the bad bytes
  // as present; written whole or not at all, as a block's record.
  bool Invalidate(uint64_t offset, uint64_t length) override {
    if (offset >= m_size || length == 0) return true;
    length = std::min(length, m_size - offset);
    if (!AnyHeld(offset, length)) return true;  // nothing to forget
    if (m_broken || !EnsureOpen()) return false;
    uint8_t record[kVoidRecordSize];
    EncodeVoidRecord(offset, length, record);
    if (!AppendRecord(record, kVoidRecordSize)) return false;
    m_regions.Erase(offset, length);
    return true;
  }
  bool IsRangePresent(uint64_t offset, uint64_t length) override {
    return m_regions.Covers(offset, length);
  }
  bool HasAllData() override { return m_regions.CoveredBytes() == m_size; }
  bool ReadyToComplete() override { return HasAllData(); }
  const RegionMap* Regions() const override { return &m_regions; }

  bool Open(ProgressCallback* callback) override {
    m_handle = OpenOrCreate(m_partPath);
    if (m_handle == nullptr) return false;
    return Rebuild(callback);
  }

  // The regions from the ".part" as it is on disk; a torn last record is cut off.
  bool Rebuild(ProgressCallback* callback) {
    File::FileInfo info;
    if (!File::GetFileInfo(m_handle.get(), &info)) return false;
    const uint64_t size = info.size > 0 ? static_cast<uint64_t>(info.size) : 0;
    std::function<bool()> progress;
    if (callback != nullptr) progress = [callback] { return callback->Progress(1); };
    // A range record counts only while the data file holds its bytes: a crash may have kept the
    // record and lost the bytes (or the file was finished and renamed since).
    std::vector<char> bytes;
    const RangeAdopter adopt = [&](uint64_t offset, uint64_t length, uint64_t checksum) {
      File::Handle* data = DataFile(false);
      if (data == nullptr || length > UINT32_MAX) return false;
      bytes.resize(static_cast<size_t>(length));
      return File::ReadAtExact(data, bytes.data(), static_cast<int64_t>(offset),
                               static_cast<uint32_t>(length), 0) &&
             PartDataChecksum(bytes.data(), bytes.size()) == checksum;
    };
    const PartScan scan =
        ScanPartRecords(ReaderOf(m_handle.get()), size, &m_regions, progress, adopt);
    if (scan.readFailed || scan.stopped) {
      m_regions.Clear();
      m_handle.reset();
      return false;
    }
    if (scan.torn && !File::SetEndOfFile(m_handle.get(), static_cast<int64_t>(scan.validEnd), 0)) {
      m_regions.Clear();
      m_handle.reset();
      return false;
    }
    m_end = scan.validEnd;
    m_broken = false;
    m_recordLayout = !File::IsFile(m_dataPath.c_str()) && AnySegmentIn(m_regions, false);
    return true;
  }

  // After Release the ".part" is opened again; it ends at the last whole record.
  bool EnsureOpen() {
    if (m_handle != nullptr) return true;
    m_handle = OpenOrCreate(m_partPath);
    return m_handle != nullptr;
  }
  File::Handle* Handle() { return EnsureOpen() ? m_handle.get() : nullptr; }
  const std::string& PartPath() const { return m_partPath; }
  const std::string& DataPath() const { return m_dataPath; }
  uint64_t End() const { return m_end; }
  void Release() override {
    Internal::Release();
    m_data.reset();
  }
  // The data file, opened (and made when `create`) at the first use; null when it cannot be.
  File::Handle* DataFile(bool create) {
    if (m_data == nullptr && (create || File::IsFile(m_dataPath.c_str()))) {
      m_data = OpenOrCreate(m_dataPath);
    }
    return m_data.get();
  }

 private:
  // A ".part" begun by a writer before the data file goes on as it began: each block in a
  // record of its own, whole in one write.
  bool WriteRecord(uint64_t offset, const void* buffer, int32_t length) {
    const size_t count = kPartHeaderSize + static_cast<size_t>(length);
    std::vector<uint8_t> record(count);
    EncodePartHeader(offset, length, record.data());
    std::memcpy(record.data() + kPartHeaderSize, buffer, static_cast<size_t>(length));
    const uint64_t at = m_end;
    if (!AppendRecord(record.data(), static_cast<uint32_t>(count))) return false;
    m_regions.Insert(offset, static_cast<uint64_t>(length), at + kPartHeaderSize);
    return true;
  }

  // The record in one write at the end of the last whole record; a write that fails half way
  // is cut back at once: the next record would be read from its middle.
  bool AppendRecord(const uint8_t* record, uint32_t count) {
    uint32_t written = count;
    if (!File::WriteAt(m_handle.get(), record, static_cast<int64_t>(m_end), &written, 0) ||
        written != count) {
      const int32_t code = Quillmar::Error::GetLast();
      if (!File::SetEndOfFile(m_handle.get(), static_cast<int64_t>(m_end), 0)) m_broken = true;
      Quillmar::Error::SetLast(code != 0 ? code : File::kErrorWroteNothing);
      return false;
    }
    m_end += count;
    return true;
  }

  bool AnyHeld(uint64_t offset, uint64_t length) const {
    if (m_regions.Find(offset, nullptr) != nullptr) return true;
    auto next = m_regions.Segments().upper_bound(offset);
    return next != m_regions.Segments().end() && next->first < offset + length;
  }

  // The data file's writeback is started each time this many bytes went into it.
  static constexpr uint64_t kWritebackStep = uint64_t{8} << 20;

  const std::string m_partPath;
  const std::string m_dataPath;
  OwnedHandle m_data;
  uint64_t m_unsynced = 0;  // bytes written into the data file since its writeback began
  // The ".part" holds records with their bytes and there is no data file: it goes on so.
  bool m_recordLayout = false;
  RegionMap m_regions;
  // Where the next record goes.
  uint64_t m_end = 0;
  // A failed write could not be cut back: no more records until the ".part" is read again.
  bool m_broken = false;
};

}  // namespace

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

// The final file made ahead beside the path: the side file of a replacement of the path and the
// ranges written into it. Shared by the loose file and its copies. The side file is guarded by
// `mutex`, which a copy holds while it writes (slowly, maybe); the ranges by `rangesMutex`,
// which the storage's writes take too, never while they wait for the disk.
struct FinalInProgress {
  FinalInProgress(std::string path, uint64_t size)
      : path(std::move(path)), number(NextNumber()), copied(size) {}
  FinalInProgress(const FinalInProgress&) = delete;
  FinalInProgress& operator=(const FinalInProgress&) = delete;

  // The side file, made at the first use (the side files that killed processes left removed
  // first); null once it failed or the file was finished. Under `mutex`.
  File::Handle* Side() {
    if (side == nullptr && !failed && !done) {
      File::RemoveAbandonedSideFiles(path.c_str());
      side = std::make_unique<File::Replacement>(path.c_str());
      if (!side->IsOpen()) Fail();
    }
    return side != nullptr ? side->GetHandle() : nullptr;
  }
  // The side file is given up (removed); the final copy then writes the file whole. Under
  // `mutex`.
  void Fail() {
    failed = true;
    side.reset();
  }
  // A block stored again where the side file already holds the range: the side file is no
  // longer the newest bytes there.
  void NoteWrite(uint64_t offset, uint64_t length) {
    std::lock_guard<std::mutex> lock(rangesMutex);
    uint64_t start = 0;
    for (uint64_t at = offset; at < offset + length;) {
      if (copied.Find(at, &start) != nullptr) {
        stale = true;
        return;
      }
      auto next = copied.Segments().upper_bound(at);
      if (next == copied.Segments().end()) return;
      at = next->first;
    }
  }
  void NoteCopied(uint64_t offset, uint64_t length) {
    std::lock_guard<std::mutex> lock(rangesMutex);
    copied.Insert(offset, length, 0);
  }

  static uint64_t NextNumber() {
    static std::atomic<uint64_t> next{0};
    return next++;
  }

  std::mutex mutex;
  const std::string path;
  const uint64_t number;  // RangeCopy::FileNumber
  std::unique_ptr<File::Replacement> side;  // guarded by mutex
  bool failed = false;                      // guarded by mutex
  bool done = false;  // guarded by mutex: the final copy renamed the side file into place
  std::mutex rangesMutex;
  RegionMap copied;  // guarded by rangesMutex: ranges of the file in the side file
  std::atomic<bool> stale{false};
  // The final copy is out: copies ahead still waiting give way to it.
  std::atomic<bool> finishing{false};
};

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
    const bool joins = !span.empty() && stretch.position >= span.back().position +
                                                               span.back().length &&
                       stretch.position + stretch.length - span.front().position <= kCopyChunk;
    if (!joins && !flush()) return false;
    span.push_back(stretch);
    return true;
  });
  return copied && flush() && replacement.Commit();
}

struct FinalCopy::Handle {
  OwnedHandle file;
};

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
  m_succeeded =
      usable && (inDataFile ? FinishDataFile()
                            : FinishInProgress() ||
                                  WriteFinalFromPart(m_path, m_size, m_regions,
                                                     ReaderOf(m_part->file.get())));
  m_part.reset();
  return m_succeeded;
}

LooseStorageFile::LooseStorageFile() = default;
LooseStorageFile::~LooseStorageFile() = default;

bool LooseStorageFile::Init(const TorrentFileEntry& entry, ProgressCallback* callback) {
  Quillmar::Error::SetLast(0);
  m_path = entry.path;
  m_size = entry.size;
  m_partUse = std::make_unique<PartUse>(m_path + kPartSuffix);
  CreateFolderOf(m_path);
  const uint32_t kind = File::GetFileType(m_path.c_str());
  File::FileInfo info;
  if (kind == File::kKindMissing && m_size == 0) {
    if (OpenOrCreate(m_path) == nullptr) return false;
    m_state = std::make_unique<CompleteFile>(m_path, m_size);
  } else if (kind == File::kKindFile && File::GetFileInfoByName(m_path.c_str(), &info) &&
             info.size >= 0 && static_cast<uint64_t>(info.size) == m_size &&
             !PartHoldsEverything(callback) && FinalHoldsThePart(callback)) {
    m_state = std::make_unique<CompleteFile>(m_path, m_size);
    // A ".part" beside a whole final file that does not hold every byte itself is not the
    // source of that file: stale.
    const std::string part = m_path + kPartSuffix;
    if (File::IsFile(part.c_str())) File::Delete(part.c_str());
    const std::string data = m_path + kPartDataSuffix;
    if (File::IsFile(data.c_str())) File::Delete(data.c_str());
  } else {
    m_state = std::make_unique<LooseFile>(m_path, m_size);
  }
  const bool opened = m_state->Open(callback);
  if (opened) Complete();
  if (IsCompleteState()) m_partUse.reset();
  return opened;
}

bool LooseStorageFile::FinalHoldsThePart(ProgressCallback* callback) {
  // A crash after the data file was renamed into place and before it was on the disk leaves it
  // beside its ".part": when the final file does not hold every range the records name, it is
  // the data file again, and the ranges it still holds count.
  const std::string part = m_path + kPartSuffix;
  const std::string data = m_path + kPartDataSuffix;
  if (!File::IsFile(part.c_str()) || File::IsFile(data.c_str())) return true;
  LooseFile probe(m_path, m_size, m_path);
  if (!probe.Open(callback)) return true;
  // Only a ".part" that names ranges of a data file at all.
  if (!AnySegmentIn(*probe.Regions(), true) || probe.HasAllData()) return true;
  probe.Release();
  return !File::MoveOverUnsynced(m_path.c_str(), data.c_str());
}

bool LooseStorageFile::PartHoldsEverything(ProgressCallback* callback) const {
  // A crash after a final file was put in place and before it was on the disk leaves it beside
  // its whole ".part": the final file is made again from the ".part".
  const std::string part = m_path + kPartSuffix;
  if (!File::IsFile(part.c_str())) return false;
  LooseFile probe(m_path, m_size);
  return probe.Open(callback) && probe.HasAllData();
}

bool LooseStorageFile::Read(uint64_t offset, void* buffer, int32_t* length) {
  return m_state != nullptr && m_state->Read(offset, buffer, length);
}

bool LooseStorageFile::Write(uint64_t offset, const void* buffer, int32_t* length) {
  if (m_state == nullptr || !m_state->Write(offset, buffer, length)) return false;
  if (m_progress != nullptr && *length > 0) {
    m_progress->NoteWrite(offset, static_cast<uint64_t>(*length));
  }
  return true;
}

bool LooseStorageFile::InvalidateRange(uint64_t offset, uint64_t length) {
  return m_state == nullptr || m_copying || m_state->Invalidate(offset, length);
}

bool LooseStorageFile::HasAllData() {
  return m_state != nullptr && m_state->HasAllData();
}

uint64_t LooseStorageFile::GetSize() const {
  return m_size;
}

const std::string& LooseStorageFile::GetPath() const {
  return m_path;
}

bool LooseStorageFile::IsRangePresent(uint64_t offset, uint64_t length) {
  return m_state != nullptr && m_state->IsRangePresent(offset, length);
}

void LooseStorageFile::Complete() {
  std::unique_ptr<FinalCopy> copy = BeginComplete();
  if (copy == nullptr) return;
  copy->Run();
  FinishComplete(*copy);
  copy->DeletePart();
}

std::unique_ptr<FinalCopy> LooseStorageFile::BeginComplete() {
  if (m_copying || m_state == nullptr || !m_state->ReadyToComplete()) return nullptr;
  auto* loose = static_cast<LooseFile*>(m_state.get());
  File::Handle* handle = nullptr;
  if (!File::Open(loose->PartPath().c_str(), kModeReadExisting, &handle)) return nullptr;
  auto part = std::make_unique<FinalCopy::Handle>();
  part->file.reset(handle);
  m_copying = true;
  if (m_progress != nullptr) m_progress->finishing = true;
  return std::unique_ptr<FinalCopy>(
      new FinalCopy(m_path, loose->DataPath(), m_size, *loose->Regions(), std::move(part),
                    loose->End(), m_progress));
}

std::unique_ptr<RangeCopy> LooseStorageFile::BeginRangeCopy(uint64_t offset, uint64_t length) {
  const RegionMap* regions = Regions();
  if (m_copying || regions == nullptr || length == 0 || offset > m_size ||
      length > m_size - offset || !regions->Covers(offset, length)) {
    return nullptr;
  }
  // Bytes written into the data file are already where the final file will be.
  const RegionMap::Segment* first = regions->Find(offset, nullptr);
  if (first != nullptr && (first->dataPosition & kInDataFile) != 0) return nullptr;
  if (m_progress == nullptr) m_progress = std::make_shared<FinalInProgress>(m_path, m_size);
  return std::unique_ptr<RangeCopy>(new RangeCopy(m_progress, offset, length));
}

void LooseStorageFile::FinishComplete(FinalCopy& copy) {
  m_copying = false;
  if (!copy.Succeeded() || m_state == nullptr || m_state->Regions() == nullptr) return;
  auto* loose = static_cast<LooseFile*>(m_state.get());
  auto complete = std::make_unique<CompleteFile>(m_path, m_size);
  if (!complete->Open(nullptr)) return;
  if (loose->End() != copy.m_partEnd) {
    // Blocks written while the copy ran: their bytes go into the final file, and DeletePart
    // flushes it, out of the storage's lock, before the ".part" that holds them is deleted.
    File::Handle* part = loose->Handle();
    if (part == nullptr) return;
    std::vector<char> bytes;
    for (const auto& [start, segment] : loose->Regions()->Segments()) {
      // Bytes of the data file are the final file's own (the same file, renamed), unflushed.
      if (segment.dataPosition < copy.m_partEnd || (segment.dataPosition & kInDataFile) != 0)
        continue;
      bytes.resize(static_cast<size_t>(segment.length));
      int32_t length = static_cast<int32_t>(segment.length);
      if (!File::ReadAtExact(part, bytes.data(), static_cast<int64_t>(segment.dataPosition),
                             static_cast<uint32_t>(segment.length), 0) ||
          !complete->Write(start, bytes.data(), &length))
        return;
    }
    copy.m_unflushed = true;
  }
  copy.m_finishedPart = loose->PartPath();
  m_state = std::move(complete);  // closes the ".part"
  m_partUse.reset();
}

void LooseStorageFile::Release() {
  if (m_state != nullptr) m_state->Release();
  // A copy still running keeps it until it ends; then its side file goes.
  m_progress.reset();
}

bool LooseStorageFile::IsCompleteState() const {
  return m_state != nullptr && m_state->Regions() == nullptr;
}

const RegionMap* LooseStorageFile::Regions() const {
  return m_state != nullptr ? m_state->Regions() : nullptr;
}

}  // namespace Shared::BitTorrent
