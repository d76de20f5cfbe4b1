// The built Vedev program, run as a child process from a bundle in a fresh base folder: the
// orderly shutdown on each shutdown signal, broken pipe ignored, a second signal during the
// shutdown, the refused options, and the stamped log files of one run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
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

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

constexpr auto kPatience = std::chrono::seconds(20);

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The records of a log file without their time prefix, banner lines left out.
Lines Records(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.size() > 14 && line[2] == ':' && line[13] == ' ') lines.push_back(line.substr(14));
  }
  return lines;
}

// One run of the program in its own base folder: <base>/Vedev.app/Contents/MacOS/Vedev.
class VedevRun {
 public:
  VedevRun() {
    char pattern[] = "vedev-run-XXXXXX";  // beside the test, on the build's file system
    if (mkdtemp(pattern) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed";
      return;
    }
    m_base = fs::absolute(pattern);
    const fs::path folder = m_base / "Vedev.app" / "Contents" / "MacOS";
    fs::create_directories(folder);
    m_program = folder / "Vedev";
    std::error_code linked;
    fs::create_hard_link(QM_VEDEV_EXECUTABLE, m_program, linked);
    if (linked) fs::copy_file(QM_VEDEV_EXECUTABLE, m_program);
  }
  ~VedevRun() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_output >= 0) close(m_output);
    std::error_code ignored;
    fs::remove_all(m_base, ignored);
  }

  // Starts the program; a later Start runs it again in the same base folder.
  void Start(const Lines& arguments) {
    m_printed.clear();
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    std::vector<std::string> texts{m_program.string()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    m_pid = fork();
    ASSERT_GE(m_pid, 0);
    if (m_pid == 0) {
      dup2(fds[1], STDOUT_FILENO);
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

  void Signal(int signal) { ASSERT_EQ(kill(m_pid, signal), 0); }

  // The exit status of the program (128 + n when signal n ended it), or -1 on a time-out.
  int AwaitExit() {
    const auto deadline = Clock::now() + kPatience;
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

  // The one log file of this run whose name starts with `prefix` ("Logs/Vedev-", "Shutdown-"),
  // with its stamp.
  std::string Log(const std::string& prefix, std::string* stamp = nullptr) const {
    const fs::path folder = (m_base / prefix).parent_path();
    const std::string start = fs::path(prefix).filename().string();
    const std::regex name(start + "([0-9]{8}-[0-9]{9})\\.log");
    std::string found;
    std::error_code missing;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, missing)) {
      std::smatch match;
      const std::string file = entry.path().filename().string();
      if (!std::regex_match(file, match, name)) continue;
      EXPECT_TRUE(found.empty()) << "two files " << prefix << "*";
      found = ReadFile(entry.path());
      if (stamp != nullptr) *stamp = match[1];
    }
    return found;
  }

  // A signal mask of the kernel's status of the program ("SigBlk", "SigCgt", ...), bit n - 1 for
  // signal n. SigBlk is the main thread's.
  uint64_t SignalMask(const std::string& field) const {
    const std::string status = ReadFile("/proc/" + std::to_string(m_pid) + "/status");
    const size_t at = status.find(field + ":\t");
    return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + field.size() + 2,
                                                       nullptr, 16);
  }

  const std::string& Printed() const { return m_printed; }
  const fs::path& Program() const { return m_program; }
  const fs::path& Base() const { return m_base; }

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
  fs::path m_program;
  pid_t m_pid = -1;
  int m_output = -1;
  std::string m_printed;
};

