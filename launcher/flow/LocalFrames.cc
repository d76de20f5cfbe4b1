#include "launcher/flow/LocalFrames.h"

#include <QtEndian>

#include <string>

#include "platform/KnownFolders.h"

namespace Corvane::Frames {

bool Write(QLocalSocket& socket, const QByteArray& bytes) {
  char count[4];
  qToBigEndian<quint32>(static_cast<quint32>(bytes.size()), count);
  return socket.write(count, sizeof count) == sizeof count &&
         socket.write(bytes) == bytes.size();
}

bool Read(QLocalSocket& socket, uint32_t maxBytes, int firstWaitMs, int partWaitMs,
          QByteArray* bytes, QString* error) {
  while (socket.bytesAvailable() < 4) {
    if (!socket.waitForReadyRead(firstWaitMs)) {
      *error = socket.errorString();
      return false;
    }
  }
  char count[4];
  socket.read(count, sizeof count);
  const quint32 size = qFromBigEndian<quint32>(count);
  if (size > maxBytes) {
    *error = QStringLiteral("message of %1 bytes is too long").arg(size);
    return false;
  }
  bytes->clear();
  while (static_cast<quint32>(bytes->size()) < size) {
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(partWaitMs)) {
      *error = socket.errorString();
      return false;
    }
    bytes->append(socket.read(size - bytes->size()));
  }
  return true;
}

QString ServerPath(const QString& name) {
  std::string folder;
  if (!Quillmar::Platform::GetKnownFolder(Quillmar::Platform::KnownFolder::kTemporaryItems,
                                          &folder)) {
    folder = "/tmp";
  }
  return QString::fromStdString(folder) + QLatin1Char('/') + name;
}

}  // namespace Corvane::Frames
