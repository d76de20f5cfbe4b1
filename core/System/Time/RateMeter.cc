/*
 * Adds up counts and stores the running total with the time in a ring, from which a rate is taken.
 * AddBytes, once it has stored a new sample, and AddOther, on each call, hand the held lock to
 * Report, which decides whether the callback is due. Report leaves the report mark alone; Init,
 * Start and MarkReported move it.
 */
#include "core/System/Time/RateMeter.h"

#include <atomic>
#include <utility>

#include "core/System/Time/Time.h"

namespace Quillmar::Util {
namespace {

std::atomic<bool> g_throttle{true};

int Next(int index) {
  return index + 1 == RateMeter::kSampleCount ? 0 : index + 1;
}
int Previous(int index) {
  return index == 0 ? RateMeter::kSampleCount - 1 : index - 1;
}

}  // namespace

RateMeter& RateMeter::Process() {
  static RateMeter meter;
  return meter;
}

void RateMeter::SetThrottle(bool on) {
  g_throttle.store(on, std::memory_order_relaxed);
}

void RateMeter::Init() {
  const uint32_t now = Time::GetMilliseconds();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_userValue = 0;
  m_other = 0;
  m_total = 0;
  for (Sample& sample : m_samples) sample = Sample();
  m_index = 0;
  m_callback = nullptr;
  m_enabled = false;
  m_reportMark = now;
}

void RateMeter::Start() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reportMark = Time::GetMilliseconds();
  }
  // AddBytes locks m_mutex itself, so the block above must have released it. On a first Start
  // m_enabled is still false here, so this sample reaches no callback.
  AddBytes(0);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_enabled = true;
}

void RateMeter::AddBytes(uint64_t count) {
  const uint32_t now = Time::GetMilliseconds();
  std::unique_lock<std::mutex> lock(m_mutex);
  m_total += count;
  // The count is already in m_total, so what arrives between two samples is carried by the next
  // one stored.
  if (Time::TickDelta(m_samples[m_index].time, now) < kSampleSpacingMilliseconds) return;
  m_index = Next(m_index);
  m_samples[m_index] = {m_total, now};
  Report(std::move(lock), now);
}

void RateMeter::AddOther(uint64_t count) {
  const uint32_t now = Time::GetMilliseconds();
  std::unique_lock<std::mutex> lock(m_mutex);
  m_other += count;
  Report(std::move(lock), now);
}

void RateMeter::MarkReported() {
  const uint32_t now = Time::GetMilliseconds();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_reportMark = now;
}

int64_t RateMeter::GetRate() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return RateLocked();
}

void RateMeter::SetCallback(ReportCallback callback) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_callback = std::move(callback);
}

void RateMeter::SetUserValue(uint64_t value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_userValue = value;
}

int64_t RateMeter::RateLocked() const {
  // The current sample is still filling; the rate runs between the oldest and the newest of
  // the others.
  int oldest = -1;
  // The slot after the current one is the oldest once the ring is full; before that, empty slots
  // are skipped. A full ring at the closest spacing spans 49 gaps of 101 ms, 4,949 ms.
  for (int i = Next(m_index); i != m_index; i = Next(i)) {
    if (m_samples[i].time != 0) {
      oldest = i;
      break;
    }
  }
  int newest = -1;
  for (int i = Previous(m_index); i != m_index; i = Previous(i)) {
    if (m_samples[i].time != 0) {
      newest = i;
      break;
    }
  }
  if (oldest < 0 || newest < 0) return 0;

  int64_t amount = 0;
  uint32_t elapsed = 0;
  if (oldest == newest) {
    // One finished sample: measure from the report mark to the sample after it.
    const Sample& end = m_samples[Next(oldest)];
    amount = static_cast<int64_t>(end.total);
    elapsed = Time::TickDelta(m_reportMark, end.time);
  } else {
    amount = static_cast<int64_t>(m_samples[newest].total - m_samples[oldest].total);
    elapsed = Time::TickDelta(m_samples[oldest].time, m_samples[newest].time);
  }
  if (amount <= 0 || elapsed == 0) return 0;
  // Division comes first and drops any remainder: 50,500 units in 202 ms are 250 per ms, so
  // 250,000 per second.
  return amount / elapsed * 1000;
}

void RateMeter::Report(std::unique_lock<std::mutex> lock, uint32_t now) {
  if (!m_enabled || !m_callback) return;
  if (g_throttle.load(std::memory_order_relaxed) &&
      Time::TickDelta(m_reportMark, now) < kReportSpacingMilliseconds) {
    return;
  }
  // The callback runs on copies after the unlock, so it may call MarkReported or another method;
  // with the non-recursive mutex still held, that would deadlock.
  ReportCallback callback = m_callback;
  const uint64_t user = m_userValue;
  const uint64_t other = m_other;
  const uint64_t total = m_total;
  const int64_t rate = RateLocked();
  lock.unlock();
  callback(user, other, total, rate);
}

}  // namespace Quillmar::Util
