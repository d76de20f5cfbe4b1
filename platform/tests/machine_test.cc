/*
 * Checks the facts about processor, system, process times and resource limits in two ways. Parsers
 * get fixed text with known answers, including cut-off and missing input; the system objects are
 * held to bounds and to agreement with each other, since their values depend on the host. The
 * processor checks differ by architecture through QM_ARCH_X86. The open-file limit belongs to the
 * whole process, so its test saves it first and sets it back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "platform/Config.h"
#include "platform/CpuFeatures.h"
#include "platform/MachineInfo.h"
#include "platform/OSInfo.h"
#include "platform/ProcessTimes.h"
#include "platform/ResourceLimits.h"

namespace Quillmar::Platform {
namespace {

// Two packages of two cores with two threads each, cut to the keys that matter.
constexpr const char* kTwoPackages =
    "processor\t: 0\nmodel name\t: Test CPU @ 2.00GHz\ncpu MHz\t\t: 1999.998\n"
    "physical id\t: 0\ncore id\t\t: 0\n\n"
    "processor\t: 1\nphysical id\t: 0\ncore id\t\t: 1\n\n"
    "processor\t: 2\nphysical id\t: 0\ncore id\t\t: 0\n\n"
    "processor\t: 3\nphysical id\t: 0\ncore id\t\t: 1\n\n"
    "processor\t: 4\nphysical id\t: 1\ncore id\t\t: 0\n\n"
    "processor\t: 5\nphysical id\t: 1\ncore id\t\t: 1\n\n"
    "processor\t: 6\nphysical id\t: 1\ncore id\t\t: 0\n\n"
    "processor\t: 7\nphysical id\t: 1\ncore id\t\t: 1\n";

// A core is a distinct pair of physical id and core id: 0/0, 0/1, 1/0 and 1/1 make four, and
// processors 2, 3, 6 and 7 repeat them as second threads. Text without these ids gives 0, not a
// guess from the processor lines.
TEST(CpuInfoTest, CountsPackagesAndCoresPerPackage) {
  const CpuInfoCounts counts = CountCpuInfo(kTwoPackages);
  EXPECT_EQ(counts.packages, 2);
  EXPECT_EQ(counts.cores, 4);  // core ids repeat across packages
  const CpuInfoCounts bare = CountCpuInfo("processor\t: 0\n\nprocessor\t: 1\n");
  EXPECT_EQ(bare.packages, 0);
  EXPECT_EQ(bare.cores, 0);
  EXPECT_EQ(CountCpuInfo("").packages, 0);
}

TEST(CpuInfoTest, ValuesOfTheFirstEntry) {
  EXPECT_EQ(CpuInfoValue(kTwoPackages, "model name"), "Test CPU @ 2.00GHz");
  EXPECT_EQ(CpuInfoValue(kTwoPackages, "cpu MHz"), "1999.998");
  // The whole key must match; a prefix match would return the value of "model name" here.
  EXPECT_EQ(CpuInfoValue(kTwoPackages, "model"), "");
  EXPECT_EQ(CpuInfoValue("no colon here\nmodel name:x", "model name"), "x");
}

TEST(OSReleaseTest, Values) {
  const char* text =
      "NAME=\"Debian GNU/Linux\"\n"
      "ID=debian\n"
      "PRETTY_NAME='Debian 12'\n"
      "VARIANT=\"say \\\"hi\\\"\"\n"
      "NAMES=wrong\n"
      "EMPTY=\n"
      "OPEN=\"no end";
  struct Case {
    const char* key;
    const char* expected;
  };
  // Quotes of either kind are removed, an escaped quote is unescaped, and a value whose quote
  // never closes runs to the end of the text. An empty value and a missing key both give an empty
  // string.
  const Case cases[] = {
      {"NAME", "Debian GNU/Linux"},
      {"ID", "debian"},
      {"PRETTY_NAME", "Debian 12"},
      {"VARIANT", "say \"hi\""},
      {"EMPTY", ""},
      {"OPEN", "no end"},
      {"MISSING", ""},
      {"NAM", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(OSReleaseValue(text, c.key), c.expected) << c.key;
}

TEST(ProcessStatTest, StartTimeIsField22AfterTheCommandName) {
  // The command name may hold spaces and parentheses; field 22 (start time) is 2500 ticks.
  const char* stat =
      "1234 (a) b (c)) S 1 1234 1234 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 2500 1000 10";
  int64_t seconds = 0;
  // The command name ends at the last parenthesis, so S is field 3 and 2500 is field 22. At 100
  // ticks a second that is 25 seconds after the boot time of 1700000000.
  ASSERT_TRUE(StartTimeFromStat(stat, 1700000000, 100, &seconds));
  EXPECT_EQ(seconds, 1700000025);
  // Text that ends before field 22, has no parenthesis or is null is refused.
  EXPECT_FALSE(StartTimeFromStat("1234 (a) S 1 2 3", 1700000000, 100, &seconds));
  EXPECT_FALSE(StartTimeFromStat("no parenthesis", 1700000000, 100, &seconds));
  EXPECT_FALSE(StartTimeFromStat(nullptr, 1700000000, 100, &seconds));
}

TEST(SystemProcessTimesTest, OwnProcessAndMissingOne) {
  int64_t seconds = 0;
  ASSERT_TRUE(GetProcessTimes().StartTime(getpid(), &seconds));
  EXPECT_LE(seconds, time(nullptr));
  // Holds as long as the test program has been running for less than an hour.
  EXPECT_GT(seconds, time(nullptr) - 3600);
  EXPECT_FALSE(GetProcessTimes().StartTime(-1, &seconds));
  // Far above 4194304, the highest process id limit of Linux, so no process can have it.
  EXPECT_FALSE(GetProcessTimes().StartTime(0x7FFFFFF0, &seconds));
}

TEST(SystemMachineInfoTest, AnswersPlausibleFacts) {
  MachineInfo& machine = GetMachineInfo();
  EXPECT_GT(machine.PhysicalMemoryBytes(), uint64_t{64} << 20);
  EXPECT_GE(machine.LogicalProcessorCount(), 1);
  EXPECT_LE(machine.PhysicalCoreCount(), machine.LogicalProcessorCount());
  // Zero is allowed, as the processor text may carry no package ids.
  EXPECT_GE(machine.PackageCount(), 0);
#if QM_ARCH_X86
  EXPECT_FALSE(machine.CPUBrand().empty());
  const CPUFacts processor = machine.Processor();
  EXPECT_TRUE(processor.known);
  // Bits 8 to 11 of the signature are the base family: 0x906EA gives 6.
  EXPECT_EQ(processor.family, (processor.signature >> 8) & 0xF);
  // Every x86-64 processor has SSE2.
  EXPECT_TRUE(processor.features.sse2);
  EXPECT_FALSE(processor.features.altivec);
#endif
}

TEST(CpuidTest, ReadsPresentLeavesAndRefusesMissingOnes) {
  CpuidWords words;
  // Set to a nonzero value so that the last check shows a refused read clears the words. Both
  // branches end with such a read.
  words.eax = 7;
#if QM_ARCH_X86
  // Leaf 0: the highest basic leaf, and the vendor in ebx, edx, ecx.
  ASSERT_TRUE(ReadCpuid(0, 0, &words));
  EXPECT_GE(words.eax, 1u);
  EXPECT_NE(words.ebx, 0u);
  // Every x86-64 processor has MMX, SSE and SSE2 (edx bits 23, 25, 26 of leaf 1).
  CpuidWords leaf1;
  ASSERT_TRUE(ReadCpuid(1, 0, &leaf1));
  const CPUFacts processor = GetMachineInfo().Processor();
  EXPECT_TRUE(processor.features.mmx && processor.features.sse && processor.features.sse2);
  EXPECT_EQ(processor.signature, leaf1.eax);
  CpuidWords throughTheFacts;
  ASSERT_TRUE(GetMachineInfo().Cpuid(1, 0, &throughTheFacts));
  EXPECT_EQ(throughTheFacts.eax, leaf1.eax);
  // A leaf past the highest of its range answers false instead of another leaf's words.
  CpuidWords highest;
  ASSERT_TRUE(ReadCpuid(0x80000000u, 0, &highest));
  words.eax = 7;
  // The first leaf after the extended range, whose highest number leaf 0x80000000 has just given
  // in eax.
  EXPECT_FALSE(ReadCpuid(highest.eax + 1, 0, &words));
#else
  EXPECT_FALSE(ReadCpuid(0, 0, &words));
#endif
  EXPECT_EQ(words.eax | words.ebx | words.ecx | words.edx, 0u);
}

TEST(SystemOSInfoTest, KernelVersionAndName) {
  const OSRelease release = GetOSInfo().Release();
  ASSERT_TRUE(release.known);
  EXPECT_GE(release.major, 2);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix
  // such as "6.".
  EXPECT_EQ(release.build.rfind(std::to_string(release.major) + ".", 0), 0u) << release.build;
  EXPECT_FALSE(release.productName.empty());
}

TEST(SystemResourceLimitsTest, ReadsAndSetsTheOpenFileLimit) {
  ResourceLimits& limits = GetResourceLimits();
  ResourceLimit original;
  ASSERT_TRUE(limits.Get(Resource::kOpenFiles, &original));
  EXPECT_LE(original.soft, original.hard);
  ResourceLimit lower = original;
  // Only the soft limit is lowered, because a process without privileges cannot raise a lowered
  // hard limit again. The minimum keeps a soft limit already under 128 as it is.
  lower.soft = std::min<uint64_t>(original.soft, 128);
  ASSERT_TRUE(limits.Set(Resource::kOpenFiles, lower));
  ResourceLimit now;
  ASSERT_TRUE(limits.Get(Resource::kOpenFiles, &now));
  EXPECT_EQ(now.soft, lower.soft);
  // A soft limit above the hard one is refused.
  if (original.hard != ResourceLimit::kUnlimited) {
    // Tried only with a finite hard limit, as nothing lies above an unlimited one.
    EXPECT_FALSE(limits.Set(Resource::kOpenFiles, {original.hard + 1, original.hard}));
  }
  EXPECT_TRUE(limits.Set(Resource::kOpenFiles, original));
  ResourceLimit stack;
  EXPECT_TRUE(limits.Get(Resource::kStackSize, &stack));
}

TEST(FakeResourceLimitsTest, RefusesWhatTheSystemRefuses) {
  FakeResourceLimits limits;
  // The pair is soft, then hard: 512 is above 256, so it is refused as the system would refuse it.
  EXPECT_FALSE(limits.Set(Resource::kOpenFiles, {512, 256}));
  EXPECT_FALSE(limits.Set(Resource::kOpenFiles, {256, 512}));  // raising the hard limit
  EXPECT_TRUE(limits.Set(Resource::kOpenFiles, {128, 256}));
  EXPECT_EQ(limits.openFiles.soft, 128u);
}

}  // namespace
}  // namespace Quillmar::Platform
