/*
 * Carries messages over a byte stream by putting a count in front of each. Write sends count and
 * body, while Read gathers whatever has arrived and lets Decode judge after each part whether a
 * whole frame is there.
 */
#include "launcher/flow/LocalFrames.h"

#include <QtEndian>

#include <string>

#include "platform/PrivateFolder.h"

namespace Corvane::Frames {

bool Write(QLocalSocket& socket, const QByteArray& bytes) {
  char count[4];
  qToBigEndian<quint32>(static_cast<quint32>(bytes.size()), count);
  return socket.write(count, sizeof count) == sizeof count &&
         socket.write(bytes) == bytes.size();
}

DecodeResult Decode(const QByteArray& input, uint32_t maxBytes, QByteArray* bytes,
                    int* consumed) {
  constexpr int kCountBytes = 4;
  if (input.size() < kCountBytes) return DecodeResult::kNeedMore;
  const quint32 size = qFromBigEndian<quint32>(input.constData());
  // Checked before the body is complete, so an excessive count is refused without waiting for its
  // bytes.
  if (size > maxBytes) return DecodeResult::kTooLong;
  // Summed in 64 bits, since a count near the 32-bit limit would wrap when 4 is added. A 5-byte
  // body gives 9.
  const qint64 total = kCountBytes + static_cast<qint64>(size);
  if (input.size() < total) return DecodeResult::kNeedMore;
  *bytes = input.mid(kCountBytes, static_cast<int>(size));
  *consumed = static_cast<int>(total);
  return DecodeResult::kDone;
}

bool Read(QLocalSocket& socket, uint32_t maxBytes, int firstWaitMs, int partWaitMs,
          QByteArray* bytes, QString* error) {
  QByteArray input;
  for (;;) {
    // Drained and decoded before any wait, because waitForReadyRead waits for new data and would
    // not report bytes that are already buffered.
    input.append(socket.readAll());
    int consumed = 0;
    switch (Decode(input, maxBytes, bytes, &consumed)) {
      case DecodeResult::kDone:
        return true;
      case DecodeResult::kTooLong:
        *error = QStringLiteral("message is longer than %1 bytes").arg(maxBytes);
        return false;
      case DecodeResult::kNeedMore:
        break;
    }
    // The first wait is for the count; every later one for a further part of the bytes.
    if (!socket.waitForReadyRead(input.size() < 4 ? firstWaitMs : partWaitMs)) {
      *error = socket.errorString();
      return false;
    }
  }
}

QString ServerPath(const QString& name) {
  std::string folder;
  // Without a runtime folder the path is empty, which callers must expect.
  if (!Quillmar::Platform::UserRuntimeFolder(&folder)) return QString();
  return QString::fromStdString(folder) + QLatin1Char('/') + name;
}

}  // namespace Corvane::Frames
