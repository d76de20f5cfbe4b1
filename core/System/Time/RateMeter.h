// A meter of transfer rates over the last seconds.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

namespace Quillmar::Util {

// RateMeter measures how fast a count grows (bytes delivered, for example). It keeps a ring of
// samples {total, millisecond time}, at most one every 101 ms, and answers the rate between
// the oldest and the newest finished sample. When enabled it reports to a callback, with the
// process-wide throttle (on by default) at most when 5000 ms have passed since the last
// report mark.
//
// The streamed-file storage feeds the process-wide meter (Process()). Any thread may call any
// method; the callback runs on the thread whose call made the report, outside the meter's lock.
class RateMeter {
 public:
  // userValue, the second counter, the measured total, the rate per second.
  using ReportCallback = std::function<void(uint64_t, uint64_t, uint64_t, int64_t)>;

  static constexpr int kSampleCount = 51;
  static constexpr uint32_t kSampleSpacingMilliseconds = 101;
  static constexpr uint32_t kReportSpacingMilliseconds = 5000;

  RateMeter() { Init(); }
  RateMeter(const RateMeter&) = delete;
  RateMeter& operator=(const RateMeter&) = delete;

  // The meter of the process, set up by Init on first use.
  static RateMeter& Process();
  // Switches the process-wide report throttle.
  static void SetThrottle(bool on);

  // Zeroes the meter (the callback too), takes now as the report mark, and disables it.
  void Init();
  // Report mark = now, a first sample, then enables reports.
  void Start();
  void AddBytes(uint64_t count);
  void AddOther(uint64_t count);
  void MarkReported();
  // Units per second; 0 when too few samples or nothing was counted.
  int64_t GetRate();

  void SetCallback(ReportCallback callback);
  void SetUserValue(uint64_t value);

 private:
  struct Sample {
    uint64_t total = 0;
    uint32_t time = 0;  // 0 = empty
  };

  int64_t RateLocked() const;
  // Calls the callback when a report is due; takes `lock` (on m_mutex) and releases it.
  void Report(std::unique_lock<std::mutex> lock, uint32_t now);

  mutable std::mutex m_mutex;
  // Guarded by m_mutex:
  uint64_t m_userValue = 0;
  uint64_t m_other = 0;
  uint64_t m_total = 0;
  uint32_t m_reportMark = 0;
  Sample m_samples[kSampleCount];
  int m_index = 0;
  ReportCallback m_callback;
  bool m_enabled = false;
};

}  // namespace Quillmar::Util
