#include "agent/download/storage/LooseStorageFile.h"

#include <vector>

#include "agent/download/storage/internal/LooseStates.h"
#include "core/System/Error/Error.h"
#include "core/System/File/File.h"
#include "core/System/File/FileError.h"
#include "core/System/File/FileHelpers.h"

namespace Shared::BitTorrent {
using namespace Loose;

LooseStorageFile::LooseStorageFile() = default;
LooseStorageFile::~LooseStorageFile() = default;

bool LooseStorageFile::Init(const TorrentFileEntry& entry, ProgressCallback* callback) {
  Quillmar::Error::SetLast(0);
  m_path = entry.path;
  m_size = entry.size;
  m_temporary = entry.temporary;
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
    // source of that file: stale. A temporary file's stays: the final file it vouches for may
    // still be only in the cache.
    const std::string part = m_path + kPartSuffix;
    if (!m_temporary && File::IsFile(part.c_str())) File::Delete(part.c_str());
    const std::string data = m_path + kPartDataSuffix;
    if (File::IsFile(data.c_str())) File::Delete(data.c_str());
  } else {
    auto loose = std::make_unique<LooseFile>(m_path, m_size);
    if (m_temporary) loose->LeaveWritesToCache();
    m_state = std::move(loose);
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
  std::unique_ptr<FinalCopy> copy(new FinalCopy(m_path, loose->DataPath(), m_size,
                                                *loose->Regions(), std::move(part), loose->End(),
                                                m_progress));
  copy->m_keepPart = m_temporary;
  return copy;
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
