/*
 * Fills buffers with random bytes from the kernel's getrandom or, under test, with blocks queued
 * beforehand. GetSecureRandom answers the installed service, else a system one made on first use.
 * The fake's queue and failing flag share one mutex.
 */
#include "platform/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace Quillmar::Platform {
namespace {

class SystemSecureRandom final : public SecureRandom {
 public:
  bool Fill(void* bytes, size_t size) override {
    uint8_t* at = static_cast<uint8_t*>(bytes);
    while (size > 0) {
      // At most 256 bytes are given whole in one call; larger requests may come in pieces.
      const ssize_t got = getrandom(at, size, 0);
      if (got < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      // A short answer moves the cursor and shrinks the rest: of 300 bytes, a first piece of 256
      // leaves 44 for the next round.
      at += got;
      size -= static_cast<size_t>(got);
    }
    return true;
  }
};

ServiceSlot<SecureRandom> g_slot;

}  // namespace

SecureRandom& GetSecureRandom() {
  return g_slot.GetOrSystem<SystemSecureRandom>();
}

SecureRandom* SetSecureRandomForTesting(SecureRandom* random) {
  return g_slot.Install(random);
}

void FakeSecureRandom::Queue(std::vector<uint8_t> block) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_blocks.push_back(std::move(block));
}

void FakeSecureRandom::SetFailing(bool failing) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_failing = failing;
}

bool FakeSecureRandom::Fill(void* bytes, size_t size) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // An empty block fails here because the modulo below would divide by zero; it stays at the
  // front, so later calls fail too.
  if (m_failing || m_blocks.empty() || m_blocks.front().empty()) return false;
  const std::vector<uint8_t> block = std::move(m_blocks.front());
  m_blocks.erase(m_blocks.begin());
  uint8_t* at = static_cast<uint8_t*>(bytes);
  for (size_t i = 0; i < size; ++i) at[i] = block[i % block.size()];
  return true;
}

}  // namespace Quillmar::Platform
