// The built Vedev program run as a child process, installed the way it is installed for use:
// <base>/<channel folder>/Vedev.app/Contents/MacOS/Vedev in a fresh base folder, which then
// holds its port file, its database and its pipe, while the log files go beside the bundle.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/service/http/tests/FreePort.h"

namespace Vedev::Testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

inline constexpr auto kPatience = std::chrono::seconds(20);

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The records of a log file without their time prefix, banner lines left out.
inline Lines Records(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.size() > 14 && line[2] == ':' && line[13] == ' ') lines.push_back(line.substr(14));
  }
  return lines;
}

// A loopback port that no other test holds.
inline uint16_t FreeLoopbackPort() { return FreePort(); }

class VedevRun {
 public:
  // `base` empty: a fresh folder "<service>/Vedev" beside the test, on the build's file system
  // (so that the program can be linked in, not copied), removed with its service folder at the
  // end. A given base folder is shared
  // with another run and stays. `executable` is the program installed as the bundle's Vedev.
  explicit VedevRun(fs::path base = {}, const std::string& channelFolder = "Vedev.debug",
                    const fs::path& executable = QM_VEDEV_EXECUTABLE) {
    if (base.empty()) {
      char pattern[] = "vedev-run-XXXXXX";
      if (mkdtemp(pattern) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
        return;
      }
      // Laid out as installed: the base folder "Vedev" in a service folder of its own, which
      // also receives what the Vedev puts beside its base folder (the Launcher's "client").
      m_service = fs::absolute(pattern);
      base = m_service / "Vedev";
    }
    m_base = base;
    m_bundleFolder = m_base / channelFolder;
    const fs::path folder = m_bundleFolder / "Vedev.app" / "Contents" / "MacOS";
    fs::create_directories(folder);
    m_program = folder / "Vedev";
    if (fs::exists(m_program)) return;
    std::error_code linked;
    fs::create_hard_link(executable, m_program, linked);
    if (linked) fs::copy_file(executable, m_program);
  }
  ~VedevRun() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_output >= 0) close(m_output);
    std::error_code ignored;
    if (!m_service.empty()) fs::remove_all(m_service, ignored);
  }
  VedevRun(const VedevRun&) = delete;
  VedevRun& operator=(const VedevRun&) = delete;

  // Starts the program with the arguments, in `workingFolder` (empty: the test's own), with the
  // given "NAME=value" entries added to its environment.
  void Start(const Lines& arguments, const fs::path& workingFolder = {},
             const Lines& environment = {}) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    std::vector<std::string> texts{m_program.string()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    m_printed.clear();
    m_pid = fork();
    ASSERT_GE(m_pid, 0);
    if (m_pid == 0) {
      dup2(fds[1], STDOUT_FILENO);
      if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0) _exit(126);
      for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    m_output = fds[0];
  }

  // Reads standard output until it holds `text`; false when the program ends or time runs out.
  bool AwaitOutput(const std::string& text) {
    const auto deadline = Clock::now() + kPatience;
    while (m_printed.find(text) == std::string::npos) {
      if (Clock::now() >= deadline || !ReadSome(100)) return false;
    }
    return true;
  }

  // The port of "Vedev started on port #<port>", once printed; 0 when it never is.
  int32_t AwaitPort() {
    if (!AwaitOutput("Vedev started on port #")) return 0;
    const size_t at = m_printed.find("Vedev started on port #") + 23;
    while (m_printed.find('\n', at) == std::string::npos && ReadSome(100)) {
    }
    return std::atoi(m_printed.c_str() + at);
  }

  void Signal(int signal) { ASSERT_EQ(kill(m_pid, signal), 0); }

  // The exit status of the program (128 + n when signal n ended it), or -1 on a time-out.
  int AwaitExit(std::chrono::milliseconds patience = kPatience) {
    const auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
      if (!ReadSome(10)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        while (ReadSome(0)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return -1;
  }

  // The log files of this run's start whose name starts with `prefix` ("Logs/Vedev-",
  // "Shutdown-"), beside the bundle, joined in the order of their stamps; `stamp` gets the last.
  std::string Log(const std::string& prefix, std::string* stamp = nullptr) const {
    const fs::path folder = (m_bundleFolder / prefix).parent_path();
    const std::string start = fs::path(prefix).filename().string();
    const std::regex name(start + "([0-9]{8}-[0-9]{9})\\.log");
    std::vector<std::pair<std::string, fs::path>> found;
    std::error_code missing;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, missing)) {
      std::smatch match;
      const std::string file = entry.path().filename().string();
      if (std::regex_match(file, match, name)) found.emplace_back(match[1], entry.path());
    }
    std::sort(found.begin(), found.end());
    std::string text;
    for (const auto& [fileStamp, path] : found) text += ReadFile(path);
    if (stamp != nullptr) *stamp = found.empty() ? std::string() : found.back().first;
    return text;
  }
  // The records of the error logs of this run's starts, less the one of the Vedev's own update
  // that finds no version service (a test machine has none; the default host does not resolve).
  Lines ErrorRecords() const {
    Lines lines = Records(Log("Logs/ZozuvEzaroz-"));
    std::erase_if(lines, [](const std::string& line) {
      return line.rfind("SimpleUpdater - Failed to get remote version info for ", 0) == 0;
    });
    return lines;
  }
  // How many log files of that prefix there are.
  size_t LogCount(const std::string& prefix) const {
    const fs::path folder = (m_bundleFolder / prefix).parent_path();
    const std::string start = fs::path(prefix).filename().string();
    size_t count = 0;
    std::error_code missing;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, missing)) {
      if (entry.path().filename().string().rfind(start, 0) == 0) ++count;
    }
    return count;
  }

  // A signal mask of the kernel's status of the program ("SigBlk", "SigCgt", ...), bit n - 1 for
  // signal n. SigBlk is the main thread's.
  uint64_t SignalMask(const std::string& field) const {
    const std::string status = ReadFile("/proc/" + std::to_string(m_pid) + "/status");
    const size_t at = status.find(field + ":\t");
    return at == std::string::npos
               ? 0
               : std::strtoull(status.c_str() + at + field.size() + 2, nullptr, 16);
  }

  const std::string& Printed() const { return m_printed; }
  const fs::path& Program() const { return m_program; }
  const fs::path& Base() const { return m_base; }
  pid_t Pid() const { return m_pid; }

 private:
  // Waits up to `ms` for output and takes what there is; false at its end.
  bool ReadSome(int ms) {
    if (m_output < 0) return false;
    pollfd entry{m_output, POLLIN, 0};
    if (poll(&entry, 1, ms) <= 0) return ms > 0;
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

  fs::path m_base;
  fs::path m_bundleFolder;
  fs::path m_program;
  fs::path m_service;  // the folder this run made and removes; empty for a given base
  pid_t m_pid = -1;
  int m_output = -1;
  std::string m_printed;
};

}  // namespace Vedev::Testing
