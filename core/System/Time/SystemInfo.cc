/*
 * Answers questions about the machine and the system by asking the platform layer, and keeps the
 * processor facts in process-wide atomics. Each cached getter treats one value as "not read yet",
 * asks the platform when it finds it, and stores the answer. GetCPUInfo builds its record from the
 * same getters under a mutex and publishes it through a flag. Memory, frequency, texts and the
 * system version are asked for anew on each call.
 */
#include "core/System/Time/SystemInfo.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "core/System/String/String.h"
#include "platform/MachineInfo.h"
#include "platform/OSInfo.h"
#include "platform/ResourceLimits.h"

namespace Quillmar::System {
namespace {

constexpr uint64_t kOpenFileLimit = 10240;
// All ones marks "not computed", since 0 is a valid answer for a processor with none of the
// features. The six bits together make only 438, so no real result equals the mark.
constexpr uint32_t kFeaturesNotComputed = 0xFFFFFFFFu;

std::atomic<int32_t> g_packageCount{0};
std::atomic<int32_t> g_processorCount{0};
std::atomic<int32_t> g_logicalProcessorCount{0};
std::atomic<uint32_t> g_features{kFeaturesNotComputed};

// The cached description, written once under the mutex; readers trust it once
// g_cpuInfoFilled is set.
std::mutex g_cpuInfoMutex;
CPUInfo g_cpuInfo;
std::atomic<bool> g_cpuInfoFilled{false};

// Copies `text` cut at size - 1 and zero-fills the rest of the buffer.
void CopyText(const std::string& text, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  std::memset(buffer, 0, size);
  String::Copy(buffer, text.c_str(), size);
}

}  // namespace

uint64_t GetPhysicalMemory() {
  return Platform::GetMachineInfo().PhysicalMemoryBytes();
}

uint64_t GetCPUFrequency() {
  return Platform::GetMachineInfo().CPUFrequencyHz();
}

void GetModelName(char* buffer, size_t size) {
  CopyText(Platform::GetMachineInfo().ModelName(), buffer, size);
}

void GetCPUBrand(char* buffer, size_t size) {
  CopyText(Platform::GetMachineInfo().CPUBrand(), buffer, size);
}

void GetCPUVendor(char* buffer, size_t size) {
  CopyText("Apple Computer, Inc.", buffer, size);
}

int32_t GetPackageCount() {
  int32_t count = g_packageCount.load(std::memory_order_relaxed);
  if (count == 0) {
    // A negative answer counts as unknown. The fallback 1 is stored too, so a package count that
    // becomes known later is not seen until ResetForTesting.
    count = std::max(Platform::GetMachineInfo().PackageCount(), 0);
    if (count == 0) count = 1;
    g_packageCount.store(count, std::memory_order_relaxed);
  }
  return count;
}

int32_t GetProcessorCount() {
  int32_t count = g_processorCount.load(std::memory_order_relaxed);
  if (count == 0) {
    Platform::MachineInfo& machine = Platform::GetMachineInfo();
    count = std::max(machine.PhysicalCoreCount(), 0);
    // Without a core count the logical count stands in and is cached as the answer. If both are
    // unknown, 0 is stored, which still means "not read", so the next call asks again.
    if (count == 0) count = std::max(machine.LogicalProcessorCount(), 0);
    g_processorCount.store(count, std::memory_order_relaxed);
  }
  return count;
}

int32_t GetLogicalProcessorCount() {
  int32_t count = g_logicalProcessorCount.load(std::memory_order_relaxed);
  if (count == 0) {
    count = std::max(Platform::GetMachineInfo().LogicalProcessorCount(), 0);
    g_logicalProcessorCount.store(count, std::memory_order_relaxed);
  }
  return count;
}

uint32_t GetCPUFeatures() {
  uint32_t bits = g_features.load(std::memory_order_relaxed);
  if (bits == kFeaturesNotComputed) {
    bits = CPUFeatureBits(Platform::GetMachineInfo().Processor());
    g_features.store(bits, std::memory_order_relaxed);
  }
  return bits;
}

uint32_t CPUFeatureBits(const Platform::CPUFacts& processor) {
  const Platform::CPUFacts::Features& features = processor.features;
  // MMX, SSE2 and SSE4 together, for example, give 2 + 16 + 256 = 274.
  return (features.mmx ? kCPUFeatureMMX : 0) | (features.sse ? kCPUFeatureSSE : 0) |
         (features.sse2 ? kCPUFeatureSSE2 : 0) | (features.altivec ? kCPUFeatureAltiVec : 0) |
         (features.sse3 ? kCPUFeatureSSE3 : 0) | (features.sse4 ? kCPUFeatureSSE4 : 0);
}

int GetCPUInfo(CPUInfo* info) {
  if (!g_cpuInfoFilled.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(g_cpuInfoMutex);
    // Checked again under the mutex, because another thread may have filled the record while this
    // one waited.
    if (!g_cpuInfoFilled.load(std::memory_order_relaxed)) {
      const Platform::CPUFacts processor = Platform::GetMachineInfo().Processor();
      g_cpuInfo.model = processor.model;
      g_cpuInfo.extendedModel = processor.extendedModel;
      g_cpuInfo.family = processor.family;
      g_cpuInfo.extendedFamily = processor.extendedFamily;
      g_cpuInfo.stepping = processor.stepping;
      g_cpuInfo.signature = processor.signature;
      g_cpuInfo.filled = 1;
      // The getters do not take g_cpuInfoMutex, so calling them with it held cannot deadlock. The
      // record keeps the counts as they are now, even a 0 that GetProcessorCount would ask for
      // again.
      g_cpuInfo.features = GetCPUFeatures();
      g_cpuInfo.processorCount = static_cast<uint32_t>(GetProcessorCount());
      g_cpuInfo.logicalProcessorCount = static_cast<uint32_t>(GetLogicalProcessorCount());
      g_cpuInfo.packageCount = static_cast<uint32_t>(GetPackageCount());
      // Must stay the last store: its release pairs with the acquire load above, so a reader that
      // sees true also sees the whole record.
      g_cpuInfoFilled.store(true, std::memory_order_release);
    }
  }
  if (info != nullptr) *info = g_cpuInfo;
  return 1;
}

void GetOSVersion(OSVersion* version) {
  if (version == nullptr) return;
  const Platform::OSRelease release = Platform::GetOSInfo().Release();
  *version = OSVersion();
  version->major = release.major;
  version->minor = release.minor;
  version->patch = release.patch;
  CopyText(release.build, version->build, sizeof(version->build));
  CopyText(release.productName, version->productName, sizeof(version->productName));
}

bool RaiseOpenFileLimit() {
  Platform::ResourceLimits& limits = Platform::GetResourceLimits();
  Platform::ResourceLimit limit;
  if (!limits.Get(Platform::Resource::kOpenFiles, &limit)) return false;
  // The hard limit goes back as it was read. The soft one is set outright, so 20,000 under a hard
  // limit of 40,000 comes down to 10,240.
  limit.soft = std::min(limit.hard, kOpenFileLimit);
  return limits.Set(Platform::Resource::kOpenFiles, limit);
}

void ResetForTesting() {
  g_packageCount.store(0);
  g_processorCount.store(0);
  g_logicalProcessorCount.store(0);
  g_features.store(kFeaturesNotComputed);
  // Clearing the flag is enough for g_cpuInfo, since the next fill assigns all eleven words.
  g_cpuInfoFilled.store(false);
}

}  // namespace Quillmar::System
