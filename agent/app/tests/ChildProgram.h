// Another program run beside the Vedev in the program tests: curl under a browser's name, or a
// client of another user (through setpriv, as user 65534), with its standard input and output
// on pipes.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace Vedev::Testing {

// The unprivileged user other users' programs run as.
inline constexpr const char* kNobodyUid = "65534";
inline constexpr const char* kSetpriv = "/usr/bin/setpriv";

// `argv` run as user 65534 with no groups of ours.
inline std::vector<std::string> AsNobody(const std::vector<std::string>& argv) {
  std::vector<std::string> all = {kSetpriv,
                                  std::string("--reuid=") + kNobodyUid,
                                  std::string("--regid=") + kNobodyUid,
                                  "--clear-groups", "--"};
  all.insert(all.end(), argv.begin(), argv.end());
  return all;
}

class ChildProgram {
 public:
  // Starts argv[0] (a path) with the arguments.
  explicit ChildProgram(const std::vector<std::string>& argv) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    std::vector<std::string> texts = argv;
    std::vector<char*> args;
    for (std::string& text : texts) args.push_back(text.data());
    args.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
      // Only async-signal-safe calls between fork and exec: the test runs threads.
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      execv(args[0], args.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    m_input = in[1];
    m_output = out[0];
  }
  ~ChildProgram() {
    CloseInput();
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_output >= 0) close(m_output);
  }
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  // Reads its output until it holds `text`; false when the output ends or 60 s pass first.
  bool AwaitOutput(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (m_printed.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= deadline || !ReadSome(100)) return false;
    }
    return true;
  }
  // Everything it writes until it ends (killed after 60 s), and its exit status (-1 when a
  // signal ended it).
  std::string Finish(int* status = nullptr) {
    CloseInput();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ReadSome(100)) {
      if (std::chrono::steady_clock::now() >= deadline && m_pid > 0) kill(m_pid, SIGKILL);
    }
    int raw = 0;
    if (m_pid > 0) waitpid(m_pid, &raw, 0);
    m_pid = -1;
    if (status != nullptr) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return m_printed;
  }
  // Its standard input ends (programs that wait for it then go on).
  void CloseInput() {
    if (m_input >= 0) close(m_input);
    m_input = -1;
  }
  const std::string& Printed() const { return m_printed; }

 private:
  // Waits up to `ms` for output and takes what there is; false at its end.
  bool ReadSome(int ms) {
    if (m_output < 0) return false;
    pollfd entry{m_output, POLLIN, 0};
    if (poll(&entry, 1, ms) <= 0) return true;
    char buffer[4096];
    const ssize_t count = read(m_output, buffer, sizeof buffer);
    if (count <= 0) {
      close(m_output);
      m_output = -1;
      return false;
    }
    m_printed.append(buffer, static_cast<size_t>(count));
    return true;
  }

  pid_t m_pid = -1;
  int m_input = -1;
  int m_output = -1;
  std::string m_printed;
};

}  // namespace Vedev::Testing
