// When a process started, on the core clock.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace Quillmar::Process {

// The start of process `pid` as a core timestamp in whole seconds; 0 when there is no such
// process or its start cannot be read. Any thread may call it.
int64_t GetStartTime(pid_t pid);

}  // namespace Quillmar::Process
