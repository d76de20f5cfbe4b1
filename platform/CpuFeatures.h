// Instruction-set extensions of the processor the process runs on.
#pragma once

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

}  // namespace Quillmar::Platform
