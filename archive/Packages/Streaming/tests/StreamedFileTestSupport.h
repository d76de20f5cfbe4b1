// Shared fixture of the streamed-file and request-queue tests: a fresh folder and storage
// tracker per test, and a fake remote that serves a fixed byte pattern, counts its fetches and
// can be told to fail for one file.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "archive/Packages/Storage/PartialFile.h"
#include "archive/Packages/Storage/StorageSource.h"
#include "archive/Packages/Storage/testing/StorageTestSupport.h"
#include "archive/Packages/Streaming/ChunkSize.h"
#include "archive/Packages/Streaming/StreamedFile.h"
#include "archive/Packages/Streaming/internal/StorageTracker.h"

namespace Quillmar::Streaming::Testing {

// The byte every streamed file holds at `offset` (differs per file id).
inline uint8_t PatternByte(int32_t fileId, int64_t offset) {
  return static_cast<uint8_t>((offset * 7 + offset / 251 + fileId * 13) & 0xFF);
}

inline std::string Pattern(int32_t fileId, int64_t offset, int64_t count) {
  std::string bytes(static_cast<size_t>(count), '\0');
  for (int64_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(PatternByte(fileId, offset + i));
  return bytes;
}

struct Fetch {
  int32_t fileId;
  int64_t offset;
  uint32_t count;
  bool operator==(const Fetch&) const = default;
};

// The fake remote behind every HttpSource while a test runs.
struct FakeRemote {
  std::mutex mutex;
  std::vector<Fetch> fetches;  // guarded by mutex
  std::atomic<int32_t> failingFile{-1};

  static FakeRemote& Get() {
    static FakeRemote remote;
    return remote;
  }
  static bool FetchRange(const Storage::HttpSource& source, void* buffer, int64_t offset,
                         uint32_t count) {
    FakeRemote& remote = Get();
    {
      std::lock_guard<std::mutex> lock(remote.mutex);
      remote.fetches.push_back(Fetch{source.FileId(), offset, count});
    }
    if (source.FileId() == remote.failingFile.load()) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < count; ++i) out[i] = PatternByte(source.FileId(), offset + i);
    return true;
  }
  std::vector<Fetch> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(fetches, {});
  }
  void Reset() {
    Take();
    failingFile.store(-1);
  }
};

class StreamedFileTest : public Storage::Testing::StorageTest {
 protected:
  static constexpr int64_t C = kDefaultChunkSize;

  void SetUp() override {
    StorageTest::SetUp();
    FakeRemote::Get().Reset();
    Storage::SetHttpRangeFetch(&FakeRemote::FetchRange);
    m_tracker = std::make_unique<Storage::StorageTracker>();
  }
  void TearDown() override {
    m_tracker.reset();
    Storage::SetHttpRangeFetch(nullptr);
    FakeRemote::Get().Reset();
    StorageTest::TearDown();
  }

  std::unique_ptr<Storage::PartialFile> OpenPartial(int32_t id, uint64_t size) {
    File::StackRef stack;
    File::GetStack(stack);
    return Storage::PartialFile::Open(stack, Path("file" + std::to_string(id)).c_str(), size, 1,
                                      nullptr, static_cast<int32_t>(C));
  }

  // A record with a fresh (or reopened) partial file, a cache source and an HTTP source.
  StreamedFileRef MakeFile(int32_t id, uint64_t size, bool withPartial = true) {
    StreamedFileRef file = GetStreamedFileRef(m_tracker.get(), id);
    file->SetSize(size);
    if (withPartial) file->SetPartialFile(OpenPartial(id, size));
    file->SetCacheSource(std::make_unique<Storage::CacheSource>());
    file->SetHttpSource(std::make_unique<Storage::HttpSource>(id, size));
    return file;
  }

  // Stores the pattern of [offset, offset + count) as local blocks.
  static void MakeLocal(StreamedFile* file, int32_t id, int64_t offset, int64_t count) {
    const std::string bytes = Pattern(id, offset, count);
    ASSERT_TRUE(file->WriteBlocks(bytes.data(), offset, static_cast<uint32_t>(count)));
  }

  StagingCache Cache() { return StagingCache(m_tracker->Cache()); }

  std::unique_ptr<Storage::StorageTracker> m_tracker;
};

}  // namespace Quillmar::Streaming::Testing
