// Instruction-set extensions of the processor the process runs on, and the one place that asks
// the processor itself (cpuid).
#pragma once

#include <cstdint>

namespace Quillmar::Platform {

// What the processor offers beyond the base instruction set, read once from
// the processor itself. Code with a faster path for an extension asks here
// and keeps a portable path for machines without it. Any thread.
struct CpuFeatures {
  // The SHA extensions together with SSSE3 and SSE4.1 (what a SHA-1 block
  // function built on them needs). Always false off x86.
  bool sha = false;
};

const CpuFeatures& GetCpuFeatures();

// The four result words of one cpuid leaf (and sub-leaf).
struct CpuidWords {
  uint32_t eax = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
};

// Asks the processor for `leaf` / `subleaf`. False, with `words` zeroed, when the processor does
// not have that leaf (the highest basic or extended leaf is below it) and always off x86. Reads
// the processor anew each time; any thread.
bool ReadCpuid(uint32_t leaf, uint32_t subleaf, CpuidWords* words);

}  // namespace Quillmar::Platform
