#include "platform/CpuFeatures.h"

#include "platform/Config.h"

#if QM_ARCH_X86
#include <cpuid.h>
#endif

namespace Quillmar::Platform {
namespace {

CpuFeatures Detect() {
  CpuFeatures features;
#if QM_ARCH_X86
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return features;
  const bool ssse3 = (ecx >> 9) & 1;
  const bool sse41 = (ecx >> 19) & 1;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return features;
  const bool sha = (ebx >> 29) & 1;
  features.sha = ssse3 && sse41 && sha;
#endif
  return features;
}

}  // namespace

const CpuFeatures& GetCpuFeatures() {
  static const CpuFeatures features = Detect();
  return features;
}

}  // namespace Quillmar::Platform