TEST(VedevProgram, ShutdownSignalsEndItInOrderWithExitCodeZero) {
  struct Case {
    std::vector<int> signals;  // sent one right after the other
    std::vector<int> handled;  // the shutdown signals logged, in any order
  } cases[] = {
      {{SIGTERM}, {15}},
      {{SIGINT}, {2}},
      {{SIGHUP}, {1}},
      {{SIGPIPE, SIGTERM}, {15}},    // broken pipe is ignored
      {{SIGTERM, SIGINT}, {15, 2}},  // the second waits until the first has seen the shutdown
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("first signal " + std::to_string(c.signals[0]) + " of " +
                 std::to_string(c.signals.size()));
    VedevRun run;
    run.Start({"--locale=frFR"});
    ASSERT_TRUE(run.AwaitOutput("Argument[1]: '--locale=frFR'\n")) << run.Printed();
    for (int signal : c.signals) run.Signal(signal);
    EXPECT_EQ(run.AwaitExit(), 0) << run.Printed();

    // Each handled signal: its line, then the loop's exit code.
    Lines shutdown;
    for (int signal : c.handled) {
      shutdown.push_back("ShutdownHandler called with signal = " + std::to_string(signal) +
                         "|Exiting with code 0");
    }
    std::string generalStamp, shutdownStamp;
    const Lines general = Records(run.Log("Logs/Vedev-", &generalStamp));
    const Lines logged = Records(run.Log("Shutdown-", &shutdownStamp));
    Lines pairs;
    for (size_t i = 0; i + 1 < logged.size(); i += 2) pairs.push_back(logged[i] + "|" + logged[i + 1]);
    std::sort(pairs.begin(), pairs.end());
    std::sort(shutdown.begin(), shutdown.end());
    EXPECT_EQ(logged.size(), 2 * c.handled.size());
    EXPECT_EQ(pairs, shutdown);
    EXPECT_EQ(generalStamp, shutdownStamp) << "one stamp for every log of a run";
    ASSERT_GE(general.size(), 3u);
    EXPECT_EQ(general[0], "Argument[0]: '" + run.Program().string() + "'");
    EXPECT_EQ(general[1], "Argument[1]: '--locale=frFR'");
    // The database's shutdown follows the loop.
    EXPECT_NE(std::find(general.begin(), general.end(), "Vedev is shutting down"), general.end());
    // Each log line was printed as well.
    for (const std::string& line : logged) {
      EXPECT_NE(run.Printed().find(line + "\n"), std::string::npos) << line;
    }
    EXPECT_EQ(run.Log("Logs/ZozuvEzaroz-"), "");
  }
}

TEST(VedevProgram, ShutdownSignalsAreBlockedAndCaughtByNoHandler) {
  VedevRun run;
  run.Start({});
  ASSERT_TRUE(run.AwaitOutput("Argument[0]:")) << run.Printed();
  const auto bit = [](int signal) { return uint64_t{1} << (signal - 1); };
  const uint64_t shutdown = bit(SIGHUP) | bit(SIGINT) | bit(SIGTERM);
  EXPECT_EQ(run.SignalMask("SigBlk") & shutdown, shutdown);
  EXPECT_EQ(run.SignalMask("SigCgt") & shutdown, 0u) << "no handler: they wait for sigwait";
  EXPECT_EQ(run.SignalMask("SigIgn") & bit(SIGPIPE), bit(SIGPIPE));
  run.Signal(SIGTERM);
  EXPECT_EQ(run.AwaitExit(), 0);
}

TEST(VedevProgram, AuthorizationOffForOtherMachinesIsRefused) {
  VedevRun run;
  run.Start({"--nohttpauth", "--allowexternip"});
  EXPECT_EQ(run.AwaitExit(), 255) << run.Printed();  // the start-up's -1
  const Lines errors = Records(run.Log("Logs/ZozuvEzaroz-"));
  ASSERT_EQ(errors.size(), 2u) << run.Printed();
  EXPECT_EQ(errors[0].rfind("--nohttpauth cannot be combined with --allowexternip", 0), 0u);
  EXPECT_EQ(errors[1], "Failed to initialize Vedev.");
  EXPECT_NE(run.Printed().find("Failed to initialize Vedev.\n"), std::string::npos);
  EXPECT_EQ(run.Log("Shutdown-"), "");
}

// The /agent resource goes to agent.db at the shutdown and comes back from it at the next start,
// in place of a new one: the patch server of the first run's locale stays.
TEST(VedevProgram, TheAgentResourceIsKeptInAgentDbAcrossRuns) {
  VedevRun run;
  const fs::path database = run.Base() / "agent.db";
  const std::string first = "\"patch_url\" : \"http://frFR.patch.quillmar.example:1119/patch\"";
  for (const char* locale : {"--locale=frFR", "--locale=deDE"}) {
    SCOPED_TRACE(locale);
    run.Start({"--nohttpauth", locale});
    ASSERT_TRUE(run.AwaitOutput("Database Insert: /agent\n")) << run.Printed();
    run.Signal(SIGTERM);
    ASSERT_EQ(run.AwaitExit(), 0) << run.Printed();
    const std::string stored = ReadFile(database);
    EXPECT_NE(stored.find("\t\"/agent\" : {\n\t\t\"resource\" : {\n\t\t\t\"agentroot\" : {\n"),
              std::string::npos)
        << stored;
    EXPECT_NE(stored.find(first), std::string::npos) << stored;
    EXPECT_NE(stored.find("\"active_processes\" : []"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("deDE"), std::string::npos) << stored;
  }
  EXPECT_EQ(run.Log("Logs/ZozuvEzaroz-"), "");
}

}  // namespace
