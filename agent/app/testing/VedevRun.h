// The built Vedev program run as a child process, installed the way it is installed for use:
// <base>/<channel folder>/Vedev.app/Contents/MacOS/Vedev in a fresh base folder, which then
// holds its port file, its database and its pipe, while the log files go beside the bundle.
//
// Part of the running-Vedev harness (library `quillmar_testing_vedev`). Program tests of
// every floor may use it, the Launcher's too: it reaches the Vedev only as a program, over HTTP.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/service/http/testing/FreePort.h"
#include "shared/Testing/Programs.h"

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

// Polls the condition until it holds or the run's patience is spent.
inline bool Within(const std::function<bool()>& condition) {
  const auto deadline = Clock::now() + kPatience;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// What a shell command prints on its standard output ("" when it cannot be run).
inline std::string CommandOutput(const std::string& command) {
  std::string output;
  if (FILE* out = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, out)) > 0) output.append(buffer, count);
    pclose(out);
  }
  return output;
}

// A loopback port that no other test holds.
inline uint16_t FreeLoopbackPort() { return FreePort(); }

// A fresh folder "/tmp/<prefix>XXXXXX" for a run: never in the source tree or the build folder,
// wherever the checkout lies, so that another user may reach what it holds and the sockets in
// it have short paths. Programs are linked into it where /tmp is the build's file system, else
// copied. Empty when it could not be made.
inline fs::path MakeRunFolder(const std::string& prefix) {
  std::string pattern = "/tmp/" + prefix + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}
// The former name of `MakeRunFolder`.
inline fs::path MakeFolderBesideTheTest(const std::string& prefix) { return MakeRunFolder(prefix); }

class VedevRun {
 public:
  // `base` empty: a fresh folder "<service>/Vedev" under /tmp (`MakeRunFolder`), removed with
  // its service folder at the end. A given base folder is shared with another run and stays.
  // `executable` is the program installed as the bundle's Vedev.
  explicit VedevRun(fs::path base = {}, const std::string& channelFolder = "Vedev.debug",
                    const fs::path& executable = QM_VEDEV_EXECUTABLE) {
    if (base.empty()) {
      // Laid out as installed: the base folder "Vedev" in a service folder of its own, which
      // also receives what the Vedev puts beside its base folder (the Launcher's "client").
      m_service = MakeRunFolder("vedev-run-");
      if (m_service.empty()) {
        ADD_FAILURE() << "mkdtemp failed";
        return;
      }
      base = m_service / "Vedev";
    }
    m_base = base;
    m_bundleFolder = m_base / channelFolder;
    const fs::path folder = m_bundleFolder / "Vedev.app" / "Contents" / "MacOS";
    fs::create_directories(folder);
    m_program = folder / "Vedev";
    WriteLoopbackConfig();
    if (fs::exists(m_program)) return;
    if (!Shared::Testing::PlaceProgram(executable, m_program)) {
      ADD_FAILURE() << "cannot place " << executable << " at " << m_program;
    }
  }
  ~VedevRun() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    StopReader();
    std::error_code ignored;
    if (!m_service.empty()) fs::remove_all(m_service, ignored);
  }
  VedevRun(const VedevRun&) = delete;
  VedevRun& operator=(const VedevRun&) = delete;

  // The configuration file the run hands the program with --config= (unless the arguments name
  // one): every host the Vedev contacts is a loopback address, by default one where nothing
  // listens, so that no test resolves a name or leaves the machine.
  const fs::path& ConfigFile() const { return m_config; }
  // The patch server URL of the default configuration.
  const std::string& DefaultPatchUrl() const { return m_patchUrl; }
  // Settings for the configuration file, "name" -> "value"; before Start.
  void SetConfig(const std::vector<std::pair<std::string, std::string>>& settings) {
    std::ofstream out(m_config, std::ios::trunc);
    out << "<config>\n";
    for (const auto& [name, value] : settings) {
      out << "<setting name=\"" << name << "\" value=\"" << value << "\"/>\n";
    }
    out << "</config>\n";
  }
  // The settings that point every host at `patchUrl`'s maker and the trackers at `trackerPort`.
  static std::vector<std::pair<std::string, std::string>> LoopbackHosts(
      const std::string& patchUrl, uint16_t trackerPort) {
    std::vector<std::pair<std::string, std::string>> settings{
        {"patch_server_url", patchUrl},
        {"beta_patch_server_url", patchUrl},
        {"patch_server_host", "127.0.0.1"},
        {"beta_patch_server_host", "127.0.0.1"},
        {"tracker_port", std::to_string(trackerPort)},
        // No DHT bootstrap look-ups, local discovery or port mapping beyond loopback.
        {"torrent_default_features", "0"}};
    for (const char* region : {"us", "eu", "kr", "cn", "tw"}) {
      settings.emplace_back(std::string("tracker_host_") + region, "127.0.0.1");
    }
    return settings;
  }

