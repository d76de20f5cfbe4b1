// Facts about the machine the core library runs on.
//
// The facts come from the platform layer and are read without error reports: a fact that
// cannot be read gives 0, the stated fallback, or a zero-filled text. Processor counts,
// features and the processor description are read once and kept for the life of the process;
// any thread may call, and a race on first use only reads a fact twice.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Quillmar::Platform {
struct CPUFacts;
}  // namespace Quillmar::Platform

namespace Quillmar::System {

// Processor feature bits of GetCPUFeatures and CPUInfo::features.
inline constexpr uint32_t kCPUFeatureMMX = 2;
inline constexpr uint32_t kCPUFeatureSSE = 4;
inline constexpr uint32_t kCPUFeatureSSE2 = 16;
inline constexpr uint32_t kCPUFeatureAltiVec = 32;
inline constexpr uint32_t kCPUFeatureSSE3 = 128;
inline constexpr uint32_t kCPUFeatureSSE4 = 256;

// The processor description: eleven 32-bit words.
struct CPUInfo {
  uint32_t model = 0;
  uint32_t extendedModel = 0;
  uint32_t family = 0;
  uint32_t extendedFamily = 0;
  uint32_t stepping = 0;
  uint32_t signature = 0;
  uint32_t filled = 0;  // 1 once the record was filled
  uint32_t features = 0;
  uint32_t processorCount = 0;
  uint32_t logicalProcessorCount = 0;
  uint32_t packageCount = 0;
};

// The system version record.
struct OSVersion {
  int32_t major = 0;
  int32_t minor = 0;
  int32_t patch = 0;
  int32_t reserved[2] = {0, 0};
  char build[32] = {};
  char productName[128] = {};
  // Unused by the system; 0.
  uint8_t flag = 0;
};

// Bytes of physical memory; 0 when unknown.
uint64_t GetPhysicalMemory();
// The processor's nominal clock in Hz; 0 when unknown.
uint64_t GetCPUFrequency();
// The machine's model name into `buffer` (cut at size - 1 and terminated); a zero-filled buffer
// when unknown.
void GetModelName(char* buffer, size_t size);
// The processor's brand text, as GetModelName.
void GetCPUBrand(char* buffer, size_t size);
// "Apple Computer, Inc.", cut at size - 1; the rest of the buffer is zero-filled.
void GetCPUVendor(char* buffer, size_t size);
// Processor packages; 1 when unknown. Cached after the first call.
int32_t GetPackageCount();
// Physical processor cores, else logical processors. Cached after the first non-zero answer.
int32_t GetProcessorCount();
// Logical processors. Cached.
int32_t GetLogicalProcessorCount();
// The kCPUFeature bits the processor has. Computed once.
uint32_t GetCPUFeatures();
// The kCPUFeature bits of the processor's extensions.
uint32_t CPUFeatureBits(const Platform::CPUFacts& processor);
// Fills `info` (read once and cached); answers 1. A null `info` only answers 1.
int GetCPUInfo(CPUInfo* info);
// Fills `version` from the system's release; a null `version` does nothing.
void GetOSVersion(OSVersion* version);
// Sets the soft limit of open files to min(hard limit, 10,240); true when set.
bool RaiseOpenFileLimit();

// Forgets every cached fact, so that facts are read again from the machine information
// installed now. For tests; call while no other thread asks.
void ResetForTesting();

}  // namespace Quillmar::System
