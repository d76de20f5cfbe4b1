// The built Launcher as a player meets it, for the window tests: a fresh home folder, the built
// switcher and Vedev installed as a player's machine has them and configured to a loopback
// maker, the Launcher program in a real window of a private X server, its controls found through
// its widget map (launcher/app/WidgetMap.h) and clicked with the real mouse (xdotool), and
// screenshots of what it shows kept as artefacts.
//
// Threads: the test's main thread; the Launcher and the Vedev are processes of their own.
//
// Part of the window harness's program side (library `quillmar_testing_launcher_window`),
// for the Launcher's program tests (launcher/app) and its benchmarks.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/app/testing/VedevClient.h"
#include "agent/app/testing/VedevRun.h"
#include "launcher/app/testing/LoopbackNetwork.h"
#include "launcher/ui/testing/RealDisplay.h"
#include "tools/maker/testing/MakerFixture.h"

namespace Corvane::Testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Long enough for a sanitized build on a machine loaded with other tests; only a failing test
// waits this long.
inline constexpr auto kWindowPatience = std::chrono::seconds(60);

// One thing of the Launcher's widget map.
struct Control {
  std::string kind;  // "window", "button", "check", "progress", "edit", "label"
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;
  bool enabled = false;
  std::string state;  // "checked", "<value>/<maximum>" or "-"
  std::string text;

  // Where a click takes: the middle, or for a check box its box at the left.
  int CenterX() const { return kind == "check" ? x + height / 2 : x + width / 2; }
  int CenterY() const { return y + height / 2; }
  // The progress bar's value, -1 for anything else.
  int Value() const {
    const size_t slash = state.find('/');
    return kind == "progress" && slash != std::string::npos ? std::stoi(state.substr(0, slash))
                                                            : -1;
  }
  // Its maximum, -1 for anything else.
  int Maximum() const {
    const size_t slash = state.find('/');
    return kind == "progress" && slash != std::string::npos ? std::stoi(state.substr(slash + 1))
                                                            : -1;
  }
};

using ControlTest = std::function<bool(const Control&)>;

inline ControlTest Named(const std::string& name) {
  return [name](const Control& control) { return control.name == name; };
}
inline ControlTest ButtonWithText(const std::string& text) {
  return [text](const Control& control) {
    return (control.kind == "button" || control.kind == "check") &&
           control.text.find(text) != std::string::npos;
  };
}

inline std::vector<Control> ReadWidgetMap(const fs::path& path) {
  std::vector<Control> controls;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream split(line);
    std::string field;
    while (std::getline(split, field, '\t')) fields.push_back(field);
    if (fields.size() < 8) continue;
    Control control;
    control.kind = fields[0];
    control.name = fields[1];
    control.x = std::stoi(fields[2]);
    control.y = std::stoi(fields[3]);
    control.width = std::stoi(fields[4]);
    control.height = std::stoi(fields[5]);
    control.enabled = fields[6] == "enabled";
    control.state = fields[7];
    control.text = fields.size() > 8 ? fields[8] : std::string();
    controls.push_back(control);
  }
  return controls;
}

// Runs xdotool with the arguments on the test's display; true when it succeeded.
inline bool XDoTool(const std::vector<std::string>& arguments) {
  std::string command = "xdotool";
  for (const std::string& argument : arguments) command += " '" + argument + "'";
  return std::system(command.c_str()) == 0;
}

// The Launcher program started as a player starts it, and what it shows.
class LauncherProcess {
 public:
  // `folder` is the Launcher's own folder (made when missing, the program linked in); its logs
  // go beside it, as the Launcher puts them.
  LauncherProcess(fs::path folder, std::vector<std::string> environment)
      : m_folder(std::move(folder)), m_environment(std::move(environment)) {
    fs::create_directories(m_folder);
    m_program = m_folder / "Launcher";
    if (!fs::exists(m_program)) {
      std::error_code linked;
      fs::create_hard_link(QM_LAUNCHER_EXECUTABLE, m_program, linked);
      if (linked) fs::copy_file(QM_LAUNCHER_EXECUTABLE, m_program);
    }
    m_map = m_folder / "widgets.txt";
  }
  ~LauncherProcess() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  LauncherProcess(const LauncherProcess&) = delete;
  LauncherProcess& operator=(const LauncherProcess&) = delete;

