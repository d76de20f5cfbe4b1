#include "core/System/Net/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/System/Time/Time.h"

namespace Quillmar::Net {
namespace {

std::atomic<uint32_t> g_socketError{kErrorNone};

// Keeps errno across the calls of a scope (closing after a failure must not hide its reason).
class ErrnoKeeper {
 public:
  ErrnoKeeper() : m_saved(errno) {}
  ~ErrnoKeeper() { errno = m_saved; }
  ErrnoKeeper(const ErrnoKeeper&) = delete;
  ErrnoKeeper& operator=(const ErrnoKeeper&) = delete;

 private:
  const int m_saved;
};

// Stores `code`, closes the socket and answers false.
bool Fail(int* socket, uint32_t code) {
  ErrnoKeeper keep;
  SetSocketError(code);
  Socket::Close(socket);
  return false;
}

bool SetBufferSize(int socket, int option, int size) {
  if (size == -1) return true;
  if (size == 0) size = kDefaultBufferSize;
  int current = 0;
  socklen_t length = sizeof current;
  if (getsockopt(socket, SOL_SOCKET, option, &current, &length) == 0 && current == size) {
    return true;
  }
  return setsockopt(socket, SOL_SOCKET, option, &size, sizeof size) == 0;
}

// Milliseconds of a poll that waits at least `microseconds`, held to poll's range.
int PollMilliseconds(uint64_t microseconds) {
  const uint64_t milliseconds = (microseconds + 999) / 1000;
  return milliseconds > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(milliseconds);
}

// Microseconds left until `deadline` of the monotonic clock; 0 once it passed.
uint64_t Remaining(uint64_t deadline) {
  const uint64_t now = Time::GetMicroseconds();
  return deadline > now ? deadline - now : 0;
}

// The monotonic time `microseconds` from now, held below the clock's end.
uint64_t DeadlineAfter(uint64_t microseconds) {
  const uint64_t now = Time::GetMicroseconds();
  return microseconds > UINT64_MAX - now ? UINT64_MAX : now + microseconds;
}

// Sends until all bytes went out. Each wait for room lasts at most `stallMilliseconds`, and with
// a `deadline` (monotonic microseconds; null: none) no longer than the time left.
bool SendAll(int socket, const void* bytes, uint32_t length, uint32_t* written, int flags,
             int stallMilliseconds, const uint64_t* deadline) {
  const char* next = static_cast<const char*>(bytes);
  uint32_t done = 0;
  bool ok = true;
  while (done < length) {
    const ssize_t sent = send(socket, next + done, length - done, flags);
    if (sent > 0) {
      done += static_cast<uint32_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int wait = stallMilliseconds;
      if (deadline != nullptr) {
        const uint64_t left = Remaining(*deadline);
        wait = left == 0 ? 0 : std::min(wait, PollMilliseconds(left));
      }
      pollfd entry{socket, POLLOUT, 0};
      const int ready = wait > 0 ? poll(&entry, 1, wait) : 0;
      if (ready > 0 || (ready < 0 && errno == EINTR)) continue;
      if (ready == 0) errno = ETIMEDOUT;
    }
    ok = false;
    break;
  }
  if (written != nullptr) *written = done;
  return ok;
}

bool ChangeFlag(int socket, bool nonBlocking) {
  const int flags = fcntl(socket, F_GETFL);
  if (flags < 0) return false;
  const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return wanted == flags || fcntl(socket, F_SETFL, wanted) == 0;
}

}  // namespace

uint32_t GetSocketError() {
  return g_socketError.load(std::memory_order_relaxed);
}

void SetSocketError(uint32_t code) {
  g_socketError.store(code, std::memory_order_relaxed);
}

namespace Socket {

bool CreateTCP(int* out, int receiveSize, int sendSize) {
  *out = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (*out < 0) {
    *out = -1;
    SetSocketError(kErrorCreate);
    return false;
  }
  // A refused size leaves the system's; the socket is still usable.
  SetBufferSize(*out, SO_RCVBUF, receiveSize);
  SetBufferSize(*out, SO_SNDBUF, sendSize);
  return true;
}

bool SetNonBlocking(int socket) {
  if (ChangeFlag(socket, true)) return true;
  SetSocketError(kErrorSetNonBlocking);
  return false;
}

bool SetBlocking(int socket) {
  if (ChangeFlag(socket, false)) return true;
  SetSocketError(kErrorClearNonBlocking);
  return false;
}

void Close(int* socket) {
  if (*socket == -1) return;
  ErrnoKeeper keep;
  ChangeFlag(*socket, false);
  close(*socket);
  *socket = -1;
}

bool Shutdown(int socket) {
  return shutdown(socket, SHUT_RDWR) == 0;
}

void Discard(int socket, uint32_t limit) {
  char buffer[4096];
  while (limit > 0) {
    const ssize_t got =
        recv(socket, buffer, std::min<uint32_t>(limit, sizeof buffer), MSG_DONTWAIT);
    if (got > 0) {
      limit -= static_cast<uint32_t>(got);
    } else if (got == 0 || errno != EINTR) {
      return;
    }
  }
}

int Connect(int* socket, const Address* address) {
  if (connect(*socket, reinterpret_cast<const sockaddr*>(address), sizeof *address) == 0) {
    return 1;
  }
  // An interrupted connect goes on in the background, like a pending one.
  if (errno == EINPROGRESS || errno == EINTR) return 0;
  Fail(socket, kErrorConnect);
  return 0;
}

int CheckConnected(int socket, uint32_t readyEvents) {
  if ((readyEvents & 3u) == 0) return 0;
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return -1;
  if (error == 0) return 1;
  errno = error;
  return -1;
}

}  // namespace Socket

void CloseIfValid(int socket) {
  if (socket != -1) close(socket);
}

void SocketHolder::Delete(SocketHolder* holder) {
  if (holder == nullptr) return;
  Socket::Close(&holder->socket);
  delete holder;
}

bool Listen(uint16_t port, int* out, bool reuse, int backlog, int receiveSize, int sendSize,
            bool localOnly, bool nonBlocking) {
  if (!Socket::CreateTCP(out, receiveSize, sendSize)) return false;
  const int one = 1;
  if (reuse && setsockopt(*out, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
    return Fail(out, kErrorReuseAddress);
  }
  if (nonBlocking && !Socket::SetNonBlocking(*out)) {
    return Fail(out, kErrorSetNonBlocking);
  }
  Address address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = localOnly ? htonl(INADDR_LOOPBACK) : htonl(INADDR_ANY);
  if (bind(*out, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return Fail(out, kErrorBind);
  }
  if (listen(*out, backlog) != 0) return Fail(out, kErrorListen);
  return true;
}

bool LocalAddress(int socket, Address* address) {
  socklen_t length = sizeof *address;
  return getsockname(socket, reinterpret_cast<sockaddr*>(address), &length) == 0 &&
         address->sin_family == AF_INET;
}

bool Accept(int listening, int* out, Address* address) {
  Address peer{};
  socklen_t length = sizeof peer;
  *out = accept4(listening, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
  if (*out < 0) {
    *out = -1;
    SetSocketError(kErrorAccept);
    return false;
  }
  if (address != nullptr) *address = peer;
  return true;
}

int ConnectTo(Address* address, int* out, int receiveSize, int sendSize, bool blocking) {
  address->sin_family = AF_INET;
  if (!Socket::CreateTCP(out, receiveSize, sendSize)) return 0;
  const bool moded = blocking ? Socket::SetBlocking(*out) : Socket::SetNonBlocking(*out);
  if (!moded) {
    Socket::Close(out);
    return 0;
  }
  return Socket::Connect(out, address);
}

int ConnectToHost(const char* host, uint16_t port, int* out, int receiveSize, int sendSize,
                  bool blocking) {
  Address address{};
  if (host == nullptr || !ResolveHostAddress(host, &address)) {
    *out = -1;
    SetSocketError(kErrorResolve);
    return 0;
  }
  address.sin_port = htons(port);
  return ConnectTo(&address, out, receiveSize, sendSize, blocking);
}

int GetLastError() {
  return errno;
}

int TranslateError(uint32_t operation) {
  const int error = errno;
  if (error == 0) return 0;
  if ((operation == kOperationSend || operation == kOperationReceive) &&
      (error == EAGAIN || error == EWOULDBLOCK)) {
    return kErrorWouldBlock;
  }
  if (operation == kOperationConnect && error == EINPROGRESS) return kErrorInProgress;
  return error;
}

bool Write(int socket, const void* bytes, uint32_t length, uint32_t* written) {
  return SendAll(socket, bytes, length, written, MSG_NOSIGNAL, kWriteStallMilliseconds, nullptr);
}

bool WriteWithin(int socket, const void* bytes, uint32_t length, uint32_t* written,
                 uint64_t timeoutMicroseconds) {
  const uint64_t deadline = DeadlineAfter(timeoutMicroseconds);
  return SendAll(socket, bytes, length, written, MSG_NOSIGNAL | MSG_DONTWAIT, 0x7FFFFFFF,
                 &deadline);
}

int ReceiveWithin(int socket, void* buffer, uint32_t length, uint64_t timeoutMicroseconds) {
  // Bytes that have arrived already are taken without a wait (a request has often come whole
  // by the time its connection is accepted).
  for (;;) {
    const ssize_t got = recv(socket, buffer, length, MSG_DONTWAIT);
    if (got >= 0) return static_cast<int>(got);
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    if (errno != EINTR) return -1;
  }
  const uint64_t deadline = DeadlineAfter(timeoutMicroseconds);
  for (;;) {
    pollfd entry{socket, POLLIN, 0};
    const int ready = poll(&entry, 1, PollMilliseconds(Remaining(deadline)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // poll rounds its wait up to whole milliseconds, so the time is over.
    if (ready == 0) return -2;
    const ssize_t got = recv(socket, buffer, length, 0);
    if (got < 0 && errno == EINTR) continue;
    return static_cast<int>(got);
  }
}

int ReadFully(int socket, void* buffer, uint32_t length, uint32_t* got) {
  char* next = static_cast<char*>(buffer);
  uint32_t done = 0;
  int answer = 1;
  while (done < length) {
    const ssize_t count = recv(socket, next + done, length - done, 0);
    if (count > 0) {
      done += static_cast<uint32_t>(count);
    } else if (count == 0) {
      answer = 0;
      break;
    } else if (errno != EINTR) {
      answer = -1;
      break;
    }
  }
  if (got != nullptr) *got = done;
  return answer;
}

}  // namespace Quillmar::Net
