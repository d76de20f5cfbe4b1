#include "agent/download/storage/StorageFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "agent/download/storage/LooseStorageFile.h"
#include "agent/download/storage/TagSet.h"
#include "archive/Packages/Storage/PartialFile.h"
#include "archive/Packages/Streaming/ChunkSize.h"
#include "core/System/Error/Error.h"
#include "core/System/File/File.h"
#include "core/System/File/Paths.h"
#include "core/System/String/String.h"

namespace Shared::BitTorrent {
namespace {

// The step of a streamed file's preallocation between two progress questions.
constexpr uint32_t kPreallocateStep = 1000000;

// Bridges the plain function pointer of the preallocation request to the callback object. The
// context is null when EnsureOpen opens the file, and the work then simply goes on.
bool AskProgress(uint64_t amount, void* context) {
  return context == nullptr || static_cast<ProgressCallback*>(context)->Progress(amount);
}

}  // namespace

StorageException::StorageException(int32_t code, std::string file)
    : m_code(code), m_file(std::move(file)) {
  char text[1024];
  // A long path is cut off in this text only; File() still returns it whole.
  std::snprintf(text, sizeof text, "StorageException - file: %s - Quillmar::File::Error: %d",
                m_file.c_str(), m_code);
  m_text = text;
}

QlmStorageProgressCallback::QlmStorageProgressCallback(std::function<bool()> isActive,
                                                       std::shared_ptr<TagSet> tags, uint8_t option)
    : m_isActive(std::move(isActive)), m_tags(std::move(tags)), m_option(option) {
  // IsWanted dereferences the set without a test, so it must not stay null.
  if (m_tags == nullptr) m_tags = std::make_shared<TagSet>();
}

bool QlmStorageProgressCallback::Progress(uint64_t) {
  // Calling an empty std::function would throw, so that case is answered first.
  return !m_isActive || m_isActive();
}

bool QlmStorageProgressCallback::IsWanted(const std::vector<std::string>& tags) {
  return m_tags->Matches(tags);
}

int32_t FillZeros(uint64_t size, uint64_t offset, void* buffer, int32_t length) {
  // Signed numbers let an offset past the end give a negative rest, which becomes 0 below instead
  // of wrapping to a huge count. For a size of 100, 20 bytes at offset 90 give 10, and at offset
  // 120 none.
  const int64_t left = static_cast<int64_t>(size) - static_cast<int64_t>(offset);
  const int64_t count = std::max<int64_t>(0, std::min<int64_t>(length, left));
  if (buffer != nullptr && count > 0) std::memset(buffer, 0, static_cast<size_t>(count));
  return static_cast<int32_t>(count);
}

bool AlignmentStorageFile::Read(uint64_t offset, void* buffer, int32_t* length) {
  *length = FillZeros(m_size, offset, buffer, *length);
  return true;
}

bool DummyStorageFile::Read(uint64_t offset, void* buffer, int32_t* length) {
  *length = FillZeros(m_size, offset, buffer, *length);
  const uint64_t end = offset + static_cast<uint64_t>(*length);
  // The block before the offset may reach into the range, so the search steps back by one. With
  // blocks of 16 bytes at 0 and 16, a read of 16 bytes at 8 takes the second half of the first
  // block and the first half of the second.
  auto it = m_blocks.upper_bound(offset);
  if (it != m_blocks.begin()) --it;
  for (; it != m_blocks.end() && it->first < end; ++it) {
    const uint64_t blockEnd = it->first + it->second.size();
    const uint64_t from = std::max(offset, it->first);
    const uint64_t to = std::min(end, blockEnd);
    if (from >= to) continue;
    std::memcpy(static_cast<char*>(buffer) + (from - offset),
                it->second.data() + (from - it->first), static_cast<size_t>(to - from));
  }
  return true;
}

bool DummyStorageFile::Write(uint64_t offset, const void* buffer, int32_t* length) {
  if (*length <= 0 || offset >= m_size) return true;
  const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(*length), m_size - offset);
  auto existing = m_blocks.find(offset);
  // A rewrite at the same offset replaces the old block, and its size is taken off first so that
  // m_held remains the sum of the held blocks.
  if (existing != m_blocks.end()) {
    m_held -= existing->second.size();
    m_blocks.erase(existing);
  }
  // The write still reports success, but the range now reads as zeros, since any earlier block at
  // this offset is already gone.
  if (m_held + count > kMaxHeldBytes) return true;
  const char* bytes = static_cast<const char*>(buffer);
  m_blocks.emplace(offset, std::vector<char>(bytes, bytes + count));
  m_held += count;
  return true;
}