  // The web server ("127.0.0.1:<port>") every start points the Launcher's web links at (its
  // news page, the manual, the video list), as the demo does; none: the built-in hosts.
  void SetWebHost(std::string host) { m_webHost = std::move(host); }

  // Starts the program with the arguments; `user` other than -1 runs it as that user; `map`
  // false leaves its widget map off.
  void Start(const std::vector<std::string>& arguments, int user = -1, bool map = true) {
    fs::remove(m_map);
    std::vector<std::string> texts{m_program.string()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    if (!m_webHost.empty()) {
      for (const char* option : {"--linkhost=", "--versionhost=", "--websitehost="})
        texts.push_back(option + m_webHost);
    }
    std::vector<std::string> environment = m_environment;
    if (map) environment.push_back("QUILLMAR_LAUNCHER_WIDGET_MAP=" + m_map.string());
    const std::string output = (m_folder / "output.txt").string();
    m_started = Clock::now();
    m_pid = fork();
    ASSERT_GE(m_pid, 0);
    if (m_pid == 0) {
      const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
      for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
      if (user >= 0 && (setgid(user) != 0 || setuid(user) != 0)) _exit(125);
      std::vector<char*> argv;
      for (std::string& text : texts) argv.push_back(text.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }

  // The first control that passes the test, once the map shows it; none after `patience`.
  std::optional<Control> Await(const ControlTest& test,
                               std::chrono::seconds patience = kWindowPatience) {
    const auto deadline = Clock::now() + patience;
    for (;;) {
      for (const Control& control : ReadWidgetMap(m_map)) {
        if (test(control)) return control;
      }
      if (Clock::now() >= deadline || !Running()) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  std::optional<Control> Find(const ControlTest& test) {
    for (const Control& control : ReadWidgetMap(m_map)) {
      if (test(control)) return control;
    }
    return std::nullopt;
  }
  std::vector<Control> Map() const { return ReadWidgetMap(m_map); }
  // The map as text, for a failure's message.
  std::string Shown() const { return Maker::Testing::FileBytes(m_map.string()); }

  // Clicks the control with the real mouse, once it is shown and enabled.
  bool Click(const ControlTest& test) {
    const std::optional<Control> control =
        Await([&](const Control& c) { return test(c) && c.enabled && c.width > 0; });
    if (!control) return false;
    return XDoTool({"mousemove", std::to_string(control->CenterX()),
                    std::to_string(control->CenterY()), "sleep", "0.1", "click", "1"});
  }

  // Clicks the control until `done` holds (a popup the click only closed takes a second one);
  // false when it does not within a few clicks.
  bool ClickUntil(const ControlTest& test, const std::function<bool()>& done) {
    // A loaded machine (the whole suite beside) can keep a click waiting for seconds.
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (!Click(test)) return false;
      const auto deadline = Clock::now() + std::chrono::seconds(10);
      while (Clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    return done();
  }

  // A screenshot of the Launcher's main window (the whole screen when none shows) kept as
  // <screenshot folder>/<name>.png.
  void Screenshot(const std::string& name) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    QRect area;
    for (const Control& control : Map()) {
      if (control.kind == "window" && control.width > area.width()) {
        area = QRect(control.x, control.y, control.width, control.height);
      }
    }
    const QPixmap shot =
        area.isEmpty() ? screen->grabWindow(0)
                       : screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    shot.save(ScreenshotFolder() + QLatin1Char('/') + QString::fromStdString(name) +
              QStringLiteral(".png"));
  }

  // The share of the main window's area that shows this colour now (what lies on top there).
  double ShareShowing(QRgb colour) {
    QScreen* screen = QGuiApplication::primaryScreen();
    std::optional<Control> frame = Find([](const Control& c) { return c.kind == "window"; });
    if (screen == nullptr || !frame || frame->width <= 0 || frame->height <= 0) return 0;
    const QImage shot =
        screen->grabWindow(0, frame->x, frame->y, frame->width, frame->height).toImage();
    long long same = 0;
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = 0; x < shot.width(); ++x) same += (shot.pixel(x, y) & 0xffffff) == colour;
    }
    return shot.isNull() ? 0 : static_cast<double>(same) / (shot.width() * shot.height());
  }

  bool Running() {
    if (m_pid <= 0) return false;
    int status = 0;
    const pid_t ended = waitpid(m_pid, &status, WNOHANG);
    if (ended == m_pid) {
      m_status = status;
      m_pid = -1;
      return false;
    }
    return true;
  }
  // The exit status (-1 when it did not end within the patience, -2 when a signal ended it).
  int AwaitExit(std::chrono::seconds patience = kWindowPatience) {
    const auto deadline = Clock::now() + patience;
    while (Running()) {
      if (Clock::now() >= deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -2;
  }
  pid_t Pid() const { return m_pid; }
  std::chrono::milliseconds SinceStart() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_started);
  }
  const fs::path& Folder() const { return m_folder; }
  // The Launcher's own log and what it printed.
  std::string Log() const {
    return Maker::Testing::FileBytes((LogFolder() / "Launcher.log").string());
  }
  // Its exchanges with the Vedev ("Logs/agentclient-<stamp>.log").
  std::string ClientLog() const {
    std::string text;
    if (!fs::exists(LogFolder())) return text;
    for (const auto& entry : fs::directory_iterator(LogFolder())) {
      if (entry.path().filename().string().rfind("agentclient", 0) == 0) {
        text += Maker::Testing::FileBytes(entry.path().string());
      }
    }
    return text;
  }
  std::string Printed() const {
    return Maker::Testing::FileBytes((m_folder / "output.txt").string());
  }
  // Its logs lie beside its folder: its working folder is the folder that holds its "bundle".
  fs::path LogFolder() const { return m_folder.parent_path() / "Logs"; }

 private:
  fs::path m_folder;
  fs::path m_program;
  fs::path m_map;
  std::vector<std::string> m_environment;
  std::string m_webHost;
  pid_t m_pid = -1;
  int m_status = 0;
  Clock::time_point m_started;
};

// The processes this test started whose command is `name` (direct children), with their own
// children: the maker's nginx and its workers.
inline std::vector<pid_t> StartedProcesses(const std::string& name) {
  const auto facts = [](pid_t pid, std::string* command, pid_t* parent) {
    // A process may end between the listing and the read, which then fails with ESRCH: the
    // stream's own copy into a string buffer ends quietly there, where an iterator would throw.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::ostringstream read;
    if (in) read << in.rdbuf();
    const std::string text = read.str();
    const size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return false;
    *command = text.substr(open + 1, close - open - 1);
    std::stringstream rest(text.substr(close + 2));
    std::string state;
    rest >> state >> *parent;
    return true;
  };
  std::vector<pid_t> found;
  for (int round = 0; round < 2; ++round) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string text = entry.path().filename().string();
      if (text.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = static_cast<pid_t>(std::stol(text));
      std::string command;
      pid_t parent = 0;
      if (!facts(pid, &command, &parent) || command != name) continue;
      const bool mine = round == 0 ? parent == getpid()
                                   : std::find(found.begin(), found.end(), parent) != found.end();
      if (mine && std::find(found.begin(), found.end(), pid) == found.end()) found.push_back(pid);
    }
  }
  return found;
}

// The last part of a long log, for a failure's message.
inline std::string Tail(const std::string& text, size_t most = 6000) {
  return text.size() <= most ? text : text.substr(text.size() - most);
}

// A Launcher's own folder "<game>/bin" whose override file names the installed Vedev's base.
inline fs::path LauncherFolderFor(const std::string& game, const fs::path& vedevBase) {
  const fs::path path = fs::path(game) / "bin";
  fs::create_directories(path);
  std::ofstream(path / "Launcher.DEBUG") << "agentdir=" << vedevBase.string() << "\n";
  return path;
}

// The environment of a fresh player's Launcher: its home and the desktop's folders in it, the
// system language `lang`.
inline std::vector<std::string> PlayerEnvironment(const std::string& home,
                                                  const std::string& lang) {
  const fs::path runtime = fs::path(home) / "run";
  fs::create_directories(runtime);
  chmod(runtime.c_str(), 0700);
  return {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config", "XDG_DATA_HOME=" + home + "/data",
          "XDG_CACHE_HOME=" + home + "/cache", "XDG_RUNTIME_DIR=" + runtime.string(),
          "LANG=" + lang,
          // The leaks of the display's libraries are told apart by frames that only the slow
          // unwinder finds.
          "ASAN_OPTIONS=fast_unwind_on_malloc=0"};
}

// Set up once, before anything starts a thread: the private network, then the X server and the
// test's own application (for the screenshots) on it. A test program adds it as its global
// environment.
class WindowEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    s_isolated = EnterLoopbackOnlyNetwork();
    if (!s_isolated) return;
    // The Vedev the Launcher starts is the switcher's child; once the switcher ends, it is ours.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    s_display = new RealDisplay();
    static int argc = 1;
    static char name[] = "launcher_window_tests";
    static char* argv[] = {name, nullptr};
    s_application = new QApplication(argc, argv);
  }
  static inline bool s_isolated = false;
  static inline RealDisplay* s_display = nullptr;
  static inline QApplication* s_application = nullptr;
};

