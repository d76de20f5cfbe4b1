// Facts about the machine: memory, processor and model.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ServiceSlot.h"

namespace Quillmar::Platform {

// The processor's identification as the processor itself reports it (leaf 1 of cpuid on x86).
struct CPUIdentity {
  bool known = false;
  uint32_t family = 0;
  uint32_t extendedFamily = 0;
  uint32_t model = 0;
  uint32_t extendedModel = 0;
  uint32_t stepping = 0;
  uint32_t signature = 0;  // the whole identification word
};

// The instruction-set extensions the processor has.
struct CPUFeatureSet {
  bool mmx = false;
  bool sse = false;
  bool sse2 = false;
  bool altivec = false;
  bool sse3 = false;
  bool sse4 = false;  // SSE4.1
};

// MachineInfo reads facts about the machine. Every query answers 0, false or an empty text
// when the fact cannot be read; none of them reports an error. Each call reads the system
// anew (callers cache what they need).
//
// The system implementation is process-wide and may be called from any thread.
class MachineInfo {
 public:
  virtual ~MachineInfo() = default;

  virtual uint64_t PhysicalMemoryBytes() = 0;
  // The processor's nominal (highest) clock.
  virtual uint64_t CPUFrequencyHz() = 0;
  // The machine's product name, e.g. "Standard PC (Q35 + ICH9, 2009)".
  virtual std::string ModelName() = 0;
  // The processor's marketing name, e.g. "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz".
  virtual std::string CPUBrand() = 0;
  // Processor packages (sockets), physical cores and logical processors online.
  virtual int PackageCount() = 0;
  virtual int PhysicalCoreCount() = 0;
  virtual int LogicalProcessorCount() = 0;
  virtual CPUFeatureSet CPUFeatures() = 0;
  virtual CPUIdentity Identity() = 0;
};

MachineInfo& GetMachineInfo();
// Puts `info` in place of the system's (nullptr puts it back); answers the previous one.
MachineInfo* SetMachineInfoForTesting(MachineInfo* info);
using ScopedMachineInfoForTesting = ScopedServiceForTesting<MachineInfo, &SetMachineInfoForTesting>;

// Machine facts set by a test; counts the queries so that tests can see what is cached.
class FakeMachineInfo final : public MachineInfo {
 public:
  uint64_t PhysicalMemoryBytes() override { return Count(memory); }
  uint64_t CPUFrequencyHz() override { return Count(frequency); }
  std::string ModelName() override { return Count(model); }
  std::string CPUBrand() override { return Count(brand); }
  int PackageCount() override { return Count(packages); }
  int PhysicalCoreCount() override { return Count(cores); }
  int LogicalProcessorCount() override { return Count(logicalProcessors); }
  CPUFeatureSet CPUFeatures() override { return Count(features); }
  CPUIdentity Identity() override { return Count(identity); }

  uint64_t memory = 0;
  uint64_t frequency = 0;
  std::string model;
  std::string brand;
  int packages = 0;
  int cores = 0;
  int logicalProcessors = 0;
  CPUFeatureSet features;
  CPUIdentity identity;
  int queries = 0;

 private:
  template <class T>
  T Count(const T& value) {
    ++queries;
    return value;
  }
};

// The counts of a /proc/cpuinfo text: distinct "physical id"s and distinct ("physical id",
// "core id") pairs. Each is 0 when the text lacks its key, as it does on some virtual machines
// and other architectures.
struct CpuInfoCounts {
  int packages = 0;
  int cores = 0;
};
CpuInfoCounts CountCpuInfo(std::string_view cpuinfo);

// The value of the first "key : value" line of a /proc/cpuinfo text, trimmed; "" when none.
std::string CpuInfoValue(std::string_view cpuinfo, std::string_view key);

}  // namespace Quillmar::Platform
