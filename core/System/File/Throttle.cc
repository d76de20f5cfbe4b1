// The throttling layer: forwards everything and slows reads down to a byte rate.
#include "core/System/File/FileHelpers.h"
#include "core/System/Thread/Sleep.h"
#include "core/System/Time/Time.h"

namespace Quillmar::File {

namespace {

ThrottleSettings g_settings;

bool ShutdownThrottle(const StackRef&, Request*) {
  return true;
}

// The clock runs around the forwarded read, so time the lower layers already spent counts toward
// the rate. The count is taken from the request after the read has returned.
bool ThrottledRead(const StackRef& layer, Request* request) {
  const uint64_t start = Quillmar::Time::GetMonotonicNanoseconds2();
  const bool ok = Forward(layer, request);
  const uint64_t elapsed = Quillmar::Time::GetMonotonicNanoseconds2() - start;
  Quillmar::Util::RateLimitWait(request->count, static_cast<int64_t>(elapsed));
  return ok;
}

// The loop must come first, since the lines after it override single slots: three are emptied,
// shutdown is answered here instead of being forwarded, and both reads get the throttle.
constexpr OperationTable MakeThrottleTable() {
  OperationTable table{};
  for (auto& slot : table.slots) slot = &Forward;
  table.slots[SlotOf(kOpVolumeQuery)] = nullptr;
  table.slots[SlotOf(kOpHandleFlag)] = nullptr;
  table.slots[SlotOf(kOpHandleRange)] = nullptr;
  table.slots[SlotOf(kOpShutdown)] = &ShutdownThrottle;
  table.slots[SlotOf(kOpRead)] = &ThrottledRead;
  table.slots[SlotOf(kOpReadAt)] = &ThrottledRead;
  return table;
}

}  // namespace

constinit const OperationTable FileStack_Throttle = MakeThrottleTable();

ThrottleSettings& GetThrottleSettings() {
  return g_settings;
}

}  // namespace Quillmar::File

namespace Quillmar::Util {

// The budget is the time still to be slept off. At 1000 bytes per second, 100 bytes are worth 100
// ms; if the read took 5 ms, 95 ms are added. The fixed delay applies even when no rate is set.
void RateLimitWait(uint32_t count, int64_t elapsedNanoseconds) {
  Quillmar::File::ThrottleSettings& settings = Quillmar::File::GetThrottleSettings();
  if (settings.delayMilliseconds != 0) Quillmar::Thread::Sleep(settings.delayMilliseconds);
  if (settings.bytesPerSecond <= 0) return;
  const float seconds = static_cast<float>(count) / static_cast<float>(settings.bytesPerSecond);
  settings.budgetNanoseconds += static_cast<int64_t>(seconds * 1e9f) - elapsedNanoseconds;
  // Slow reads earn at most one second of credit, which limits how long later reads can run
  // unthrottled.
  if (settings.budgetNanoseconds < -1000000000) settings.budgetNanoseconds = -1000000000;
  // Debts up to 10 ms are carried over instead of slept. After a sleep, the part below one
  // millisecond stays in the budget, so rounding loses no time.
  if (settings.budgetNanoseconds > 10000000) {
    Quillmar::Thread::Sleep(static_cast<uint32_t>(settings.budgetNanoseconds / 1000000));
    settings.budgetNanoseconds %= 1000000;
  }
}

}  // namespace Quillmar::Util