// A player's machine: the switcher and a retail Vedev installed in a base folder, configured to
// the maker once (as an installed Vedev that has run keeps its settings), not running.
class InstalledVedev {
 public:
  explicit InstalledVedev(Maker::LoopbackMaker& maker) : m_run({}, "Vedev.1") {
    // The Vedev's own version service answers that it is current.
    maker.SetVersionAnswer("Daza", "Mac", ";;100;0;0");
    m_run.SetBundleVersion("13.0.0.100");
    m_run.SetConfig(
        Vedev::Testing::VedevRun::LoopbackHosts(maker.VersionUrl(), maker.AnswerPort()));
    const fs::path switcher = m_run.Base() / "Vedev.app" / "Contents" / "MacOS";
    fs::create_directories(switcher);
    fs::copy_file(QM_SWITCHER_EXECUTABLE, switcher / "Vedev", fs::copy_options::overwrite_existing);
    // Its first run keeps the configuration and the port it was given; then it is stopped.
    m_port = Vedev::Testing::FreeLoopbackPort();
    m_run.Start({"--port=" + std::to_string(m_port)});
    m_configured = m_run.AwaitPort() == m_port;
    m_run.Signal(SIGTERM);
    m_configured = m_run.AwaitExit() == 0 && m_configured;
  }
  ~InstalledVedev() { Stop(); }

  bool Configured() const { return m_configured; }
  const fs::path& Base() const { return m_run.Base(); }
  int32_t Port() const { return m_port; }
  // The pid of the Vedev that serves on the port now, 0 when none answers.
  pid_t ServingPid() const {
    std::string body;
    if (Vedev::Testing::HttpGet(m_port, "/agent", &body) != 200) return 0;
    const size_t at = body.find("\"pid\" : ");
    return at == std::string::npos ? 0 : static_cast<pid_t>(std::atol(body.c_str() + at + 8));
  }
  // Ends the Vedev the Launcher started (this process adopted it when the switcher ended).
  void Stop() {
    if (const pid_t pid = ServingPid(); pid > 0 && kill(pid, SIGTERM) == 0) {
      waitpid(pid, nullptr, 0);
    }
  }
  std::string Log(const char* name) { return m_run.Log(name); }

 private:
  Vedev::Testing::VedevRun m_run;
  int32_t m_port = 0;
  bool m_configured = false;
};

}  // namespace Corvane::Testing
