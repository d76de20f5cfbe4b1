#include "launcher/flow/SingleApplication.h"

#include <QLocalSocket>
#include <QThread>

#include "launcher/flow/LocalFrames.h"
#include "platform/PrivateFolder.h"

namespace Corvane {
namespace {

constexpr int kIdLetters = 6;
// The lock lies in the user's own runtime folder; nobody else has a use for it.
constexpr uint32_t kLockPermissions = 0600;

// "<the user's runtime folder>/<server name>-lockfile"; "" when the user has no such folder.
QString LockPathFor(const QString& serverName) {
  std::string folder;
  if (!Quillmar::Platform::UserRuntimeFolder(&folder)) return QString();
  return QString::fromStdString(folder) + QLatin1Char('/') + serverName +
         QStringLiteral("-lockfile");
}

}  // namespace

QString SingleApplication::ServerNameFor(const QString& id) {
  QString prefix;
  for (QChar c : id) {
    if (prefix.size() == kIdLetters) break;
    if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
        (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))) {
      prefix += c;
    }
  }
  const QByteArray bytes = id.toUtf8();
  const quint16 checksum = qChecksum(bytes.constData(), static_cast<uint>(bytes.size()));
  return QStringLiteral("qtsingleapp-") + prefix + QLatin1Char('-') + QString::number(checksum, 16);
}

SingleApplication::SingleApplication(const QString& id, const QString& identity, QObject* parent)
    : QObject(parent),
      m_id(id),
      m_identity(identity),
      m_serverName(ServerNameFor(id)),
      m_lockPath(LockPathFor(m_serverName)) {}

SingleApplication::~SingleApplication() {
  if (m_server) m_server->close();
}

QString SingleApplication::serverPath() const { return Frames::ServerPath(m_serverName); }

bool SingleApplication::isRunning() {
  if (m_lock.IsLocked()) return false;
  if (m_lockPath.isEmpty()) {
    // Without a folder of its own the user could not be told apart from another: better two
    // Launchers than none.
    qWarning("QtSingleCoreApplication: no private runtime folder, running on its own");
    return false;
  }
  if (!m_lock.Open(m_lockPath.toStdString(), kLockPermissions)) return true;
  if (!m_lock.TryLockWrite()) return true;

  m_server = std::make_unique<QLocalServer>();
  // Only this user may connect, also should the folder ever be less private than it must be.
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  const QString path = serverPath();
  bool listening = m_server->listen(path);
  if (!listening && m_server->serverError() == QAbstractSocket::AddressInUseError) {
    // We hold the lock, so the socket is what a crashed Launcher left behind.
    QLocalServer::removeServer(path);
    listening = m_server->listen(path);
  }
  if (!listening) {
    qWarning("QtSingleCoreApplication: listen on local socket failed, %s",
             qPrintable(m_server->errorString()));
  }
  connect(m_server.get(), &QLocalServer::newConnection, this,
          &SingleApplication::receiveConnection);
  return false;
}

QString SingleApplication::sendMessage(const QString& message, int timeoutMs) {
  if (!isRunning()) return QString();
  QLocalSocket socket;
  bool connected = false;
  for (int attempt = 0; attempt < 2 && !connected; ++attempt) {
    if (attempt > 0) QThread::msleep(kRetryPauseMs);
    socket.connectToServer(serverPath());
    connected = socket.waitForConnected(timeoutMs / 2);
  }
  if (!connected) return QString();
  if (!Frames::Write(socket, message.toUtf8()) || !socket.waitForBytesWritten(timeoutMs) ||
      !socket.waitForReadyRead(timeoutMs)) {
    return QString();
  }
  QByteArray answer = socket.readAll();
  const int nul = answer.indexOf('\0');
  if (nul >= 0) answer.truncate(nul);
  return QString::fromLatin1(answer);
}

void SingleApplication::setActivationCallback(std::function<void()> activate, bool onMessage) {
  m_activate = std::move(activate);
  m_activateOnMessage = onMessage;
}

void SingleApplication::activateWindow() {
  if (m_activate) m_activate();
}

void SingleApplication::receiveConnection() {
  QLocalSocket* socket = m_server->nextPendingConnection();
  if (socket == nullptr) return;
  std::unique_ptr<QLocalSocket> owned(socket);
  QByteArray message;
  QString error;
  if (!Frames::Read(*socket, kMaxMessageBytes, kFirstBytesWaitMs, kPartWaitMs, &message, &error)) {
    qWarning("QtLocalPeer: Message reception failed %s", qPrintable(error));
    return;
  }
  socket->write(m_identity.toLatin1());
  socket->waitForBytesWritten(kAnswerWaitMs);
  socket->disconnectFromServer();
  owned.reset();
  const QString text = QString::fromUtf8(message);
  Q_EMIT messageReceived(text);
  if (m_activateOnMessage) activateWindow();
}

}  // namespace Corvane
