// The fixture of the log tests: a fresh folder holding the program's bundle, fake clocks at a
// known moment, a known computer name, and a log set up anew.
#pragma once

#include <gtest/gtest.h>
#include <time.h>

#include <string>

#include "core/System/File/testing/FileTestSupport.h"
#include "core/System/Log/Log.h"
#include "core/System/Time/Time.h"
#include "platform/ComputerName.h"
#include "platform/MonotonicClock.h"
#include "platform/ProcessInfo.h"
#include "platform/WallClock.h"

namespace Quillmar::Log::Testing {

// 2011-03-04 05:06:07.1234 UTC, in nanoseconds since 1970.
inline int64_t StartUnixNanoseconds() {
  struct tm fields = {};
  fields.tm_year = 2011 - 1900;
  fields.tm_mon = 2;
  fields.tm_mday = 4;
  fields.tm_hour = 5;
  fields.tm_min = 6;
  fields.tm_sec = 7;
  return static_cast<int64_t>(timegm(&fields)) * 1000000000 + 123400000;
}

inline std::string Rule() {
  return "#" + std::string(59, '-') + "\n";
}
inline std::string StartBanner(const std::string& computer = "testhost") {
  return "\n" + Rule() + "# System started at 2011-03-04 05:06:07.1234\n# system: " + computer +
         "\n" + Rule();
}
inline std::string DateBanner() {
  return "\n" + Rule() + "# 2011-03-04\n# system: testhost\n" + Rule();
}

// Each test also gets a fresh folder and file stack (FileTest) that holds the program's bundle.
class LogTest : public File::Testing::FileTest {
 protected:
  void SetUp() override {
    File::Testing::FileTest::SetUp();
    // The bundle is <dir>/Tool.app, so relative log names land in <dir>/.
    Platform::SetExecutablePathForTesting(m_dir + "/Tool.app/Contents/MacOS/Tool");
    Time::ResetForTesting();
    Log::ResetForTesting();
  }
  void TearDown() override {
    Log::ResetForTesting();
    Platform::SetExecutablePathForTesting("");
    Time::ResetForTesting();
    File::Testing::FileTest::TearDown();
  }

  void AdvanceMilliseconds(uint64_t milliseconds) { m_ticks.AdvanceMilliseconds(milliseconds); }

  Platform::FakeMonotonicClock m_ticks;
  Platform::FakeWallClock m_wall{StartUnixNanoseconds()};
  Platform::FakeComputerName m_computer{std::string("testhost")};
  Platform::ScopedMonotonicClockForTesting m_installTicks{&m_ticks};
  Platform::ScopedWallClockForTesting m_installWall{&m_wall};
  Platform::ScopedComputerNameForTesting m_installComputer{&m_computer};
};

}  // namespace Quillmar::Log::Testing
