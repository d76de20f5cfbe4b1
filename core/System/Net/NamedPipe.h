// The named pipe: length-prefixed messages between processes of one user over a Unix-domain
// stream socket.
//
// Framing, both directions: a 4-byte length in the machine's byte order (little-endian here),
// then that many payload bytes. A length of 0 carries nothing and gets no reply; a length above
// kMaxMessageLength ends the connection. The server answers each complete request with one
// reply message taken from its dispatcher.
//
// The pipe's socket file lives in a folder that only its user (or the superuser) can write,
// with mode 0600, and the server talks only to peers of its own user or the superuser.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Quillmar::Platform {
class EventQueue;
}
namespace Quillmar::Thread {
struct Record;
}

namespace Quillmar::NamedPipe {

// Receive pieces are at most this long.
inline constexpr uint32_t kReceiveBufferSize = 16384;
// The longest message either side accepts.
inline constexpr uint32_t kMaxMessageLength = 16u * 1024 * 1024;

// Dispatcher gives a pipe server or client its meaning: it receives messages, supplies replies
// (server) or requests (client), says when to stop and names the pipe. Owned by the caller of
// Server / Client and called only from the thread that runs it.
class Dispatcher {
 public:
  virtual ~Dispatcher() = default;

  // A piece of a message; `complete` is set on the piece that brings its last byte. The server
  // hands over a request only once it has arrived whole, in consecutive pieces of at most
  // kReceiveBufferSize bytes, so the pieces of two clients never mix.
  virtual void OnMessage(const char* bytes, uint32_t length, bool complete) = 0;
  // The server's reply to the message just completed, or the client's next request.
  virtual void GetMessage(std::string* out) = 0;
  virtual bool KeepRunning() = 0;
  virtual std::string GetPipePath() = 0;
  // One report per failure: `format` takes the pipe path and the system error number.
  virtual void LogError(const char* format, const char* path, int error) {}
};

// The server's record of one connected client.
struct ClientRecord {
  int socket = -1;
  uint32_t remaining = 0;  // bytes of the current message still to come; 0: a prefix is next
  uint8_t prefix[4] = {};  // the length prefix as far as it has arrived
  uint32_t prefixBytes = 0;
  std::string message;  // the message as far as it has arrived
  char buffer[kReceiveBufferSize];
};
using ClientList = std::vector<std::unique_ptr<ClientRecord>>;

enum class ReadOutcome { kWait, kClosed, kComplete };

// One read step of a client's non-blocking socket: the rest of the length prefix, or the next
// piece of the payload. kComplete when `message` holds a whole message; kClosed when the peer
// has gone or announced a message longer than kMaxMessageLength; kWait otherwise (a prefix of
// 0 is skipped).
ReadOutcome ReadStep(ClientRecord* client);

// Runs the server until the dispatcher's KeepRunning answers false (it is asked at least every
// 100 ms). Answers 0 after an orderly end (the socket file is removed), -1 after a failure that
// was reported through LogError.
int Server(Dispatcher* dispatcher);
// Connects to the dispatcher's pipe and exchanges requests and replies while KeepRunning
// answers true. 0 after an orderly end, -1 after a reported failure.
int Client(Dispatcher* dispatcher);

// Starts Server(dispatcher) on the thread "NamedPipe Server Thread" (the thread layer's
// StartNamedPipeServer). The dispatcher outlives the thread; end it through KeepRunning, then
// join. Answers 1 with the record in `out` (the caller owns one reference), or 0.
int StartServerThread(Dispatcher* dispatcher, Quillmar::Thread::Record** out);
// The thread body of StartServerThread: the argument is the dispatcher; answers Server's result.
uint32_t ServerThreadBody(void* dispatcher);

// Accepts a waiting client of the same user (or the superuser) and appends its record; null
// when the accept fails or the peer is another user (whose connection is closed at once).
ClientRecord* AcceptClient(int listening, ClientList* clients);
// Stops watching the client, takes it out of the list, closes its socket and frees it.
void RemoveClient(Quillmar::Platform::EventQueue* queue, ClientList* clients, ClientRecord* client);

}  // namespace Quillmar::NamedPipe

namespace Quillmar::Net {

// A listening Unix-domain stream socket at `path` (backlog 5), or -1 with errno set. Refused
// (EACCES) unless the folder that holds the path is a folder owned by the calling user or the
// superuser that nobody else may write; ENAMETOOLONG for a path that does not fit a socket
// address. Any file at the path is removed first; the socket file gets mode 0600.
int UnixSocketListen(const char* path);

}  // namespace Quillmar::Net
