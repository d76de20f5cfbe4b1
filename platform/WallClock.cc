#include "platform/WallClock.h"

#include <sys/time.h>

#include <ctime>

namespace Quillmar::Platform {
namespace {

class SystemWallClock final : public WallClock {
 public:
  int64_t NowUnixNanoseconds() override {
    timeval now{};
    gettimeofday(&now, nullptr);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + static_cast<int64_t>(now.tv_usec) * 1000;
  }

  int64_t LocalOffsetSeconds(int64_t unixSeconds) override {
    // The zone database knows the offset of that very second, daylight saving included.
    const time_t when = static_cast<time_t>(unixSeconds);
    tm local{};
    if (localtime_r(&when, &local) == nullptr) return 0;
    return local.tm_gmtoff;
  }
};

ServiceSlot<WallClock> g_installed;

}  // namespace

WallClock& GetWallClock() {
  return g_installed.GetOrSystem<SystemWallClock>();
}

WallClock* SetWallClockForTesting(WallClock* clock) {
  return g_installed.Install(clock);
}

}  // namespace Quillmar::Platform
