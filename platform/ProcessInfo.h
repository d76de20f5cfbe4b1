// Facts the kernel keeps about processes: the path of our own executable and the command name
// of any process; and the kill signal.
#pragma once

#include <sys/types.h>

#include <string>

namespace Quillmar::Platform {

// The absolute path of the running program's executable (links resolved). False when the
// system does not tell. Any thread may call.
bool GetExecutablePath(std::string* out);

// The kernel's short command name of a process. False when there is no such process.
bool GetProcessName(pid_t pid, std::string* out);

// Sends the kill signal (9) to the process. False for an id below 1, which would reach a whole
// group of processes, and when the kernel refuses.
bool SendKillSignal(pid_t pid);

// Puts a fixed path in place of the executable's (empty removes it). Set before other threads
// ask.
void SetExecutablePathForTesting(const std::string& path);

}  // namespace Quillmar::Platform
