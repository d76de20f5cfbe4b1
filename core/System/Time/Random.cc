#include "core/System/Time/Random.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "core/System/Time/Time.h"
#include "platform/ProcessIdentity.h"
#include "platform/WallClock.h"

namespace Quillmar::Util {
namespace {

std::atomic<uint32_t> g_state{0};
std::once_flag g_seeded;

// The millisecond clock alone gave processes started together the same sequence, so their
// temporary names collided: the process id and the wall clock's nanoseconds are mixed in.
void SeedOnce() {
  std::call_once(g_seeded, [] {
    const auto nanoseconds =
        static_cast<uint32_t>(Platform::GetWallClock().NowUnixNanoseconds() % 1000000000);
    const auto pid = static_cast<uint32_t>(Platform::GetProcessIdentity().CurrentProcessId());
    g_state.store(Time::GetMilliseconds() ^ nanoseconds ^ (pid * 2654435761u),
                  std::memory_order_relaxed);
  });
}

}  // namespace

uint32_t Random() {
  SeedOnce();
  // Two steps of the generator; the high halves of both make the answer, since the low bits
  // of such a sequence repeat with short periods.
  const uint32_t a = g_state.load(std::memory_order_relaxed) * 1103515245u + 12345u;
  const uint32_t b = a * 1103515245u + 12345u;
  g_state.store(b, std::memory_order_relaxed);
  return (b >> 16) | (a & 0xFFFF0000u);
}

void SeedRandomForTesting(uint32_t state) {
  SeedOnce();
  g_state.store(state, std::memory_order_relaxed);
}

int RandomInRange(int low, int high) {
  if (high <= low) return low;
  const unsigned span = static_cast<unsigned>(high) - static_cast<unsigned>(low);
  return static_cast<int>(static_cast<unsigned>(low) + static_cast<unsigned>(std::rand()) % span);
}

}  // namespace Quillmar::Util
