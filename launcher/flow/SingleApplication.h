// One Launcher per user of the machine, and the message a newer Launcher sends the running one.
//
// Every Launcher shares one id ("com.quillmar.Client"). From the id come a local server name,
// "qtsingleapp-" + the id's first six ASCII letters + "-" + the 16-bit checksum of the id's
// UTF-8 bytes in lower-case hexadecimal, and the lock file "<server name>-lockfile" (mode 0600).
// Both lie in the user's own runtime folder (Quillmar::Platform::UserRuntimeFolder), which no
// other user may enter: each user has one Launcher, and nobody can hold another user's lock
// (in the machine-wide /tmp anyone could, and stop every user's Launcher). The process that holds
// the lock listens under the server name, reachable by this user only; a newer Launcher connects
// there, sends its message and gets the running Launcher's identity argument (its "--game=..."
// argument) back. A user without such a folder gets no single-instance rule.
//
// Wire form: the sender writes a 32-bit big-endian byte count and the message's UTF-8 bytes; the
// receiver answers with the identity's ASCII bytes (no count, no terminator) and closes. The
// sender reads what has arrived by then, up to the first NUL byte. Messages above
// kMaxMessageBytes are refused.
//
// Threads: the object lives on the thread of the Qt event loop that receives (the GUI thread);
// its receiving blocks that thread for up to the stated waits. isRunning and sendMessage block
// their caller.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/SharedFileLock.h"

class QLocalSocket;

namespace Corvane {

class SingleApplication : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kDefaultId = "com.quillmar.Client";
  static constexpr uint32_t kMaxMessageBytes = 64 * 1024;
  // Waits of the receiver: for the first four bytes, for each further part, for the answer.
  static constexpr int kFirstBytesWaitMs = 30000;
  static constexpr int kPartWaitMs = 2000;
  static constexpr int kAnswerWaitMs = 1000;
  // The sender's pause before its second try to connect.
  static constexpr int kRetryPauseMs = 250;

  // `identity` is this process's identity argument, the answer to every message.
  SingleApplication(const QString& id, const QString& identity, QObject* parent = nullptr);
  ~SingleApplication() override;

  // False when this process holds the lock (taking it, and starting to listen, on the first call
  // that can), and when the user has no runtime folder; true when another process holds it, or
  // the lock file cannot be opened.
  bool isRunning();
  // The running Launcher's answer, or an empty text when none runs, it cannot be reached, or
  // nothing came back within the waits (each at most `timeoutMs`; the connection half of it).
  QString sendMessage(const QString& message, int timeoutMs);

  QString id() const { return m_id; }
  QString identity() const { return m_identity; }
  QString serverName() const { return m_serverName; }
  // The full path of the listening socket.
  QString serverPath() const;
  QString lockFilePath() const { return m_lockPath; }

  static QString ServerNameFor(const QString& id);

 Q_SIGNALS:
  void messageReceived(const QString& message);

 public Q_SLOTS:
  // Activates the activation window (the main window), see setActivationCallback.
  void activateWindow();

 public:
  // What activating the main window does (the interface layer un-minimises, raises and
  // activates it). Called for every message after messageReceived when `onMessage` is set.
  void setActivationCallback(std::function<void()> activate, bool onMessage);

 private Q_SLOTS:
  void receiveConnection();

 private:
  bool ReadMessage(QLocalSocket& socket, QByteArray* message);

  QString m_id;
  QString m_identity;
  QString m_serverName;
  QString m_lockPath;
  Quillmar::Platform::SharedFileLock m_lock;
  std::unique_ptr<QLocalServer> m_server;
  std::function<void()> m_activate;
  bool m_activateOnMessage = false;
};

}  // namespace Corvane
