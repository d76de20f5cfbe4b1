// The framing of the Launcher's local single-instance messages: a 32-bit big-endian byte count,
// then the bytes. Shared by the single-application layer and the per-installation link.
#pragma once

#include <QByteArray>
#include <QLocalSocket>
#include <QString>

#include <cstdint>

namespace Corvane::Frames {

enum class DecodeResult {
  kNeedMore,  // the count, or part of the bytes, has not arrived yet
  kDone,      // `bytes` holds the frame; `consumed` bytes of the input belong to it
  kTooLong,   // the count is above the limit
};

// Decodes one frame from the start of `input`.
DecodeResult Decode(const QByteArray& input, uint32_t maxBytes, QByteArray* bytes,
                    int* consumed);

// Writes the count and the bytes; true when all of it was handed to the socket.
bool Write(QLocalSocket& socket, const QByteArray& bytes);

// Reads one frame: waits at most `firstWaitMs` for each try to get the count, then at most
// `partWaitMs` for each further part of the bytes. False, with the reason in `error`, when the
// connection ends or a wait runs out first, or the count is above `maxBytes`.
bool Read(QLocalSocket& socket, uint32_t maxBytes, int firstWaitMs, int partWaitMs,
          QByteArray* bytes, QString* error);

// The path of a local server name in the user's temporary folder.
QString ServerPath(const QString& name);

}  // namespace Corvane::Frames
