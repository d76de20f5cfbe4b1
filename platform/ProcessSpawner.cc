#include "platform/ProcessSpawner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

extern char** environ;

namespace Quillmar::Platform {
namespace {

// The process's environment with the request's variables in place of those of the same names.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& variables) {
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    for (const std::string& variable : variables) {
      replaced = replaced || nameOf(variable) == nameOf(text);
    }
    if (!replaced) entries.push_back(text);
  }
  entries.insert(entries.end(), variables.begin(), variables.end());
  return entries;
}

// The read end of a pipe that holds `input` and then ends, in `*fd`; 0, or the system's error.
// The bytes are written before the child starts: a pipe holds far more than kMaxSpawnInput, so
// the write never waits for a reader.
int MakeInputPipe(const std::string& input, int* fd) {
  if (input.size() > kMaxSpawnInput) return E2BIG;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return errno;
  const bool written = write(fds[1], input.data(), input.size()) ==
                       static_cast<ssize_t>(input.size());
  const int error = written ? 0 : (errno != 0 ? errno : EIO);
  close(fds[1]);
  if (!written) {
    close(fds[0]);
    return error;
  }
  *fd = fds[0];
  return 0;
}

int StatusToExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return status;
}

// Waits for the child's pidfd to become readable (it does when the child ends). Answers false
// when pidfds are not available, so the caller falls back to polling.
bool WaitOnPidfd(pid_t pid, uint32_t timeoutMs) {
#ifdef SYS_pidfd_open
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;  // gone (or a zombie reaped by someone else): look now
  pollfd entry{fd, POLLIN, 0};
  while (poll(&entry, 1, static_cast<int>(timeoutMs)) < 0 && errno == EINTR) {
  }
  close(fd);
  return true;
#else
  (void)pid;
  (void)timeoutMs;
  return false;
#endif
}

class SystemProcessSpawner final : public ProcessSpawner {
 public:
  int Spawn(const SpawnRequest& request, pid_t* pid, int* outputFd) override {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    if (request.captureOutput) {
      if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        const int error = errno;
        posix_spawn_file_actions_destroy(&actions);
        return error;
      }
      posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    }
    int inputFd = -1;
    if (!request.input.empty()) {
      const int error = MakeInputPipe(request.input, &inputFd);
      if (error != 0) {
        if (pipeFds[0] >= 0) close(pipeFds[0]);
        if (pipeFds[1] >= 0) close(pipeFds[1]);
        posix_spawn_file_actions_destroy(&actions);
        return error;
      }
      posix_spawn_file_actions_adddup2(&actions, inputFd, STDIN_FILENO);
    }
    if (!request.workingFolder.empty()) {
      posix_spawn_file_actions_addchdir_np(&actions, request.workingFolder.c_str());
    }
    // Sockets and files of this process are not the child's business.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(request.executable.c_str()));
    for (const std::string& argument : request.arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    // A child starts with no signal blocked and the signals this process takes or ignores back
    // at their default (see ShutdownSignals.h): a blocked or ignored disposition would otherwise
    // pass through exec.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGHUP, SIGINT, SIGTERM, SIGPIPE}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> environment;
    std::vector<char*> envp;
    if (!request.environment.empty()) {
      environment = ChildEnvironment(request.environment);
      for (std::string& entry : environment) envp.push_back(entry.data());
      envp.push_back(nullptr);
    }

    pid_t child = -1;
    const int error = posix_spawn(&child, request.executable.c_str(), &actions, &attributes,
                                  argv.data(), envp.empty() ? environ : envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (inputFd >= 0) close(inputFd);
    if (request.captureOutput) {
      close(pipeFds[1]);
      if (error != 0) {
        close(pipeFds[0]);
      } else if (outputFd != nullptr) {
        *outputFd = pipeFds[0];
      } else {
        close(pipeFds[0]);
      }
    }
    if (error == 0 && pid != nullptr) *pid = child;
    return error;
  }

  ChildState WaitForExit(pid_t pid, uint32_t timeoutMs, int* exitStatus) override {
    if (pid <= 0) return ChildState::kUnknown;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const bool pidfd = WaitOnPidfd(pid, timeoutMs);
    for (;;) {
      int status = 0;
      const pid_t answer = waitpid(pid, &status, WNOHANG);
      if (answer == pid) {
        if (exitStatus != nullptr) *exitStatus = StatusToExitCode(status);
        return ChildState::kEnded;
      }
      if (answer < 0 && errno != EINTR) return ChildState::kUnknown;
      if (pidfd || std::chrono::steady_clock::now() >= deadline) return ChildState::kRunning;
      const timespec step{0, 5 * 1000 * 1000};
      nanosleep(&step, nullptr);
    }
  }
};

ServiceSlot<ProcessSpawner> g_installed;

}  // namespace

ProcessSpawner& GetProcessSpawner() {
  return g_installed.GetOrSystem<SystemProcessSpawner>();
}

ProcessSpawner* SetProcessSpawnerForTesting(ProcessSpawner* spawner) {
  return g_installed.Install(spawner);
}

int FakeProcessSpawner::Spawn(const SpawnRequest& request, pid_t* pid, int* outputFd) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_requests.push_back(request);
  if (m_spawnError != 0) return m_spawnError;
  const pid_t child = m_nextPid++;
  m_running[child] = -1;
  if (pid != nullptr) *pid = child;
  if (outputFd != nullptr) *outputFd = -1;
  return 0;
}

ChildState FakeProcessSpawner::WaitForExit(pid_t pid, uint32_t timeoutMs, int* exitStatus) {
  std::unique_lock<std::mutex> lock(m_mutex);
  auto found = m_running.find(pid);
  if (found == m_running.end()) return ChildState::kUnknown;
  m_ended.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                   [&] { return m_running[pid] != -1; });
  if (m_running[pid] == -1) return ChildState::kRunning;
  if (exitStatus != nullptr) *exitStatus = m_running[pid];
  m_running.erase(pid);
  return ChildState::kEnded;
}

void FakeProcessSpawner::SetSpawnError(int error) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_spawnError = error;
}

void FakeProcessSpawner::EndChild(pid_t pid, int exitStatus) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running[pid] = exitStatus;
  }
  m_ended.notify_all();
}

std::vector<SpawnRequest> FakeProcessSpawner::Requests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

}  // namespace Quillmar::Platform
