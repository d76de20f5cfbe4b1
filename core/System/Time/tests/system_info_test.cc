/*
 * Checks the machine facts, the system version record, the open-file limit and process start times
 * against fake platform services. Each fake is installed by a scoped object for the length of a
 * test, and the test then calls the public functions and compares answers. Because processor facts
 * are cached for the whole process, the machine tests share a fixture that clears the caches
 * before and after each test. The last test uses the real process times and clock instead.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/System/Time/ProcessStartTime.h"
#include "core/System/Time/SystemInfo.h"
#include "core/System/Time/Time.h"
#include "platform/MachineInfo.h"
#include "platform/OSInfo.h"
#include "platform/ProcessTimes.h"
#include "platform/ResourceLimits.h"

namespace Quillmar::System {
namespace {

// The member initializers install the fake before the constructor body clears the caches, and the
// destructor body clears them while it is still installed. No fact read from this fake therefore
// stays cached for a later test.
class FakeMachine : public ::testing::Test {
 protected:
  FakeMachine() { ResetForTesting(); }
  ~FakeMachine() override { ResetForTesting(); }

  Platform::FakeMachineInfo m_machine;
  // Declared after m_machine, so it is destroyed first and never points at a dead fake.
  Platform::ScopedMachineInfoForTesting m_install{&m_machine};
};

using MachineFactsTest = FakeMachine;

TEST_F(MachineFactsTest, TextsAreCutAndZeroFilled) {
  m_machine.model = "Standard PC";
  char buffer[8];
  // Filling with 'x' first shows that the zeros after the text are written by the call and were
  // not there already.
  std::memset(buffer, 'x', sizeof(buffer));
  GetModelName(buffer, sizeof(buffer));
  // Eight bytes hold seven characters and the terminator, so "Standard PC" is cut after "Standar".
  EXPECT_STREQ(buffer, "Standar");

  m_machine.brand.clear();  // unknown
  std::memset(buffer, 'x', sizeof(buffer));
  GetCPUBrand(buffer, sizeof(buffer));
  EXPECT_EQ(std::string(buffer, sizeof(buffer)), std::string(sizeof(buffer), '\0'));

  char vendor[32];
  std::memset(vendor, 'x', sizeof(vendor));
  GetCPUVendor(vendor, sizeof(vendor));
  EXPECT_STREQ(vendor, "Apple Computer, Inc.");
  EXPECT_EQ(vendor[sizeof(vendor) - 1], '\0');
  GetCPUVendor(buffer, sizeof(buffer));  // a short buffer still ends in a terminator
  EXPECT_STREQ(buffer, "Apple C");
  // A null buffer or a size of 0 must return before anything is written.
  GetModelName(nullptr, 8);
  GetCPUVendor(buffer, 0);
}

TEST_F(MachineFactsTest, MemoryAndFrequencyPassThrough) {
  m_machine.memory = uint64_t{6} << 30;
  m_machine.frequency = 2400000000u;
  EXPECT_EQ(GetPhysicalMemory(), uint64_t{6} << 30);
  EXPECT_EQ(GetCPUFrequency(), 2400000000u);
}

TEST_F(MachineFactsTest, ProcessorCountFallsBackToLogicalAndIsCachedOnceKnown) {
  m_machine.logicalProcessors = 8;
  // The 8 comes from the logical count and is cached like a real core count, which is why the 4
  // cores set next stay unseen until the reset.
  EXPECT_EQ(GetProcessorCount(), 8);  // physical cores unknown
  m_machine.cores = 4;
  m_machine.logicalProcessors = 16;
  EXPECT_EQ(GetProcessorCount(), 8);  // cached
  ResetForTesting();
  EXPECT_EQ(GetProcessorCount(), 4);

  ResetForTesting();
  m_machine.cores = 0;
  m_machine.logicalProcessors = 0;
  EXPECT_EQ(GetProcessorCount(), 0);  // nothing known: not cached
  m_machine.cores = 2;
  EXPECT_EQ(GetProcessorCount(), 2);
}

TEST_F(MachineFactsTest, PackageCountIsOneWhenUnknown) {
  EXPECT_EQ(GetPackageCount(), 1);
  m_machine.packages = 2;
  // The fallback 1 was stored by the first call, unlike an unknown processor count, which is asked
  // for again.
  EXPECT_EQ(GetPackageCount(), 1);  // cached after the first call
  ResetForTesting();
  EXPECT_EQ(GetPackageCount(), 2);
}

TEST_F(MachineFactsTest, FeatureBits) {
  m_machine.processor.features.mmx = true;
  m_machine.processor.features.sse2 = true;
  m_machine.processor.features.sse4 = true;
  EXPECT_EQ(GetCPUFeatures(), kCPUFeatureMMX | kCPUFeatureSSE2 | kCPUFeatureSSE4);
  EXPECT_EQ(kCPUFeatureMMX | kCPUFeatureSSE | kCPUFeatureSSE2 | kCPUFeatureAltiVec |
                kCPUFeatureSSE3 | kCPUFeatureSSE4,
            2u + 4 + 16 + 32 + 128 + 256);
  // A processor without any of them is computed once too.
  ResetForTesting();
  m_machine.processor.features = {};
  EXPECT_EQ(GetCPUFeatures(), 0u);
  // An unchanged query count proves that the second 0 came from the cache and was not taken for
  // "not computed".
  const int queries = m_machine.queries;
  EXPECT_EQ(GetCPUFeatures(), 0u);
  EXPECT_EQ(m_machine.queries, queries);
}

TEST_F(MachineFactsTest, CPUInfoIsFilledOnceFromTheOtherFacts) {
  // The values go by position, with family before model: family 6, extended family 0, model 7,
  // extended model 1, stepping 10. CPUInfo declares model first, so a mix-up in the copying would
  // show in the checks below.
  m_machine.processor = {true, 6, 0, 7, 1, 10, 0x1067A, {}};
  m_machine.processor.features.sse3 = true;
  m_machine.cores = 2;
  m_machine.logicalProcessors = 4;
  m_machine.packages = 1;
  CPUInfo info;
  EXPECT_EQ(GetCPUInfo(&info), 1);
  EXPECT_EQ(info.model, 7u);
  EXPECT_EQ(info.extendedModel, 1u);
  EXPECT_EQ(info.family, 6u);
  EXPECT_EQ(info.extendedFamily, 0u);
  EXPECT_EQ(info.stepping, 10u);
  EXPECT_EQ(info.signature, 0x1067Au);
  EXPECT_EQ(info.filled, 1u);
  EXPECT_EQ(info.features, kCPUFeatureSSE3);
  EXPECT_EQ(info.processorCount, 2u);
  EXPECT_EQ(info.logicalProcessorCount, 4u);
  EXPECT_EQ(info.packageCount, 1u);

  // A changed model and a steady query count together show that the second call copies the stored
  // record without asking the machine.
  m_machine.processor.model = 99;
  const int queries = m_machine.queries;
  CPUInfo again;
  GetCPUInfo(&again);
  EXPECT_EQ(again.model, 7u);
  EXPECT_EQ(m_machine.queries, queries);
  EXPECT_EQ(GetCPUInfo(nullptr), 1);
}

TEST(OSVersionTest, FillsTheRecordFromTheRelease) {
  Platform::OSRelease release;
  release.known = true;
  release.major = 6;
  release.minor = 1;
  release.patch = 18;
  release.build = std::string(40, 'b');  // longer than the record's field
  release.productName = "Debian GNU/Linux 12 (bookworm)";
  Platform::FakeOSInfo os(release);
  Platform::ScopedOSInfoForTesting install(&os);

  OSVersion version;
  // The pattern overwrites the zeros of the default initializers, so the zeros found later in
  // reserved and flag must come from GetOSVersion.
  std::memset(static_cast<void*>(&version), 0x55, sizeof(version));
  GetOSVersion(&version);
  EXPECT_EQ(version.major, 6);
  EXPECT_EQ(version.minor, 1);
  EXPECT_EQ(version.patch, 18);
  EXPECT_EQ(version.reserved[0], 0);
  EXPECT_EQ(version.reserved[1], 0);
  // The 32-byte field keeps 31 of the 40 characters and a terminator.
  EXPECT_EQ(std::string(version.build), std::string(31, 'b'));
  EXPECT_STREQ(version.productName, "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(version.flag, 0);
  GetOSVersion(nullptr);
}

TEST(OpenFileLimitTest, SoftLimitBecomesTheSmallerOfHardAnd10240) {
  struct Case {
    uint64_t soft;
    uint64_t hard;
    uint64_t expected;
  };
  // The rows cover a hard limit below 10,240, one above it, an unlimited one, and a soft limit
  // already above 10,240, which is lowered.
  const Case cases[] = {
      {64, 256, 256},
      {1024, 524288, 10240},
      {1024, Platform::ResourceLimit::kUnlimited, 10240},
      {20000, 40000, 10240},
  };
  for (const Case& c : cases) {
    Platform::FakeResourceLimits limits;
    limits.openFiles = {c.soft, c.hard};
    Platform::ScopedResourceLimitsForTesting install(&limits);
    EXPECT_TRUE(RaiseOpenFileLimit());
    EXPECT_EQ(limits.openFiles.soft, c.expected) << c.hard;
    EXPECT_EQ(limits.openFiles.hard, c.hard);
  }
}

TEST(OpenFileLimitTest, FailsWhenTheLimitCannotBeRead) {
  Platform::FakeResourceLimits limits;
  limits.failGet = true;
  Platform::ScopedResourceLimitsForTesting install(&limits);
  EXPECT_FALSE(RaiseOpenFileLimit());
  // Zero sets shows that a failed read ends the call before any limit is written.
  EXPECT_EQ(limits.sets, 0);
}

// Knows the single process 42, whose start lies in 1994. That is before 2000, so the timestamp
// expected for it is negative; any other pid fails and leaves the output untouched.
class FakeProcessTimes final : public Platform::ProcessTimes {
 public:
  bool StartTime(pid_t pid, int64_t* unixSeconds) override {
    if (pid != 42) return false;
    *unixSeconds = 784111777;
    return true;
  }
};

TEST(ProcessStartTimeTest, IsACoreTimestampInWholeSeconds) {
  FakeProcessTimes times;
  Platform::ScopedProcessTimesForTesting install(&times);
  EXPECT_EQ(Process::GetStartTime(42),
            (784111777 - Time::kPosixEpochOffsetSeconds) * Time::kNanosecondsPerSecond);
  EXPECT_EQ(Process::GetStartTime(43), 0);
}

TEST(ProcessStartTimeTest, OwnProcessStartedBeforeNow) {
  const int64_t started = Process::GetStartTime(getpid());
  ASSERT_NE(started, 0);
  EXPECT_LE(started, Time::GetNanoseconds());
  // Holds as long as the test process has run for less than an hour.
  EXPECT_GT(started, Time::GetNanoseconds() - int64_t{3600} * Time::kNanosecondsPerSecond);
  EXPECT_EQ(started % Time::kNanosecondsPerSecond, 0);
}

}  // namespace
}  // namespace Quillmar::System
