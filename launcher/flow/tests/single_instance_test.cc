// The single-application layer and the per-installation link between two processes: the lock in
// the user's runtime folder, the message and the identity answer, malformed messages, stale sockets, and the wake-up.
#include "launcher/flow/SingleApplication.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "launcher/flow/LocalFrames.h"
#include "launcher/flow/SingleInstance.h"
#include "launcher/flow/tests/PeerProcess.h"
#include "platform/PrivateFolder.h"

namespace Corvane {
namespace {

using Testing::PeerProcess;
using Testing::UniqueId;

// QCoreApplication keeps a reference to argc and uses argv for its whole life, so both are members
// declared before it. The tests need the application for its event handling, which the local
// sockets depend on.
class SingleApplicationTest : public ::testing::Test {
 protected:
  int argc = 1;
  char program[16] = "launcher";
  char* argv[2] = {program, nullptr};
  QCoreApplication application{argc, argv};
};

// A Qt message handler is a plain function without captures, so the texts are gathered in a
// global. A test has to clear it before installing the handler.
QStringList g_warnings;
// While this handler is installed, messages of other types are dropped and not printed.
void CatchWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtWarningMsg) g_warnings << text;
}

// The name holds up to six letters of the id, with digits and dots left out, then a checksum of
// the whole id in hex: "a1b2c3d4e5f6g7" gives "abcdef". Ids that begin with the same letters are
// told apart by the checksum, and an empty id still yields a valid name.
TEST(SingleApplicationNames, ServerAndLockFileNames) {
  const struct {
    const char* id;
    const char* prefix;
  } cases[] = {
      {"com.quillmar.Client", "qtsingleapp-comqui-"},
      {"a1b2c3d4e5f6g7", "qtsingleapp-abcdef-"},
      {"x.y", "qtsingleapp-xy-"},
      {"", "qtsingleapp--"},
  };
  for (const auto& c : cases) {
    const QString name = SingleApplication::ServerNameFor(QString::fromUtf8(c.id));
    EXPECT_TRUE(name.startsWith(QString::fromLatin1(c.prefix))) << name.toStdString();
    // What follows the prefix is the number alone, without padding being asked for; comparing it
    // as a value leaves its width open.
    const QString hex = name.mid(static_cast<int>(strlen(c.prefix)));
    bool number = false;
    const QByteArray bytes = QByteArray(c.id);
    EXPECT_EQ(hex.toUInt(&number, 16), qChecksum(bytes.constData(), bytes.size())) << c.id;
    EXPECT_EQ(hex, hex.toLower());
  }
  // Both in the user's own runtime folder.
  std::string folder;
  ASSERT_TRUE(Quillmar::Platform::UserRuntimeFolder(&folder));
  SingleApplication single(QStringLiteral("com.quillmar.Client"), QString());
  const QString runtime = QString::fromStdString(folder) + QLatin1Char('/');
  EXPECT_EQ(single.lockFilePath(), runtime + single.serverName() + QStringLiteral("-lockfile"));
  EXPECT_EQ(single.serverPath(), runtime + single.serverName());
}

TEST(LocalFrames, CountThenBytes) {
  using Frames::DecodeResult;
  // The count is four bytes, highest first. It is judged before the bytes arrive: hex 41 is 65,
  // over the limit of 64, so the answer is kTooLong and not kNeedMore. Three bytes are not yet a
  // count, and a count of zero is a complete, empty frame.
  const struct {
    QByteArray input;
    DecodeResult result;
    QByteArray bytes;
  } cases[] = {
      {QByteArray(), DecodeResult::kNeedMore, QByteArray()},
      {QByteArray::fromHex("000000"), DecodeResult::kNeedMore, QByteArray()},
      {QByteArray::fromHex("00000000"), DecodeResult::kDone, QByteArray()},
      {QByteArray::fromHex("00000002") + "a", DecodeResult::kNeedMore, QByteArray()},
      {QByteArray::fromHex("00000002") + "abc", DecodeResult::kDone, "ab"},
      {QByteArray::fromHex("00000041"), DecodeResult::kTooLong, QByteArray()},
      {QByteArray::fromHex("ffffffff"), DecodeResult::kTooLong, QByteArray()},
  };
  for (const auto& c : cases) {
    QByteArray bytes;
    int consumed = 0;
    EXPECT_EQ(Frames::Decode(c.input, 64, &bytes, &consumed), c.result) << c.input.toHex().data();
    if (c.result == DecodeResult::kDone) {
      EXPECT_EQ(bytes, c.bytes);
      // Bytes after the frame are left to the caller: for a count of 2 followed by "abc", 6 bytes
      // are consumed and "c" stays.
      EXPECT_EQ(consumed, 4 + c.bytes.size());
    }
  }
}

