// The loose file's two states: the ".part" (its records, the data file, the reads that gather
// a block from both, and the scan of the records at open) and the final file.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "agent/download/storage/internal/LooseStates.h"
#include "core/System/Error/Error.h"
#include "core/System/File/FileError.h"
#include "core/System/File/FileHelpers.h"

namespace Shared::BitTorrent {
namespace {

namespace File = Quillmar::File;

// The ".part" files that loose files of this process are reading, by path, each with the count
// of its readers. A finished file's ".part" goes only once nobody reads it: the same torrent
// added again at the same path while the finished file's flush still ran reads it to make the
// final file again, and deletes it itself when that is done.
std::mutex g_partsMutex;
std::map<std::string, int>& PartsInUse() {
  static auto* parts = new std::map<std::string, int>();
  return *parts;
}

}  // namespace

PartUse::PartUse(std::string part) : path(std::move(part)) {
  std::lock_guard<std::mutex> lock(g_partsMutex);
  ++PartsInUse()[path];
}

PartUse::~PartUse() {
  std::lock_guard<std::mutex> lock(g_partsMutex);
  auto it = PartsInUse().find(path);
  if (it != PartsInUse().end() && --it->second == 0) PartsInUse().erase(it);
}

namespace Loose {

OwnedHandle OpenOrCreate(const std::string& path) {
  File::Handle* handle = nullptr;
  if (!File::Open(path.c_str(), kModeOpenOrCreate, &handle)) return nullptr;
  return OwnedHandle(handle);
}

void DeleteUnlessInUse(const std::string& part) {
  std::lock_guard<std::mutex> lock(g_partsMutex);
  if (PartsInUse().count(part) == 0) File::Delete(part.c_str());
}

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

LooseFile::LooseFile(std::string path, uint64_t size, std::string dataPath)
    : Internal(std::move(path), size),
      m_partPath(m_path + kPartSuffix),
      m_dataPath(dataPath.empty() ? m_path + kPartDataSuffix : std::move(dataPath)),
      m_regions(size) {}

bool LooseFile::Read(uint64_t offset, void* buffer, int32_t* length) {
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

bool LooseFile::Write(uint64_t offset, const void* buffer, int32_t* length) {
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
  if (data == nullptr || !File::WriteAt(data, buffer, static_cast<int64_t>(offset), &stored, 0) ||
      stored != count) {
    if (Quillmar::Error::GetLast() == 0) Quillmar::Error::SetLast(File::kErrorWroteNothing);
    return false;
  }
  uint8_t record[kRangeRecordSize];
  EncodeRangeRecord(offset, count, PartDataChecksum(buffer, count), record);
  if (!AppendRecord(record, kRangeRecordSize)) return false;
  m_regions.Insert(offset, count, kInDataFile | offset);
  // The disk takes the data file along the way, so that the flush before its rename waits
  // only for the last of it.
  if (m_startWriteback && (m_unsynced += count) >= kWritebackStep) {
    File::StartWriteback(data, 0, static_cast<int64_t>(m_size));
    m_unsynced = 0;
  }
  return true;
}

bool LooseFile::Invalidate(uint64_t offset, uint64_t length) {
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

bool LooseFile::Open(ProgressCallback* callback) {
  m_handle = OpenOrCreate(m_partPath);
  if (m_handle == nullptr) return false;
  return Rebuild(callback);
}

bool LooseFile::Rebuild(ProgressCallback* callback) {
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

bool LooseFile::EnsureOpen() {
  if (m_handle != nullptr) return true;
  m_handle = OpenOrCreate(m_partPath);
  return m_handle != nullptr;
}

void LooseFile::Release() {
  Internal::Release();
  m_data.reset();
}

File::Handle* LooseFile::DataFile(bool create) {
  if (m_data == nullptr && (create || File::IsFile(m_dataPath.c_str()))) {
    m_data = OpenOrCreate(m_dataPath);
  }
  return m_data.get();
}

bool LooseFile::WriteRecord(uint64_t offset, const void* buffer, int32_t length) {
  const size_t count = kPartHeaderSize + static_cast<size_t>(length);
  std::vector<uint8_t> record(count);
  EncodePartHeader(offset, length, record.data());
  std::memcpy(record.data() + kPartHeaderSize, buffer, static_cast<size_t>(length));
  const uint64_t at = m_end;
  if (!AppendRecord(record.data(), static_cast<uint32_t>(count))) return false;
  m_regions.Insert(offset, static_cast<uint64_t>(length), at + kPartHeaderSize);
  return true;
}

bool LooseFile::AppendRecord(const uint8_t* record, uint32_t count) {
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

bool LooseFile::AnyHeld(uint64_t offset, uint64_t length) const {
  if (m_regions.Find(offset, nullptr) != nullptr) return true;
  auto next = m_regions.Segments().upper_bound(offset);
  return next != m_regions.Segments().end() && next->first < offset + length;
}

}  // namespace Loose
}  // namespace Shared::BitTorrent
