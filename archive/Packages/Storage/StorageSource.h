// The byte sources of a streamed file: its partial data file (kind 3), a cache source (kind 4)
// and an HTTP source (kind 0) that fetches ranges from the streaming manifest's servers.
//
// The streaming layer plans a read by asking its sources what is missing (FindFirstMissing,
// MeasureMissingRun, AlignRequest), fetches missing blocks through the HTTP source and writes
// them into the partial data file. Sources are owned by the streamed-file record that made them
// and deleted through their virtual destructor. Which threads may call is said per class.
#pragma once

#include <cstdint>

namespace Quillmar::Storage {

// A byte range, changed in place by the planning calls.
struct ByteRange {
  int64_t offset = 0;
  int64_t length = 0;
};

// A range widened to whole blocks.
struct BlockRequest {
  int64_t offset = 0;
  int64_t length = 0;
  int32_t blockCount = 0;
};

class StorageSource {
 public:
  enum Kind : int32_t {
    kKindHttp = 0,
    kKindPartialFile = 3,
    kKindCache = 4,
  };

  explicit StorageSource(int32_t kind) : m_kind(kind) {}
  virtual ~StorageSource() = default;
  StorageSource(const StorageSource&) = delete;
  StorageSource& operator=(const StorageSource&) = delete;

  int32_t GetKind() const { return m_kind; }

  // Fills the buffer with `count` bytes at `offset`; false when the source cannot give all.
  virtual bool ReadAt(void* buffer, int64_t offset, uint32_t count) = 0;
  // Moves range.offset to the first missing byte position (shortening the range); false when
  // nothing of the range is missing.
  virtual bool FindFirstMissing(ByteRange* range) = 0;
  // Sets range.length to the run of missing blocks from range.offset; false for an empty run.
  virtual bool MeasureMissingRun(ByteRange* range) = 0;
  // Widens the request to whole blocks of this source.
  virtual void AlignRequest(BlockRequest* request) = 0;

 private:
  int32_t m_kind;
};

// A source that supplies nothing and finds nothing missing. No state; any thread.
class CacheSource final : public StorageSource {
 public:
  CacheSource() : StorageSource(kKindCache) {}
  bool ReadAt(void*, int64_t, uint32_t) override { return false; }
  bool FindFirstMissing(ByteRange*) override { return false; }
  bool MeasureMissingRun(ByteRange*) override { return false; }
  void AlignRequest(BlockRequest*) override {}
};

class HttpSource;
// The range fetch of the streaming transport: fills `count` bytes of the streamed file at
// `offset` from the manifest's servers. Installed by the transport when streaming starts.
using HttpRangeFetch = bool (*)(const HttpSource& source, void* buffer, int64_t offset,
                                uint32_t count);
void SetHttpRangeFetch(HttpRangeFetch fetch);
HttpRangeFetch GetHttpRangeFetch();

// The servers of the streaming manifest as a source of one streamed file. ReadAt runs the
// installed range fetch (false while none is installed). Immutable after construction; any
// thread.
class HttpSource final : public StorageSource {
 public:
  HttpSource(int32_t fileId, uint64_t fileSize)
      : StorageSource(kKindHttp), m_fileId(fileId), m_fileSize(fileSize) {}

  int32_t FileId() const { return m_fileId; }
  uint64_t FileSize() const { return m_fileSize; }

  bool ReadAt(void* buffer, int64_t offset, uint32_t count) override;
  bool FindFirstMissing(ByteRange*) override { return false; }
  bool MeasureMissingRun(ByteRange*) override { return false; }
  void AlignRequest(BlockRequest*) override {}

 private:
  int32_t m_fileId;
  uint64_t m_fileSize;
};

}  // namespace Quillmar::Storage
