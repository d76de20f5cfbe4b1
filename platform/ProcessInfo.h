// Facts the kernel keeps about processes: the path of our own executable, the command name,
// executable and effective user of any process; and the kill signal.
#pragma once

#include <sys/types.h>

#include <string>

namespace Quillmar::Platform {

// The absolute path of the running program's executable (links resolved). False when the
// system does not tell. Any thread may call.
bool GetExecutablePath(std::string* out);

// The kernel's short command name of a process. False when there is no such process.
bool GetProcessName(pid_t pid, std::string* out);

// The path of the process's executable (links resolved). False when there is no such process
// or it may not be read (another user's process, unless we run as root).
bool GetProcessExecutable(pid_t pid, std::string* out);

// The effective user id of a process. False when there is no such process or its record cannot
// be read; any user may read it.
bool GetProcessEffectiveUserId(pid_t pid, uid_t* out);

// Sends the kill signal (9) to the process. False for an id below 1, which would reach a whole
// group of processes, and when the kernel refuses.
bool SendKillSignal(pid_t pid);

// Puts a fixed path in place of the executable's (empty removes it). Set before other threads
// ask.
void SetExecutablePathForTesting(const std::string& path);

}  // namespace Quillmar::Platform
