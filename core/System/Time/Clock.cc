// The time base and the clocks derived from it.
#include <atomic>
#include <mutex>

#include "core/System/Time/Time.h"
#include "platform/MonotonicClock.h"
#include "platform/WallClock.h"

namespace Quillmar::Time {
namespace {

struct TimeBase {
  uint64_t startTicks = 0;
  int64_t startWall = 0;  // core timestamp at startTicks
  double nsPerTick = 1.0;
  double usPerTick = 0.001;
  double msPerTick = 1e-6;
  double secondsPerTick = 1e-9;
  uint64_t ticksPerSecond = 1000000000;
};

// The base is written once under the mutex and published by the flag; readers that see the
// flag set read the base without a lock.
TimeBase g_base;
std::atomic<bool> g_baseSet{false};
std::mutex g_initMutex;

const TimeBase& Base() {
  if (!g_baseSet.load(std::memory_order_acquire)) Init();
  return g_base;
}

uint64_t Scale(uint64_t ticks, double factor) {
  return static_cast<uint64_t>(static_cast<double>(ticks) * factor);
}

}  // namespace

void Init() {
  std::lock_guard<std::mutex> lock(g_initMutex);
  Platform::MonotonicClock& clock = Platform::GetMonotonicClock();
  const Platform::MonotonicClock::TimeBase timeBase = clock.GetTimeBase();
  TimeBase base;
  base.startTicks = clock.Ticks();
  base.startWall = Platform::GetWallClock().NowUnixNanoseconds() - kPosixEpochOffsetNanoseconds;
  // A base with a zero term would make every clock meaningless; take nanosecond ticks then.
  base.nsPerTick = timeBase.numer != 0 && timeBase.denom != 0
                       ? static_cast<double>(timeBase.numer) / static_cast<double>(timeBase.denom)
                       : 1.0;
  base.usPerTick = base.nsPerTick * 0.001;
  base.msPerTick = base.nsPerTick * 1e-6;
  base.secondsPerTick = base.nsPerTick * 1e-9;
  base.ticksPerSecond = static_cast<uint64_t>(1e9 / base.nsPerTick);
  g_base = base;
  g_baseSet.store(true, std::memory_order_release);
}

void ResetForTesting() {
  g_baseSet.store(false, std::memory_order_release);
}

int64_t GetNanoseconds() {
  const TimeBase& base = Base();
  // Signed, so that a clock installed by a test behind the start still answers sensibly.
  const int64_t elapsed = static_cast<int64_t>(GetTicks() - base.startTicks);
  return static_cast<int64_t>(static_cast<double>(elapsed) * base.nsPerTick) + base.startWall;
}

uint64_t GetMonotonicNanoseconds2() {
  return Scale(GetTicks(), Base().nsPerTick);
}

uint64_t GetMicroseconds() {
  return Scale(GetTicks(), Base().usPerTick);
}

uint32_t GetMilliseconds() {
  return static_cast<uint32_t>(Scale(GetTicks(), Base().msPerTick));
}

uint32_t GetMonotonicSeconds() {
  return static_cast<uint32_t>(Scale(GetTicks(), Base().secondsPerTick));
}

uint32_t GetMonotonicNanoseconds() {
  return GetMonotonicSeconds();
}

uint64_t TicksToNanoseconds(uint64_t ticks) {
  return Scale(ticks, Base().nsPerTick);
}

uint64_t GetTicksPerSecond() {
  return Base().ticksPerSecond;
}

uint64_t GetTicks() {
  return Platform::GetMonotonicClock().Ticks();
}

uint32_t TickDelta(uint32_t first, uint32_t second) {
  // Unsigned arithmetic is modulo 2^32, which is exactly the distance across a wrap.
  return second - first;
}

int64_t GetLocalOffset() {
  const int64_t now = GetNanoseconds();
  int64_t unixSeconds = now / kNanosecondsPerSecond + kPosixEpochOffsetSeconds;
  if (now % kNanosecondsPerSecond < 0) --unixSeconds;
  return Platform::GetWallClock().LocalOffsetSeconds(unixSeconds) * kNanosecondsPerSecond;
}

int64_t ToLocal(int64_t timestamp) {
  return timestamp + GetLocalOffset();
}

}  // namespace Quillmar::Time
