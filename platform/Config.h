// Capability checks of the platform layer, in one place. Subsystem code tests
// these macros rather than the compiler's or the system's own.
#pragma once

#if defined(__linux__)
#define QM_PLATFORM_LINUX 1
#else
#error "The platform layer has a Linux implementation only."
#endif

#if defined(__x86_64__) || defined(__i386__)
#define QM_ARCH_X86 1
#endif

#if defined(__clang__)
#define QM_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QM_THREAD_ANNOTATION(x)
#endif
