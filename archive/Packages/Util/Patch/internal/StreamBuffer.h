// The byte buffer a patch is parsed from, filled lazily from a source of patch bytes.
#pragma once

#include <cstdint>
#include <memory>

namespace Quillmar::Patch {

// A source of patch bytes: `Read` delivers `count` bytes at `offset` into `destination` and
// answers whether it delivered all of them. Used by one thread at a time (the buffer's owner).
class IStream {
 public:
  virtual ~IStream() = default;
  virtual bool Read(uint32_t offset, void* destination, uint32_t count) = 0;
};

// The bytes of one patch: a total size, the bytes available so far, and the stream that delivers
// the rest. A buffer made from memory has every byte available and reads nothing; unless it is
// told it owns the memory (a block from Quillmar::Memory::Alloc), the caller keeps the memory
// alive for the life of the buffer. A stream-backed buffer owns its stream and a heap block that
// grows as reads reach further (never past the total size), so pointers into it stay valid only
// until the next EnsureRead. Owned by its patch; one thread at a time. Not copyable.
class StreamBuffer {
 public:
  StreamBuffer(const void* data, uint32_t size, bool owned = false);
  StreamBuffer(std::unique_ptr<IStream> stream, uint32_t size);
  ~StreamBuffer();
  StreamBuffer(const StreamBuffer&) = delete;
  StreamBuffer& operator=(const StreamBuffer&) = delete;

  // Makes [offset, offset + count) available, reading what is missing from the stream. Fails
  // when the range passes the total size, the stream fails or memory runs out.
  bool EnsureRead(uint32_t offset, uint32_t count);
  // The same, answering a pointer to the bytes at `offset` (null on failure).
  bool EnsureRead(uint32_t offset, uint32_t count, const uint8_t** out);

  uint32_t GetAvailable() const { return m_available; }
  uint32_t GetSize() const { return m_size; }
  // The first byte (valid for GetAvailable() bytes); null when nothing was read yet.
  const uint8_t* GetData() const { return m_data; }

 private:
  bool Grow(uint64_t needed);

  uint32_t m_available = 0;
  const uint8_t* m_data = nullptr;
  uint32_t m_size = 0;
  uint8_t* m_owned = nullptr;  // freed with the buffer (the memory handed over, or the heap block)
  uint32_t m_capacity = 0;     // of the heap block of a stream-backed buffer
  std::unique_ptr<IStream> m_stream;
};

}  // namespace Quillmar::Patch
