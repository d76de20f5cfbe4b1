#include "archive/Packages/Util/Patch/internal/StreamBuffer.h"

#include <algorithm>

#include "core/System/Memory/Memory.h"

namespace Quillmar::Patch {

namespace {
// The first heap block of a stream-backed buffer: enough for the chunk headers of a patch.
constexpr uint32_t kFirstBlock = 4096;
}  // namespace

StreamBuffer::StreamBuffer(const void* data, uint32_t size, bool owned)
    : m_available(data != nullptr ? size : 0),
      m_data(static_cast<const uint8_t*>(data)),
      m_size(data != nullptr ? size : 0),
      m_owned(owned ? static_cast<uint8_t*>(const_cast<void*>(data)) : nullptr) {}

StreamBuffer::StreamBuffer(std::unique_ptr<IStream> stream, uint32_t size)
    : m_size(stream != nullptr ? size : 0), m_stream(std::move(stream)) {}

StreamBuffer::~StreamBuffer() {
  Memory::Free(m_owned);
}

bool StreamBuffer::Grow(uint64_t needed) {
  if (needed <= m_capacity) return true;
  // Doubling keeps the copies linear in the bytes read; the total size caps the block.
  uint64_t wanted = std::max<uint64_t>({needed, uint64_t{m_capacity} * 2, kFirstBlock});
  wanted = std::min<uint64_t>(wanted, m_size);
  void* block = Memory::Realloc(m_owned, static_cast<size_t>(wanted));
  if (block == nullptr) return false;
  m_owned = static_cast<uint8_t*>(block);
  m_data = m_owned;
  m_capacity = static_cast<uint32_t>(wanted);
  return true;
}

bool StreamBuffer::EnsureRead(uint32_t offset, uint32_t count) {
  const uint64_t end = uint64_t{offset} + count;
  if (end > m_size) return false;
  if (end <= m_available) return true;
  if (m_stream == nullptr || !Grow(end)) return false;
  const uint32_t missing = static_cast<uint32_t>(end - m_available);
  if (!m_stream->Read(m_available, m_owned + m_available, missing)) return false;
  m_available = static_cast<uint32_t>(end);
  return true;
}

bool StreamBuffer::EnsureRead(uint32_t offset, uint32_t count, const uint8_t** out) {
  *out = nullptr;
  if (!EnsureRead(offset, count)) return false;
  // Nothing read yet (an empty buffer): there is no pointer to answer.
  if (m_data == nullptr) return false;
  *out = m_data + offset;
  return true;
}

}  // namespace Quillmar::Patch