#ifdef QM_SWITCHER_EXECUTABLE
  // Installs the switcher where the Launcher finds it, as the bundle of the Vedev's name in the
  // base folder: the bundle a Vedev's own update relaunches, so that the update runs only where
  // there is one.
  void InstallSwitcher() {
    const fs::path folder = m_base / "Vedev.app" / "Contents" / "MacOS";
    fs::create_directories(folder);
    if (!fs::exists(folder / "Vedev")) fs::copy_file(QM_SWITCHER_EXECUTABLE, folder / "Vedev");
  }
#endif

  // Gives the bundle a version (Contents/Info.plist), as an installed Vedev has; before Start.
  void SetBundleVersion(const std::string& version) {
    std::ofstream(m_bundleFolder / "Vedev.app" / "Contents" / "Info.plist", std::ios::trunc)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n"
        << "<key>QuillmarFileVersion</key><string>" << version << "</string>\n</dict></plist>\n";
  }

  // The program runs as this user and group, with no supplementary groups (the test runs as
  // root); before Start.
  void SetUser(uid_t uid, gid_t gid) {
    m_uid = uid;
    m_gid = gid;
    // The run's service folder is the user's too: the Vedev puts folders beside its base.
    if (!m_service.empty()) {
      EXPECT_EQ(lchown(m_service.c_str(), uid, gid), 0) << m_service;
    }
  }

  // Starts the program with the arguments, in `workingFolder` (empty: the test's own), with the
  // given "NAME=value" entries added to its environment.
  void Start(const Lines& arguments, const fs::path& workingFolder = {},
             const Lines& environment = {}) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    std::vector<std::string> texts{m_program.string()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    if (std::none_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
          return argument.rfind("--config=", 0) == 0;
        })) {
      texts.push_back("--config=" + m_config.string());
    }
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    StopReader();
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_printed.clear();
      m_closed = false;
    }
    m_pid = fork();
    ASSERT_GE(m_pid, 0);
    if (m_pid == 0) {
      dup2(fds[1], STDOUT_FILENO);
      // Another user starts in the base folder: the test's own folder lies in the build folder,
      // which that user may not be able to enter.
      const fs::path& folder =
          workingFolder.empty() && m_uid != kSameUser ? m_base : workingFolder;
      if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
      if (m_uid != kSameUser &&
          (setgroups(0, nullptr) != 0 || setgid(m_gid) != 0 || setuid(m_uid) != 0)) {
        _exit(125);
      }
      for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    // Standard output is read all the time: a pipe that nobody empties fills up, and then every
    // thread of the program that prints (the HTTP workers log each request) waits for good.
    m_reader = std::thread([this, output = fds[0]] { ReadOutput(output); });
  }

  // Waits until standard output holds `text`; false when the program ends or time runs out.
  bool AwaitOutput(const std::string& text) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_printedMore.wait_until(lock, Clock::now() + kPatience, [&] {
      return m_printed.find(text) != std::string::npos || m_closed;
    }) && m_printed.find(text) != std::string::npos;
  }

  // The port of "Vedev started on port #<port>", once printed; 0 when it never is.
  int32_t AwaitPort() {
    static const std::string kStarted = "Vedev started on port #";
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool printed = m_printedMore.wait_until(lock, Clock::now() + kPatience, [&] {
      const size_t at = m_printed.find(kStarted);
      return (at != std::string::npos && m_printed.find('\n', at) != std::string::npos) || m_closed;
    });
    const size_t at = m_printed.find(kStarted);
    return printed && at != std::string::npos ? std::atoi(m_printed.c_str() + at + kStarted.size())
                                              : 0;
  }

  void Signal(int signal) { ASSERT_EQ(kill(m_pid, signal), 0); }

  // The exit status of the program (128 + n when signal n ended it), or -1 on a time-out.
  int AwaitExit(std::chrono::milliseconds patience = kPatience) {
    const auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        // What it printed last is read before the answer (a game it started may hold the pipe
        // open longer: that is not waited for).
        std::unique_lock<std::mutex> lock(m_mutex);
        m_printedMore.wait_for(lock, std::chrono::seconds(2), [&] { return m_closed; });
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
  // that finds no version service (by default the loopback configuration names a closed port).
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

  // Every thread's stack of the running program, by gdb when it is installed: what a test shows
  // when the program stopped answering.
  std::string ThreadStacks() const {
    if (m_pid <= 0 || access("/usr/bin/gdb", X_OK) != 0) return "(no stacks: no gdb)";
    const std::string command = "/usr/bin/gdb -p " + std::to_string(m_pid) +
                                " -batch -nx -ex 'thread apply all bt' 2>/dev/null";
    const std::string stacks = CommandOutput(command);
    // Only the threads and their frames.
    std::istringstream lines(stacks);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("Thread ", 0) == 0 || line.rfind("#", 0) == 0) kept += line + "\n";
    }
    return kept;
  }

  std::string Printed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_printed;
  }
  const fs::path& Program() const { return m_program; }
  const fs::path& Base() const { return m_base; }
  pid_t Pid() const { return m_pid; }

 private:
  // The reader thread: standard output into m_printed until its end or StopReader.
  void ReadOutput(int output) {
    char buffer[4096];
    while (!m_stopReading.load()) {
      pollfd entry{output, POLLIN, 0};
      if (poll(&entry, 1, 50) <= 0) continue;
      const ssize_t count = read(output, buffer, sizeof buffer);
      std::lock_guard<std::mutex> lock(m_mutex);
      if (count <= 0) {
        m_closed = true;
        m_printedMore.notify_all();
        break;
      }
      m_printed.append(buffer, static_cast<size_t>(count));
      m_printedMore.notify_all();
    }
    close(output);
  }
  void StopReader() {
    if (!m_reader.joinable()) return;
    m_stopReading = true;
    m_reader.join();
    m_stopReading = false;
  }

  void WriteLoopbackConfig() {
    m_config = m_bundleFolder / "loopback-config.xml";
    if (fs::exists(m_config)) return;
    const uint16_t closed = FreeLoopbackPort();  // claimed, and bound by nobody
    m_patchUrl = "http://127.0.0.1:" + std::to_string(closed) + "/patch";
    SetConfig(LoopbackHosts(m_patchUrl, closed));
  }

  fs::path m_base;
  fs::path m_bundleFolder;
  fs::path m_config;
  std::string m_patchUrl;
  fs::path m_program;
  fs::path m_service;  // the folder this run made and removes; empty for a given base
  static constexpr uid_t kSameUser = static_cast<uid_t>(-1);
  uid_t m_uid = kSameUser;
  gid_t m_gid = 0;
  pid_t m_pid = -1;
  std::thread m_reader;
  std::atomic<bool> m_stopReading{false};
  mutable std::mutex m_mutex;
  std::condition_variable m_printedMore;
  std::string m_printed;  // guarded by m_mutex
  bool m_closed = false;  // guarded by m_mutex: the output ended
};

}  // namespace Vedev::Testing