bool DummyStorageFile::InvalidateRange(uint64_t offset, uint64_t length) {
  // A block that begins before the offset stays, even when it reaches into the range.
  auto it = m_blocks.lower_bound(offset);
  while (it != m_blocks.end() && it->first < offset + length) {
    m_held -= it->second.size();
    it = m_blocks.erase(it);
  }
  return true;
}

StreamingStorageFile::StreamingStorageFile() = default;
// Defined here because the header only declares PartialFile, and deleting it through the
// unique_ptr needs the complete type.
StreamingStorageFile::~StreamingStorageFile() = default;

void CreateFolderOf(const std::string& path) {
  char folder[1024] = {};
  Quillmar::File::SplitPath(path.c_str(), folder, sizeof folder, nullptr, 0);
  // A bare file name has no folder part, so there is nothing to create.
  if (folder[0] == '\0') return;
  if (!Quillmar::File::CreateDirectory(folder, true, true))
    throw StorageException(Quillmar::Error::GetLast(), path);
}

bool StreamingStorageFile::Open(const TorrentFileEntry& entry, ProgressCallback* callback) {
  Quillmar::Error::SetLast(0);
  // These three values are kept so that EnsureOpen can repeat the open later without the torrent
  // entry.
  m_path = entry.path;
  m_size = entry.size;
  m_streamVersion = entry.streamVersion;
  CreateFolderOf(m_path);
  Quillmar::File::PreallocateInfo request;
  Quillmar::File::PreallocateInfo::Init(&request);
  request.chunkSize = kPreallocateStep;
  request.callback = &AskProgress;
  request.context = callback;
  // Cleared again so that a code left by the folder creation is not reported as the reason for a
  // failed open.
  Quillmar::Error::SetLast(0);
  m_file = Quillmar::Storage::PartialFile::OpenLocal(m_path.c_str(), m_size, m_streamVersion,
                                                     &request, Quillmar::Streaming::GetChunkSize());
  if (m_file == nullptr) {
    // A status still at kNotDone means the open itself failed and is thrown; with another status
    // the caller just gets false.
    if (request.status == Quillmar::File::PreallocateInfo::kNotDone)
      throw StorageException(Quillmar::Error::GetLast(), m_path);
    return false;
  }
  Quillmar::Error::SetLast(0);
  return true;
}

bool StreamingStorageFile::EnsureOpen() {
  if (m_file != nullptr) return true;
  TorrentFileEntry entry;
  entry.path = m_path;
  entry.size = m_size;
  entry.streamVersion = m_streamVersion;
  return Open(entry, nullptr);
}

bool StreamingStorageFile::Read(uint64_t offset, void* buffer, int32_t* length) {
  // A negative length would become a huge count in the unsigned cast below, so it is refused.
  if (!EnsureOpen() || *length < 0) return false;
  // A piece may end inside a block whose rest comes with the next piece: its check and its
  // uploads read the bytes it wrote.
  return m_file->ReadWritten(buffer, static_cast<int64_t>(offset),
                             static_cast<uint32_t>(*length));
}

bool StreamingStorageFile::Write(uint64_t offset, const void* buffer, int32_t* length) {
  if (!EnsureOpen() || *length < 0) return false;
  if (!m_file->WriteAt(buffer, static_cast<int64_t>(offset), static_cast<uint32_t>(*length)))
    return false;
  m_file->SaveBitfield();
  return true;
}

