// Thin, careful wrappers of TCP sockets: the loopback listener of the local HTTP server,
// outgoing connections, host-name lookup and a wait for several descriptors.
//
// A socket is a descriptor, -1 when closed. A failing step answers false (or 0) and stores its
// code in the socket error word (kErrorCreate ... kErrorConnect); errno keeps the system's
// reason, also across the Close that follows a failure. Writes never raise SIGPIPE.
//
// Threads: every function may be called from any thread. The socket error word is one word for
// the whole process: read it right after the failing call, while no other thread uses sockets.
#pragma once

#include <netinet/in.h>

#include <cstdint>

namespace Quillmar::Net {

// Codes of the socket error word: the step that failed.
enum SocketError : uint32_t {
  kErrorNone = 0,
  kErrorCreate = 8000,
  kErrorSetNonBlocking = 8001,
  kErrorClearNonBlocking = 8002,
  kErrorNoSigPipe = 8003,  // kept for callers; writes here pass MSG_NOSIGNAL instead
  kErrorResolve = 8004,
  kErrorReuseAddress = 8005,
  kErrorAccept = 8006,
  kErrorBind = 8007,
  kErrorListen = 8008,
  kErrorConnect = 8009,
};

// Operation codes of TranslateError, and the codes it translates to.
inline constexpr uint32_t kOperationConnect = 7000;
inline constexpr uint32_t kOperationSend = 7001;
inline constexpr uint32_t kOperationReceive = 7002;
inline constexpr int kErrorInProgress = 9000;
inline constexpr int kErrorWouldBlock = 9001;

// A buffer size of 0 asks for this many bytes; -1 leaves the system's size.
inline constexpr int kDefaultBufferSize = 16384;

// The address record: a 16-byte IPv4 socket address.
using Address = sockaddr_in;

// The code of the last failed socket step, and a way to clear it.
uint32_t GetSocketError();
void SetSocketError(uint32_t code);

namespace Socket {

// A TCP socket over IPv4 with the given buffer sizes (see kDefaultBufferSize). On failure the
// socket is -1 and the code kErrorCreate.
bool CreateTCP(int* out, int receiveSize, int sendSize);
bool SetNonBlocking(int socket);
bool SetBlocking(int socket);
// Closes the socket the word holds (nothing for -1): blocking mode again, close, word -1.
// errno is as it was before the call.
void Close(int* socket);
// Shuts both directions of the socket down and keeps the descriptor open: a thread blocked in
// accept on a listening socket, or in a wait or read on a connection, returns at once. On Linux
// closing alone does not wake a blocked accept, and closing a descriptor another thread still
// uses lets a new one reuse its number; shut down, wake the user, then Close. False when the
// system refuses (errno set).
bool Shutdown(int socket);
// Reads and drops what has already arrived on the socket, at most `limit` bytes, without
// waiting. Closing a socket with unread bytes resets the connection, and a reset can destroy
// an answer the peer has not read yet: discard, then Close.
void Discard(int socket, uint32_t limit);
// Connects: 1 when connected, 0 when the connection is pending (non-blocking socket; the socket
// is kept) or failed (the socket is closed and the code kErrorConnect).
int Connect(int* socket, const Address* address);
// For a pending connection whose wait reported `readyEvents` (bit 0 readable, bit 1
// writable): 0 when neither bit is set; 1 when connected; -1 when the connection failed, with
// errno set to the reason.
int CheckConnected(int socket, uint32_t readyEvents);

}  // namespace Socket

// Closes `socket` unless it is -1.
void CloseIfValid(int socket);

// A heap record whose first word is a descriptor.
struct SocketHolder {
  int socket = -1;
  // Closes the holder's socket and frees the holder (null does nothing).
  static void Delete(SocketHolder* holder);
};

// Listens on `port` (0: any free port): with `reuse` SO_REUSEADDR, with `nonBlocking` the socket
// does not block; bound to 127.0.0.1 when `localOnly`, else to every address. On failure
// nothing stays open, `out` is -1 and the code names the step (kErrorBind for a port in use).
bool Listen(uint16_t port, int* out, bool reuse, int backlog, int receiveSize, int sendSize,
            bool localOnly, bool nonBlocking);
// Accepts a connection; `address` (may be null) receives the peer's. Failure: kErrorAccept.
bool Accept(int listening, int* out, Address* address);
// The address and port this end of a connected or bound socket has; false (errno set) when the
// system cannot tell.
bool LocalAddress(int socket, Address* address);
// Makes a TCP socket (blocking or not as asked) and connects it to `address` (its family is
// set to IPv4). Answers as Socket::Connect; on failure `out` is -1.
int ConnectTo(Address* address, int* out, int receiveSize, int sendSize, bool blocking);
// ConnectTo the first address of `host` at `port` (host order). An unknown host: kErrorResolve.
int ConnectToHost(const char* host, uint16_t port, int* out, int receiveSize, int sendSize,
                  bool blocking);

// The IPv4 addresses of `host` (null: this machine's name), at most *count of them, sorted by
// address and then shuffled; *count becomes the number stored. False when none was found.
bool GetHostAddresses(const char* host, Address* out, uint32_t* count);
// The first of GetHostAddresses (room for 64) in `address`.
bool ResolveHostAddress(const char* host, Address* address);

// Waits at most `timeoutMicroseconds` until a descriptor of `readList` is readable or one of
// `writeList` writable. Each list ends with -1 (null: none) and is rewritten in place to the
// ready descriptors, again ended by -1. True when any is ready. Descriptors of any value work.
bool Select(int* readList, int* writeList, uint64_t timeoutMicroseconds);
bool Select2(int* readList, int* writeList, uint64_t timeoutMicroseconds);

// errno.
int GetLastError();
// errno, but 0 when errno is 0, kErrorWouldBlock for EAGAIN during kOperationSend or
// kOperationReceive, and kErrorInProgress for EINPROGRESS during kOperationConnect.
int TranslateError(uint32_t operation);

// Writes all `length` bytes, waiting while a non-blocking socket's buffer is full (at most
// kWriteStallMilliseconds without progress). `written` (may be null) receives the bytes that
// went out. False when not everything went out (errno set; ETIMEDOUT for a stalled peer).
inline constexpr int kWriteStallMilliseconds = 10000;
bool Write(int socket, const void* bytes, uint32_t length, uint32_t* written);
// Writes all `length` bytes within `timeoutMicroseconds` overall, however slowly the peer takes
// them; blocking and non-blocking sockets alike, never raising SIGPIPE, a signal only resuming
// the wait. False when not everything went out in time (errno ETIMEDOUT) or the send failed.
bool WriteWithin(int socket, const void* bytes, uint32_t length, uint32_t* written,
                 uint64_t timeoutMicroseconds);
// Waits at most `timeoutMicroseconds` for the socket to be readable, then reads once into
// `buffer`: the count read, 0 when the peer closed, -1 on an error (errno set), -2 when the time
// ran out. A signal that interrupts the wait or the read does not end it: the wait goes on for
// the time that is left.
int ReceiveWithin(int socket, void* buffer, uint32_t length, uint64_t timeoutMicroseconds);
// Reads exactly `length` bytes from a blocking socket, however they arrive: 1 when all came,
// 0 when the peer closed first, -1 on a read error (errno set). `got` (may be null) receives
// the bytes read.
int ReadFully(int socket, void* buffer, uint32_t length, uint32_t* got);

}  // namespace Quillmar::Net
