#include "launcher/agent/CommandRecord.h"

#include "launcher/agent/CommandResults.h"

namespace Corvane {

std::string CommandRecord::Option(const std::string& key) const {
  auto found = options.find(key);
  return found == options.end() ? std::string() : found->second;
}

void* ByteBuffer::Allocate(uint32_t size) {
  Release();
  // Results hold doubles and 64-bit numbers: the block is aligned for any of them.
  m_data = ::operator new(size == 0 ? 1 : size, std::align_val_t{alignof(std::max_align_t)});
  m_size = size;
  return m_data;
}

void ByteBuffer::Release() noexcept {
  if (m_object != nullptr) m_object->~CommandResult();
  m_object = nullptr;
  if (m_data != nullptr) ::operator delete(m_data, std::align_val_t{alignof(std::max_align_t)});
  m_data = nullptr;
  m_size = 0;
}

}  // namespace Corvane
