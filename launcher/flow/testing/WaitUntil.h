// Waiting on the Qt event loop in tests: the tests' one wait-until (core/Testing/WaitUntil.h)
// with the event loop run between two questions, so that queued signals and timers fire while
// the test waits.
//
// Library `quillmar_testing_event_wait`, for the Launcher's tests of launcher/flow and the
// floors above it.
#pragma once

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <functional>

#include "core/Testing/WaitUntil.h"

namespace Corvane::Testing {

// Runs the event loop until `done` answers true or the time is up; answers `done`. The time is
// generous: it only matters when the test fails, and sanitized builds under load are slow.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
  return Quillmar::Testing::WaitUntil(done, std::chrono::milliseconds(timeoutMs), [] {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  });
}

}  // namespace Corvane::Testing
