// Random bytes fit for secrets (client tokens): the kernel's cryptographically secure source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/ServiceSlot.h"

namespace Quillmar::Platform {

// The system service asks the kernel (getrandom), which blocks only until its pool is first
// seeded at boot. Process-wide; any thread.
class SecureRandom {
 public:
  virtual ~SecureRandom() = default;

  // Fills all `size` bytes; false, with the contents of `bytes` unspecified, when the source
  // could not give them (the caller must then not use them).
  virtual bool Fill(void* bytes, size_t size) = 0;
};

SecureRandom& GetSecureRandom();
// Puts `random` in place of the system's (nullptr puts it back); answers the one before.
SecureRandom* SetSecureRandomForTesting(SecureRandom* random);
using ScopedSecureRandomForTesting =
    ScopedServiceForTesting<SecureRandom, &SetSecureRandomForTesting>;

// Gives the bytes a test queued, one queued block per call (a block shorter than the request
// is repeated), or fails every call once failing is set or the queue is empty. Any thread.
class FakeSecureRandom final : public SecureRandom {
 public:
  void Queue(std::vector<uint8_t> block);
  void SetFailing(bool failing);
  bool Fill(void* bytes, size_t size) override;

 private:
  std::mutex m_mutex;
  std::vector<std::vector<uint8_t>> m_blocks;  // guarded by m_mutex
  bool m_failing = false;                      // guarded by m_mutex
};

}  // namespace Quillmar::Platform
