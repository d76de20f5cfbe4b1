// Waiting on the Qt event loop in tests.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace Corvane::Testing {

// Runs the event loop until `done` answers true or the time is up; answers `done`. The time is
// generous: it only matters when the test fails, and sanitized builds under load are slow.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

}  // namespace Corvane::Testing
