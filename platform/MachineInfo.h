// Facts about the machine: memory, processor and model. The one reading of the processor: the
// core's and the Launcher's processor records are filled from here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CpuFeatures.h"
#include "platform/ServiceSlot.h"

namespace Quillmar::Platform {

// The processor as it reports itself (leaf 1 of cpuid on x86): its identification and the
// instruction-set extensions it has. Copied by value.
struct CPUFacts {
  bool known = false;  // the identification below was read
  uint32_t family = 0;
  uint32_t extendedFamily = 0;
  uint32_t model = 0;
  uint32_t extendedModel = 0;
  uint32_t stepping = 0;
  uint32_t signature = 0;  // the whole identification word
  struct Features {
    bool mmx = false;
    bool sse = false;
    bool sse2 = false;
    bool altivec = false;
    bool sse3 = false;
    bool sse4 = false;  // SSE4.1
  } features;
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
  virtual CPUFacts Processor() = 0;
  // The processor's answer to `leaf` / `subleaf` (ReadCpuid on the system's).
  virtual bool Cpuid(uint32_t leaf, uint32_t subleaf, CpuidWords* words) = 0;
};

MachineInfo& GetMachineInfo();
// Puts `info` in place of the system's (nullptr puts it back); answers the previous one.
MachineInfo* SetMachineInfoForTesting(MachineInfo* info);
using ScopedMachineInfoForTesting = ScopedServiceForTesting<MachineInfo, &SetMachineInfoForTesting>;

// Machine facts set by a test; counts the queries so that tests can see what is cached. Cpuid
// answers the entries of `cpuid` (leaf, subleaf) and false otherwise.
class FakeMachineInfo final : public MachineInfo {
 public:
  uint64_t PhysicalMemoryBytes() override { return Count(memory); }
  uint64_t CPUFrequencyHz() override { return Count(frequency); }
  std::string ModelName() override { return Count(model); }
  std::string CPUBrand() override { return Count(brand); }
  int PackageCount() override { return Count(packages); }
  int PhysicalCoreCount() override { return Count(cores); }
  int LogicalProcessorCount() override { return Count(logicalProcessors); }
  CPUFacts Processor() override { return Count(processor); }
  bool Cpuid(uint32_t leaf, uint32_t subleaf, CpuidWords* words) override {
    ++queries;
    for (const CpuidEntry& entry : cpuid) {
      if (entry.leaf == leaf && entry.subleaf == subleaf) {
        *words = entry.words;
        return true;
      }
    }
    *words = {};
    return false;
  }

  struct CpuidEntry {
    uint32_t leaf = 0;
    uint32_t subleaf = 0;
    CpuidWords words;
  };

  uint64_t memory = 0;
  uint64_t frequency = 0;
  std::string model;
  std::string brand;
  int packages = 0;
  int cores = 0;
  int logicalProcessors = 0;
  CPUFacts processor;
  std::vector<CpuidEntry> cpuid;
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
