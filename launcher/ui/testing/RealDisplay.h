// Test support for the Launcher in a real window: a private X server (Xvfb, display number of
// its own choosing), the real mouse driven by xdotool, and screenshots kept as artefacts.
//
// A RealDisplay starts the server and points DISPLAY and QT_QPA_PLATFORM at it; the server ends
// with the object or its Stop. A test program has one (TestDisplay), made before its application
// and ended after it. Threads: the test's main thread.
//
// Part of the window harness (library `quillmar_testing_window`), for the tests of
// launcher/ui and the floors above it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QString>
#include <QWidget>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "launcher/flow/testing/WaitUntil.h"
#include "shared/Testing/Programs.h"

namespace Corvane::Testing {

class RealDisplay {
 public:
  RealDisplay() {
    // Servers started at the same moment by tests running side by side race for a display
    // number, and the loser ends without one: such a start is tried again.
    for (int attempt = 0; attempt < 5 && m_display.empty(); ++attempt) {
      if (attempt > 0) usleep(200000 * attempt);
      Start();
    }
    if (m_display.empty()) return;
    setenv("DISPLAY", m_display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
  ~RealDisplay() { Stop(); }
  void Stop() {
    if (m_server > 0) {
      kill(m_server, SIGTERM);
      waitpid(m_server, nullptr, 0);
    }
    m_server = -1;
  }
  RealDisplay(const RealDisplay&) = delete;
  RealDisplay& operator=(const RealDisplay&) = delete;

  bool Running() const { return !m_display.empty(); }
  const std::string& Name() const { return m_display; }

 private:
  // Starts one server; m_display stays empty when it ended without naming its display.
  void Start() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                          "-nolisten", "tcp", "-noreset", nullptr};
    m_server = fork();
    if (m_server == 0) {
      // The server ends with the test, also when the test is killed.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(fds[0]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execvp("Xvfb", const_cast<char**>(argv));
      _exit(127);
    }
    close(fds[1]);
    // The server writes its display number once it accepts clients.
    std::string number;
    char c;
    while (m_server > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      Stop();
      return;
    }
    m_display = ":" + number;
  }

  pid_t m_server = -1;
  std::string m_display;
};

// The X server of the test program: started by the first call, which must come before the first
// TestApplication (UiTestSupport.h), and ended after the application once the tests have run.
class TestDisplayHolder : public ::testing::Environment {
 public:
  static const RealDisplay& Use() {
    // gtest owns the holder; environments end in the reverse order of their making, so the
    // application (made later) ends before its server.
    static TestDisplayHolder* const holder = [] {
      auto* made = new TestDisplayHolder();
      ::testing::AddGlobalTestEnvironment(made);
      return made;
    }();
    return holder->m_display;
  }
  void TearDown() override { m_display.Stop(); }

 private:
  RealDisplay m_display;
};

inline const RealDisplay& TestDisplay() { return TestDisplayHolder::Use(); }

// The name of the program a window test needs and the machine lacks (the X server, the mouse),
// or null: such a test skips, naming it.
inline const char* MissingWindowTool() {
  for (const char* tool : {"Xvfb", "xdotool"}) {
    if (!Shared::Testing::OnPath(tool)) return tool;
  }
  return nullptr;
}

// Moves the real pointer to the middle of `area` (widget coordinates) and clicks the left
// button, running the event loop while xdotool works; answers `clicked()` once the click was
// delivered, within the deadline. The mouse is the X server's: nothing is sent to the widget.
inline bool ClickByMouse(QWidget* widget, const QRect& area, const std::function<bool()>& clicked) {
  const QPoint at = widget->mapToGlobal(area.center());
  QProcess xdotool;
  xdotool.start(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(at.x()),
                 QString::number(at.y()), QStringLiteral("sleep"), QStringLiteral("0.05"),
                 QStringLiteral("click"), QStringLiteral("1")});
  const bool done = WaitUntil([&] {
    return xdotool.state() == QProcess::NotRunning && clicked();
  });
  xdotool.waitForFinished(5000);
  if (!done) {
    qWarning("click at %d,%d: xdotool %d %s", at.x(), at.y(), xdotool.exitCode(),
             xdotool.readAllStandardError().constData());
  }
  return done;
}

inline bool ClickByMouse(QWidget* widget, const std::function<bool()>& clicked) {
  return ClickByMouse(widget, widget->rect(), clicked);
}

// The folder where a test run keeps its screenshots: QM_SCREENSHOT_DIR when set, else
// "screenshots" in the working folder (ctest runs tests in the build tree).
inline QString ScreenshotFolder() {
  const QByteArray set = qgetenv("QM_SCREENSHOT_DIR");
  const QString folder = set.isEmpty() ? QDir::current().absoluteFilePath(QStringLiteral("screenshots"))
                                       : QString::fromLocal8Bit(set);
  QDir().mkpath(folder);
  return folder;
}

// Keeps what the X server shows of `window` as <folder>/<name>.png; answers the file's path.
inline QString KeepScreenshot(QWidget* window, const QString& name) {
  QScreen* screen = window->screen();
  const QRect frame = window->frameGeometry();
  const QImage shot =
      screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
  const QString path = ScreenshotFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
  shot.save(path);
  return path;
}

}  // namespace Corvane::Testing
