#include "platform/CpuFeatures.h"

#include "platform/Config.h"

#if QM_ARCH_X86
#include <cpuid.h>
#endif

namespace Quillmar::Platform {
namespace {

CpuFeatures Detect() {
  CpuFeatures features;
  CpuidWords basic;
  CpuidWords extended;
  if (!ReadCpuid(1, 0, &basic) || !ReadCpuid(7, 0, &extended)) return features;
  const bool ssse3 = (basic.ecx >> 9) & 1;
  const bool sse41 = (basic.ecx >> 19) & 1;
  const bool sha = (extended.ebx >> 29) & 1;
  features.sha = ssse3 && sse41 && sha;
  return features;
}

}  // namespace

const CpuFeatures& GetCpuFeatures() {
  static const CpuFeatures features = Detect();
  return features;
}

bool ReadCpuid(uint32_t leaf, uint32_t subleaf, CpuidWords* words) {
  *words = CpuidWords();
#if QM_ARCH_X86
  // __get_cpuid_count checks the leaf against the highest one of its range (basic or extended)
  // before it asks, so a missing leaf answers 0 rather than the words of another leaf.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_count(leaf, subleaf, &eax, &ebx, &ecx, &edx) == 0) return false;
  *words = CpuidWords{eax, ebx, ecx, edx};
  return true;
#else
  (void)leaf;
  (void)subleaf;
  return false;
#endif
}

}  // namespace Quillmar::Platform