TEST_F(SingleApplicationTest, TheFirstProcessHoldsALockOfItsUserOnly) {
  // With an empty mask the file gets exactly the mode the code asks for; the usual mask could hide
  // a mode that is too wide. The mask belongs to the whole process, so it is put back below.
  const mode_t previous = umask(0);
  SingleApplication single(UniqueId("Lock"), QStringLiteral("--game=qorenus"));
  EXPECT_FALSE(single.isRunning());
  EXPECT_FALSE(single.isRunning());  // this process holds it already
  struct stat facts;
  ASSERT_EQ(stat(single.lockFilePath().toUtf8().constData(), &facts), 0);
  // The mask 07777 cuts off the file type bits that st_mode also carries.
  EXPECT_EQ(facts.st_mode & 07777, 0600u);
  EXPECT_TRUE(QFile::exists(single.serverPath()));
  // The holder has nobody else to send to, so the answer is empty, the same as when no one
  // replies.
  EXPECT_EQ(single.sendMessage(QStringLiteral("activateMainWidget"), 1000), QString());
  umask(previous);
  QFile::remove(single.lockFilePath());
}

TEST_F(SingleApplicationTest, ALinkPlantedAsTheLockFileIsNotFollowed) {
  SingleApplication single(UniqueId("Link"), QString());
  const QString target = QStringLiteral("/tmp/quillmar-link-target-%1").arg(getpid());
  QFile file(target);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // The target starts with the very mode a lock file would have, which is also the mode expected
  // after the attempt.
  ASSERT_EQ(chmod(target.toUtf8().constData(), 0600), 0);
  // QFile::link does not replace an existing file, so the name has to be free first.
  QFile::remove(single.lockFilePath());
  ASSERT_TRUE(QFile::link(target, single.lockFilePath()));
  EXPECT_TRUE(single.isRunning());  // no lock could be had: taken as held
  struct stat facts;
  ASSERT_EQ(stat(target.toUtf8().constData(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 07777, 0600u);
  QFile::remove(single.lockFilePath());
  QFile::remove(target);
}

TEST_F(SingleApplicationTest, AnotherUsersLockStopsNobodyElse) {
  // The peer changes to another uid and gid, which only root may do.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start the other user's process";
  const QString id = UniqueId("Others");
  // The other user holds its lock of the same id, wherever it can put one.
  PeerProcess other({QStringLiteral("--as-nobody"), QStringLiteral("app"), id,
                     QStringLiteral("--game=qorenus")});
  // The peer prints "ready" only after it has found itself the first holder, so from here on its
  // lock is surely taken.
  ASSERT_EQ(other.NextLine(), "ready");
  SingleApplication mine(id, QStringLiteral("--game=qorenus"));
  // The id is the same, but a lock held by another user must neither count as a running Launcher
  // nor receive the message.
  EXPECT_FALSE(mine.isRunning());
  EXPECT_EQ(mine.sendMessage(QStringLiteral("activateMainWidget"), 1000), QString());
  QFile::remove(mine.lockFilePath());
}

TEST_F(SingleApplicationTest, ASecondProcessGetsTheRunningLaunchersIdentity) {
  const QString id = UniqueId("Message");
  PeerProcess first({QStringLiteral("app"), id, QStringLiteral("--game=qorenus")});
  ASSERT_EQ(first.NextLine(), "ready");
  // The two identities differ on purpose, so the answer below can only have come from the first
  // process and not from this object's own text.
  SingleApplication second(id, QStringLiteral("--game=kv2enus"));
  EXPECT_TRUE(second.isRunning());
  EXPECT_EQ(second.sendMessage(QStringLiteral("activateMainWidget"), 10000),
            QStringLiteral("--game=qorenus"));
  // The answer reaches the sender and the text reaches the peer, which prints it and then leaves
  // its event loop with status 0.
  EXPECT_EQ(first.NextLine(), "message activateMainWidget");
  // The lock is free only once the peer has ended, so this wait has to come before the third
  // object asks for it.
  EXPECT_EQ(first.Finish(), 0);
  // Gone: the lock is free again, and nobody answers.
  SingleApplication third(id, QString());
  EXPECT_FALSE(third.isRunning());
  QFile::remove(third.lockFilePath());
}

TEST_F(SingleApplicationTest, AMessageCutShortIsDroppedWithAWarning) {
  SingleApplication single(UniqueId("Cut"), QStringLiteral("--game=qorenus"));
  ASSERT_FALSE(single.isRunning());
  int received = 0;
  QObject::connect(&single, &SingleApplication::messageReceived, [&] { ++received; });
  g_warnings.clear();
  // Installed only after the lock was taken, so warnings from the set-up are not counted.
  QtMessageHandler previous = qInstallMessageHandler(&CatchWarnings);
  // The first case counts hex 64, which is 100 bytes, and sends 5. The second breaks off within
  // the count itself. The third has a count that must be refused without waiting for that many
  // bytes.
  const struct {
    QByteArray bytes;
    const char* why;
  } cases[] = {
      {QByteArray::fromHex("00000064") + "short", "fewer bytes than counted"},
      {QByteArray::fromHex("00"), "no count"},
      {QByteArray::fromHex("7fffffff") + "x", "a count beyond the limit"},
  };
  for (const auto& c : cases) {
    QLocalSocket client;
    client.connectToServer(single.serverPath());
    ASSERT_TRUE(client.waitForConnected(2000)) << c.why;
    client.write(c.bytes);
    client.waitForBytesWritten(2000);
    // Closing the connection tells the server that the rest of the frame will not come; until then
    // it could still be waiting for more.
    client.disconnectFromServer();
    // The server lives in this same thread, so it can take the connection and read only while
    // events are processed here.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
  qInstallMessageHandler(previous);
  EXPECT_EQ(received, 0);
  // One warning for each malformed message, and the server goes on to take the next client after
  // each of them.
  EXPECT_EQ(g_warnings.size(), 3);
  for (const QString& warning : g_warnings) {
    EXPECT_TRUE(warning.startsWith(QStringLiteral("QtLocalPeer: Message reception failed")))
        << warning.toStdString();
  }
  QFile::remove(single.lockFilePath());
}

TEST_F(SingleApplicationTest, TheClaimOfAHeldNameWakesItsHolder) {
  // The process id keeps runs at the same time from claiming each other's name.
  const QByteArray name = "$GAMES$TEST" + QByteArray::number(getpid()) + "$QOR LAUNCHER";
  PeerProcess first({QStringLiteral("instance"), QString::fromLatin1(name)});
  // Waiting for "claim 0" makes sure that the peer is the holder; otherwise this process could win
  // the name.
  ASSERT_EQ(first.NextLine(), "claim 0");
  // The holder listens from its claim on; its event loop takes the connection.
  const int claim = SingleInstance::Claim(name.constData(), "");
  EXPECT_EQ(claim, 1);
  // A claim answered with 1 leaves this process without the name, so it has nothing to release.
  EXPECT_FALSE(SingleInstance::IsHeldForTesting());
  EXPECT_EQ(first.NextLine(), "woken");
  EXPECT_EQ(first.Finish(), 0);
}

TEST_F(SingleApplicationTest, AStaleNameIsTakenOver) {
  const QString name = QStringLiteral("$GAMES$STALE%1$QOR LAUNCHER").arg(getpid());
  // Built with the same functions the program uses, so the leftover socket lies exactly where the
  // claim will want to listen.
  const QByteArray path = Frames::ServerPath(SingleInstance::ServerNameFor(name)).toUtf8();
  // A socket file whose holder is gone: bound, then closed without removing it.
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // Strictly less, so that the zeroed structure keeps a terminating zero after the copied path.
  ASSERT_LT(static_cast<size_t>(path.size()), sizeof address.sun_path);
  memcpy(address.sun_path, path.constData(), path.size());
  // bind fails if the path already exists, so a leftover from an earlier run is removed first.
  unlink(path.constData());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Closing the descriptor does not delete the file that bind made. Connecting to it now finds no
  // listener, which is what marks the name as stale.
  close(fd);
  EXPECT_EQ(SingleInstance::Claim(name.toLatin1().constData()), 0);
  EXPECT_TRUE(SingleInstance::IsHeldForTesting());
  SingleInstance::ResetForTesting();
  // Giving up the name removes the socket file as well, so the test leaves nothing behind.
  EXPECT_FALSE(QFile::exists(QString::fromUtf8(path)));
}

}  // namespace
}  // namespace Corvane
