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
// Clients served at once; a connection past them is closed as soon as it is accepted.
inline constexpr size_t kMaxClients = 32;
// A client that still has more than this many bytes of earlier replies unread when its next
// reply is due has fallen behind and is dropped.
inline constexpr size_t kMaxUnsentReplyBytes = 1024 * 1024;
// A client that takes none of its pending reply bytes for this long is dropped.
inline constexpr uint32_t kReplyStallMilliseconds = 10000;
// A client that sends nothing for this long between its messages is dropped, and so is one whose
// message has not come whole this long after its first byte: a table full of silent or
// half-sent clients would lock every other client out.
inline constexpr uint32_t kIdleClientMilliseconds = 30000;
inline constexpr uint32_t kMessageMilliseconds = 10000;

// The server's bounds on its clients (tests shorten them).
struct ClientLimits {
  uint32_t idleMilliseconds = kIdleClientMilliseconds;
  uint32_t messageMilliseconds = kMessageMilliseconds;
};

// The process on the other end of a connection as the kernel recorded it when that process
// connected: its id and its effective user. A pid of -1 when the kernel gave none.
struct PeerCredentials {
  int32_t pid = -1;
  uint32_t uid = 0;
};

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
  // Server only: called before the first piece of each request with the credentials of the
  // client that sent it, so that the dispatcher need not trust what the request says of its
  // sender.
  virtual void OnSender(const PeerCredentials& sender) {}
  // The server's reply to the message just completed, or the client's next request.
  virtual void GetMessage(std::string* out) = 0;
  virtual bool KeepRunning() = 0;
  virtual std::string GetPipePath() = 0;
  // Server only: the bounds on the server's clients, asked once as it starts.
  virtual ClientLimits GetClientLimits() { return ClientLimits(); }
  // One report per failure: `format` takes the pipe path and the system error number.
  virtual void LogError(const char* format, const char* path, int error) {}
};

// The server's record of one connected client.
struct ClientRecord {
  int socket = -1;
  PeerCredentials peer;    // read once, when the connection was accepted
  uint32_t remaining = 0;  // bytes of the current message still to come; 0: a prefix is next
  uint8_t prefix[4] = {};  // the length prefix as far as it has arrived
  uint32_t prefixBytes = 0;
  std::string message;        // the message as far as it has arrived (grown as bytes come)
  std::string outgoing;       // framed replies not yet sent whole
  size_t outgoingSent = 0;    // bytes at the front of `outgoing` already sent
  uint64_t lastProgress = 0;  // monotonic nanoseconds of the last send while output waits
  uint64_t lastMessage = 0;   // monotonic nanoseconds of the accept or the last message's end
  uint64_t messageStart = 0;  // of the first byte of the message under way; 0: none
  bool watchingWrites = false;
  char buffer[kReceiveBufferSize];
};
using ClientList = std::vector<std::unique_ptr<ClientRecord>>;

enum class ReadOutcome { kWait, kClosed, kComplete };

// One read step of a client's non-blocking socket: the rest of the length prefix, or the next
// piece of the payload. kComplete when `message` holds a whole message; kClosed when the peer
// has gone (or its socket failed) or announced a message longer than kMaxMessageLength; kWait
// otherwise (a prefix of 0 is skipped). The message's room grows with the bytes that arrived,
// never to the announced length ahead of them.
ReadOutcome ReadStep(ClientRecord* client);

// Runs the server until the dispatcher's KeepRunning answers false (it is asked at least every
// 100 ms). Answers 0 after an orderly end (the socket file is removed), -1 after a failure that
// was reported through LogError.
//
// Replies never block the server: what a client's socket does not take at once waits in that
// client's queue and goes out as the socket has room, while other clients are served. A client
// that falls behind (kMaxUnsentReplyBytes, kReplyStallMilliseconds) or whose socket fails is
// reported ("Error writing to pipe (%s). Errno: %d\n", with ENOBUFS, ETIMEDOUT or the system's
// number) and dropped, so no client ever sees a reply cut short. A client silent between its
// messages for the idle limit is dropped without a word; one whose message does not come whole
// within the message limit is reported ("Error reading from pipe (%s). Errno: %d\n", ETIMEDOUT)
// and dropped. With kMaxClients connected, a new connection is closed at once: the clients being
// served keep their places.
int Server(Dispatcher* dispatcher);
// Connects to the dispatcher's pipe and exchanges requests and replies while KeepRunning
// answers true. 0 after an orderly end, -1 after a reported failure; a reply whose length
// cannot be read ends the connection ("Pipe (%s) disconnected. Errno: %d\n").
int Client(Dispatcher* dispatcher);

// Starts Server(dispatcher) on the thread "NamedPipe Server Thread" (the thread layer's
// StartNamedPipeServer). The dispatcher outlives the thread; end it through KeepRunning, then
// join. Answers 1 with the record in `out` (the caller owns one reference), or 0.
int StartServerThread(Dispatcher* dispatcher, Quillmar::Thread::Record** out);
// The thread body of StartServerThread: the argument is the dispatcher; answers Server's result.
uint32_t ServerThreadBody(void* dispatcher);

// Accepts a waiting client of the same user (or the superuser) and appends its record; null
// when the accept fails, the list already holds kMaxClients or the peer is another user (the
// connection is then closed at once).
ClientRecord* AcceptClient(int listening, ClientList* clients);
// Stops watching the client, takes it out of the list, closes its socket and frees it.
void RemoveClient(Quillmar::Platform::EventQueue* queue, ClientList* clients, ClientRecord* client);

}  // namespace Quillmar::NamedPipe

namespace Quillmar::Net {

// A socket's address holds about a hundred bytes, which a folder deep enough exceeds. So the
// folder that holds the path is opened and the socket bound and reached through the folder's
// descriptor ("/proc/self/fd/<n>/<name>"): any path the file system takes works, as long as the
// last component itself fits (ENAMETOOLONG otherwise).

// A listening Unix-domain stream socket at `path` (backlog 5), or -1 with errno set. Refused
// (EACCES) unless the folder that holds the path is a folder (not a link) owned by the calling
// user or the superuser that nobody else may write. Any file at the path is removed first; the
// socket file has mode 0600 from the moment it appears.
int UnixSocketListen(const char* path);
// A Unix-domain stream socket connected to the listening socket at `path`, or -1 with errno set.
int UnixSocketConnect(const char* path);

}  // namespace Quillmar::Net
