// Feeds arbitrary bytes through a socket pair to the pipe server's frame reader and checks each
// message it completes against a plain walk over the same bytes.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/System/Net/NamedPipe.h"

using namespace Quillmar::NamedPipe;

namespace {

// The messages the bytes hold, in order, as the framing defines them.
std::string Expected(const uint8_t* data, size_t size, size_t* index, bool* more) {
  while (*index + 4 <= size) {
    uint32_t length = 0;
    std::memcpy(&length, data + *index, 4);
    *index += 4;
    if (length == 0) continue;
    if (length > kMaxMessageLength || size - *index < length) break;
    *more = true;
    std::string message(reinterpret_cast<const char*>(data + *index), length);
    *index += length;
    return message;
  }
  *more = false;
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;  // stays within one socket buffer
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) std::abort();
  const int sndbuf = 1 << 20;
  setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
  if (size > 0 && write(pair[1], data, size) != static_cast<ssize_t>(size)) std::abort();
  close(pair[1]);
  fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);

  auto client = std::make_unique<ClientRecord>();
  client->socket = pair[0];
  size_t index = 0;
  for (size_t steps = 0; steps < 4 * size + 8; ++steps) {
    const ReadOutcome outcome = ReadStep(client.get());
    if (outcome == ReadOutcome::kWait) continue;
    bool more = false;
    const std::string expected = Expected(data, size, &index, &more);
    if (outcome == ReadOutcome::kClosed) {
      if (more) std::abort();  // a whole message was still there
      close(pair[0]);
      return 0;
    }
    if (!more || client->message != expected) std::abort();
  }
  std::abort();  // the reader never saw the end of the bytes
}
