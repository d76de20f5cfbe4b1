// The other Launcher process of a two-process test (tests/launcher_peer.cc), read line by line.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <string>

#include <unistd.h>

namespace Corvane::Testing {

class PeerProcess {
 public:
  explicit PeerProcess(const QStringList& arguments) {
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(LAUNCHER_PEER_PATH), arguments);
    EXPECT_TRUE(m_process.waitForStarted(5000));
  }
  ~PeerProcess() {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.kill();
      m_process.waitForFinished(5000);
    }
  }

  // The next line the peer prints, "" when none comes within the time.
  std::string NextLine(int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!m_process.canReadLine()) {
      const int left = timeoutMs - static_cast<int>(timer.elapsed());
      if (left <= 0 || !m_process.waitForReadyRead(left)) {
        if (!m_process.canReadLine()) return std::string();
      }
    }
    return m_process.readLine().trimmed().toStdString();
  }
  // The peer's exit status, -1 when it does not end within the time, -2 when it crashed.
  int Finish(int timeoutMs = 5000) {
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs)) {
      return -1;
    }
    if (m_process.exitStatus() == QProcess::CrashExit) return -2;
    return m_process.exitCode();
  }

 private:
  QProcess m_process;
};

// An id no other test shares, so that tests running side by side use locks of their own.
inline QString UniqueId(const char* name) {
  return QStringLiteral("com.quillmar.Test%1%2").arg(QString::fromLatin1(name)).arg(getpid());
}

}  // namespace Corvane::Testing