bool StreamingStorageFile::HasAllData() {
  return EnsureOpen() && m_file->IsRangePresent(0, static_cast<int64_t>(m_size));
}

bool StreamingStorageFile::IsRangePresent(uint64_t offset, uint64_t length) {
  return EnsureOpen() &&
         m_file->IsRangePresent(static_cast<int64_t>(offset), static_cast<int64_t>(length));
}

bool StreamingStorageFile::InvalidateRange(uint64_t offset, uint64_t length) {
  if (!EnsureOpen()) return false;
  // The blocks at the range's ends may hold a neighbouring piece's bytes too: they are
  // forgotten with the block and written back as a half-written block's, so that the neighbour
  // stays readable (its check, its uploads) while the block counts as missing until the range
  // comes again. Bytes of the neighbour that were not all there are not kept.
  const int64_t block = m_file->GetBlockSize();
  // Both ends are clamped to the file. The length is limited by what is left after `from` before
  // the two are added, so a very large length cannot overflow.
  const int64_t from = static_cast<int64_t>(std::min(offset, m_size));
  const int64_t to = static_cast<int64_t>(std::min(m_size - static_cast<uint64_t>(from), length)) +
                     from;
  struct Kept {
    int64_t at;
    std::vector<char> bytes;
  };
  std::vector<Kept> kept;
  auto keep = [&](int64_t at, int64_t end) {
    if (at >= end) return;
    Kept bytes{at, std::vector<char>(static_cast<size_t>(end - at))};
    if (m_file->ReadWritten(bytes.bytes.data(), at, static_cast<uint32_t>(end - at)))
      kept.push_back(std::move(bytes));
  };
  if (block > 0 && from < to) {
    // With blocks of 64, a size of 200 and the range 100 to 150, this saves 64 to 100 and 150 to
    // 192. An end on a block boundary, or at the end of the file, gives an empty piece that `keep`
    // skips. The saving must come before MarkRangeMissing, after which these bytes could no longer
    // be read.
    keep(from / block * block, from);
    keep(to, std::min<int64_t>((to + block - 1) / block * block, static_cast<int64_t>(m_size)));
  }
  if (!m_file->MarkRangeMissing(from, to - from)) return false;
  for (const Kept& bytes : kept) {
    if (!m_file->WriteAt(bytes.bytes.data(), bytes.at, static_cast<uint32_t>(bytes.bytes.size())))
      return false;
  }
  return true;
}

void StreamingStorageFile::Release() {
  // The file stays open here, so the next read or write goes on with the same object.
  if (m_file != nullptr) m_file->SaveBitfield();
}

int KindOfType(const TorrentFileEntry& entry) {
  // The pad flag wins over the type text. The dummy kind is not returned here, because it depends
  // on the wanted tags, which CreateStorageFile tests.
  if (entry.pad) return kKindAlignment;
  if (Quillmar::String::EqualsNoCase(entry.type.c_str(), kTypeStreaming)) return kKindStreaming;
  if (Quillmar::String::EqualsNoCase(entry.type.c_str(), kTypeAlignment)) return kKindAlignment;
  return kKindLoose;
}

std::unique_ptr<StorageFile> CreateStorageFile(const TorrentFileEntry& entry,
                                               ProgressCallback* callback) {
  switch (KindOfType(entry)) {
    case kKindStreaming: {
      // Without a callback every streamed file counts as wanted. The test comes before the open,
      // so an unwanted file is neither created nor preallocated.
      if (callback != nullptr && !callback->IsWanted(entry.tags))
        return std::make_unique<DummyStorageFile>(entry.path, entry.size);
      auto file = std::make_unique<StreamingStorageFile>();
      if (!file->Open(entry, callback)) return nullptr;
      return file;
    }
    case kKindAlignment:
      return std::make_unique<AlignmentStorageFile>(entry.path, entry.size);
    default: {
      auto file = std::make_unique<LooseStorageFile>();
      if (!file->Init(entry, callback)) return nullptr;
      return file;
    }
  }
}

}  // namespace Shared::BitTorrent
