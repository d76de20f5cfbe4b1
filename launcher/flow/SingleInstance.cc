/*
 * Lets one process hold a name by listening on a local socket derived from it, while later
 * claimants connect and ask the holder to come forward. A claim first tries to connect and only
 * registers when that shows no listener; registration always ends up on the Qt application's
 * thread, where incoming connections are read and the wake-up handler runs. The server and the
 * handler sit in one shared record behind a mutex, since claims may come from other threads.
 */
#include "launcher/flow/SingleInstance.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#include <memory>
#include <mutex>

#include "launcher/flow/LocalFrames.h"

namespace Corvane::SingleInstance {
namespace {

constexpr int kDigestDigits = 16;
constexpr uint32_t kMaxMessageBytes = 64;

struct Link {
  std::mutex mutex;
  std::unique_ptr<QLocalServer> server;  // guarded by mutex; used on the application's thread
  std::function<void()> wakeUp;          // guarded by mutex
  bool cleanupRegistered = false;        // guarded by mutex
};

// Allocated once and never freed, so the mutex stays usable while other static objects are
// destroyed.
Link& TheLink() {
  static Link* link = new Link();
  return *link;
}

// Drains every pending connection, as one signal may stand for several. Each socket is deleted at
// the end of its pass, also on the early continue for an unreadable or different message.
void OnConnection(QLocalServer* server) {
  while (QLocalSocket* socket = server->nextPendingConnection()) {
    std::unique_ptr<QLocalSocket> owned(socket);
    QByteArray message;
    QString error;
    if (!Frames::Read(*socket, kMaxMessageBytes, kLookupTimeoutMs, kLookupTimeoutMs, &message,
                      &error) ||
        message != kWakeUpMessage) {
      continue;
    }
    std::function<void()> handler;
    {
      // The handler is copied under the lock and called after its release: the mutex is not
      // recursive, so a handler that calls SetWakeUpHandler would otherwise deadlock.
      std::lock_guard<std::mutex> lock(TheLink().mutex);
      handler = TheLink().wakeUp;
    }
    if (handler) handler();
  }
}

// On the application's thread.
void Listen(const QString& name) {
  Link& link = TheLink();
  auto server = std::make_unique<QLocalServer>();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  const QString path = Frames::ServerPath(ServerNameFor(name));
  // A socket file left by a dead process makes the first attempt fail, hence the removal and the
  // second attempt.
  if (!server->listen(path)) {
    QLocalServer::removeServer(path);
    server->listen(path);
  }
  QLocalServer* raw = server.get();
  QObject::connect(raw, &QLocalServer::newConnection, raw, [raw] { OnConnection(raw); });
  std::lock_guard<std::mutex> lock(link.mutex);
  // Any earlier server is destroyed here, so a process holds at most one name.
  link.server = std::move(server);
  if (!link.cleanupRegistered && QCoreApplication::instance() != nullptr) {
    qAddPostRoutine(&Cleanup);
    link.cleanupRegistered = true;
  }
}

}  // namespace

QString ServerNameFor(const QString& name) {
  const QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1);
  return QStringLiteral("quillmar-instance-") +
         QString::fromLatin1(digest.toHex().left(kDigestDigits));
}

int Claim(const char* name, const char* unused) {
  const QString text = QString::fromLatin1(name != nullptr ? name : "");
  QLocalSocket socket;
  socket.connectToServer(Frames::ServerPath(ServerNameFor(text)));
  if (socket.waitForConnected(kLookupTimeoutMs)) {
    if (Frames::Write(socket, QByteArray(kWakeUpMessage))) {
      socket.waitForBytesWritten(kLookupTimeoutMs);
    }
    socket.disconnectFromServer();
    return 1;
  }
  // Any other error, such as a timeout, may mean a busy but living holder. It counts as held,
  // because registering could remove that holder's socket.
  const QLocalSocket::LocalSocketError error = socket.error();
  if (error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError) {
    // Nobody holds the name, or the holder died and left its socket behind.
    Register(text);
    return 0;
  }
  return 1;
}

void Register(const QString& name) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr || QThread::currentThread() == application->thread()) {
    Listen(name);
    return;
  }
  // The claim can therefore return 0 before listening has begun. The lambda keeps its own copy of
  // the name.
  QMetaObject::invokeMethod(application, [name] { Listen(name); }, Qt::QueuedConnection);
}

void Unregister() {
  std::unique_ptr<QLocalServer> server;
  {
    std::lock_guard<std::mutex> lock(TheLink().mutex);
    server = std::move(TheLink().server);
  }
  if (server) server->close();
}

void Cleanup() {
  Unregister();
  std::lock_guard<std::mutex> lock(TheLink().mutex);
  // Post routines run once per application object, so a later one must be able to register again.
  TheLink().cleanupRegistered = false;
}

void SetWakeUpHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(TheLink().mutex);
  TheLink().wakeUp = std::move(handler);
}

bool IsHeldForTesting() {
  std::lock_guard<std::mutex> lock(TheLink().mutex);
  return TheLink().server != nullptr && TheLink().server->isListening();
}

void ResetForTesting() {
  Unregister();
  SetWakeUpHandler(nullptr);
}

}  // namespace Corvane::SingleInstance
