#include "platform/MachineInfo.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "platform/CpuFeatures.h"
#include "platform/SystemFile.h"

namespace Quillmar::Platform {
namespace {

std::string_view Trim(std::string_view text) {
  const char* kSpace = " \t\r\n";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Calls `visit` with the key and value of every "key : value" line.
template <class Visit>
void ForEachCpuInfoLine(std::string_view cpuinfo, Visit&& visit) {
  while (!cpuinfo.empty()) {
    const size_t end = cpuinfo.find('\n');
    const std::string_view line = cpuinfo.substr(0, end);
    cpuinfo = end == std::string_view::npos ? std::string_view() : cpuinfo.substr(end + 1);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (!visit(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)))) return;
  }
}

class SystemMachineInfo final : public MachineInfo {
 public:
  uint64_t PhysicalMemoryBytes() override {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
  }

  uint64_t CPUFrequencyHz() override {
    const std::string maxKHz =
        ReadSystemFile("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
    if (const uint64_t kHz = std::strtoull(maxKHz.c_str(), nullptr, 10); kHz != 0) {
      return kHz * 1000;
    }
    const std::string mhz = CpuInfoValue(ReadSystemFile("/proc/cpuinfo"), "cpu MHz");
    const double value = std::strtod(mhz.c_str(), nullptr);
    return value > 0 && value < 1e9 ? static_cast<uint64_t>(value * 1e6) : 0;
  }

  std::string ModelName() override {
    return std::string(Trim(ReadSystemFile("/sys/class/dmi/id/product_name")));
  }

  std::string CPUBrand() override {
    // Leaves 0x80000002-4 hold the brand text, sixteen characters each.
    uint32_t words[12] = {};
    bool read = true;
    for (uint32_t leaf = 0; read && leaf < 3; ++leaf) {
      CpuidWords part;
      read = ReadCpuid(0x80000002u + leaf, 0, &part);
      words[leaf * 4] = part.eax;
      words[leaf * 4 + 1] = part.ebx;
      words[leaf * 4 + 2] = part.ecx;
      words[leaf * 4 + 3] = part.edx;
    }
    if (read) {
      char text[sizeof(words) + 1] = {};
      std::memcpy(text, words, sizeof(words));
      if (const std::string_view brand = Trim(text); !brand.empty()) return std::string(brand);
    }
    return CpuInfoValue(ReadSystemFile("/proc/cpuinfo"), "model name");
  }

  int PackageCount() override { return CountCpuInfo(ReadSystemFile("/proc/cpuinfo")).packages; }

  int PhysicalCoreCount() override { return CountCpuInfo(ReadSystemFile("/proc/cpuinfo")).cores; }

  int LogicalProcessorCount() override {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 0;
  }

  CPUFacts Processor() override {
    CPUFacts processor;
    CpuidWords leaf1;
    if (!ReadCpuid(1, 0, &leaf1)) return processor;
    const uint32_t eax = leaf1.eax;
    processor.known = true;
    processor.signature = eax;
    processor.stepping = eax & 0xF;
    processor.model = (eax >> 4) & 0xF;
    processor.family = (eax >> 8) & 0xF;
    processor.extendedModel = (eax >> 16) & 0xF;
    processor.extendedFamily = (eax >> 20) & 0xFF;
    CPUFacts::Features& features = processor.features;
    features.mmx = (leaf1.edx >> 23) & 1;
    features.sse = (leaf1.edx >> 25) & 1;
    features.sse2 = (leaf1.edx >> 26) & 1;
    features.sse3 = leaf1.ecx & 1;
    features.sse4 = (leaf1.ecx >> 19) & 1;  // SSE4.1
    return processor;
  }

  bool Cpuid(uint32_t leaf, uint32_t subleaf, CpuidWords* words) override {
    return ReadCpuid(leaf, subleaf, words);
  }
};

ServiceSlot<MachineInfo> g_installed;

}  // namespace

MachineInfo& GetMachineInfo() {
  return g_installed.GetOrSystem<SystemMachineInfo>();
}

MachineInfo* SetMachineInfoForTesting(MachineInfo* info) {
  return g_installed.Install(info);
}

std::string CpuInfoValue(std::string_view cpuinfo, std::string_view key) {
  std::string value;
  ForEachCpuInfoLine(cpuinfo, [&](std::string_view lineKey, std::string_view lineValue) {
    if (lineKey != key) return true;
    value = lineValue;
    return false;
  });
  return value;
}

CpuInfoCounts CountCpuInfo(std::string_view cpuinfo) {
  std::set<std::string> packages;
  std::set<std::pair<std::string, std::string>> cores;
  std::string package;
  ForEachCpuInfoLine(cpuinfo, [&](std::string_view key, std::string_view value) {
    if (key == "processor") {
      package.clear();
    } else if (key == "physical id") {
      package = value;
      packages.insert(package);
    } else if (key == "core id") {
      cores.emplace(package, value);
    }
    return true;
  });
  CpuInfoCounts counts;
  counts.packages = static_cast<int>(packages.size());
  counts.cores = static_cast<int>(cores.size());
  return counts;
}

}  // namespace Quillmar::Platform
