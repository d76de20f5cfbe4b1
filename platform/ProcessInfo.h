// Facts the kernel keeps about processes: the path of our own executable and the command name
// of any process.
#pragma once

#include <sys/types.h>

#include <string>

namespace Quillmar::Platform {

// The absolute path of the running program's executable (links resolved). False when the
// system does not tell. Any thread may call.
bool GetExecutablePath(std::string* out);

// The kernel's short command name of a process. False when there is no such process.
bool GetProcessName(pid_t pid, std::string* out);

// Puts a fixed path in place of the executable's (empty removes it). Set before other threads
// ask.
void SetExecutablePathForTesting(const std::string& path);

}  // namespace Quillmar::Platform
