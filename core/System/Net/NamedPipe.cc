#include "core/System/Net/NamedPipe.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/System/Net/PipeInternal.h"
#include "core/System/Net/Socket.h"
#include "core/System/Thread/Thread.h"
#include "platform/EventQueue.h"

namespace Quillmar::NamedPipe {
namespace {

// Another user's process must not talk to our pipe; the superuser may. `credentials` (may be
// null) receives the peer's.
bool PeerIsTrusted(int socket, PeerCredentials* credentials = nullptr) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
  if (credentials != nullptr) {
    credentials->pid = peer.pid > 0 ? static_cast<int32_t>(peer.pid) : -1;
    credentials->uid = static_cast<uint32_t>(peer.uid);
  }
  return peer.uid == geteuid() || peer.uid == 0;
}

// The folder of a socket's path, held open, and the socket's address through the folder's
// descriptor, which is short whatever the depth of the folder.
class SocketPlace {
 public:
  SocketPlace() = default;
  ~SocketPlace() {
    if (m_folder >= 0) close(m_folder);
  }
  SocketPlace(const SocketPlace&) = delete;
  SocketPlace& operator=(const SocketPlace&) = delete;

  // False (errno set) when the folder cannot be opened (with `folderItself`, also when it is a
  // link) or the name does not fit an address.
  bool Open(const char* path, bool folderItself) {
    if (path == nullptr || *path == '\0') {
      errno = ENOENT;
      return false;
    }
    const std::string text(path);
    const size_t slash = text.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : text.substr(0, slash));
    m_name = slash == std::string::npos ? text : text.substr(slash + 1);
    if (m_name.empty()) {
      errno = EISDIR;
      return false;
    }
    const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC | (folderItself ? O_NOFOLLOW : 0);
    m_folder = open(folder.c_str(), flags);
    if (m_folder < 0) return false;
    memset(&m_address, 0, sizeof m_address);
    m_address.sun_family = AF_UNIX;
    const int length = snprintf(m_address.sun_path, sizeof m_address.sun_path,
                                "/proc/self/fd/%d/%s", m_folder, m_name.c_str());
    if (length < 0 || static_cast<size_t>(length) >= sizeof m_address.sun_path) {
      errno = ENAMETOOLONG;
      return false;
    }
    return true;
  }

  int Folder() const { return m_folder; }
  const char* Name() const { return m_name.c_str(); }
  const sockaddr* Address() const { return reinterpret_cast<const sockaddr*>(&m_address); }
  socklen_t AddressLength() const { return sizeof m_address; }

 private:
  int m_folder = -1;
  std::string m_name;
  sockaddr_un m_address{};
};

// The prefix and the payload in one write.
bool SendMessage(int socket, const std::string& message) {
  std::string frame;
  Internal::AppendFrame(&frame, message);
  return Quillmar::Net::Write(socket, frame.data(), static_cast<uint32_t>(frame.size()), nullptr);
}

// A read that failed for another reason than "nothing yet": the socket is of no more use.
bool Failed() {
  return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

}  // namespace

namespace Internal {

void AppendFrame(std::string* out, const std::string& message) {
  const uint32_t length = static_cast<uint32_t>(message.size());
  char prefix[sizeof length];
  memcpy(prefix, &length, sizeof length);
  out->append(prefix, sizeof prefix);
  out->append(message);
}

int Report(Dispatcher* dispatcher, const std::string& path, const char* format) {
  dispatcher->LogError(format, path.c_str(), errno);
  return -1;
}

}  // namespace Internal

using Internal::Report;

ReadOutcome ReadStep(ClientRecord* client) {
  if (client->remaining == 0) {
    const ssize_t count = recv(client->socket, client->prefix + client->prefixBytes,
                               sizeof client->prefix - client->prefixBytes, 0);
    if (count == 0) return ReadOutcome::kClosed;
    if (count < 0) return Failed() ? ReadOutcome::kClosed : ReadOutcome::kWait;
    client->prefixBytes += static_cast<uint32_t>(count);
    if (client->prefixBytes < sizeof client->prefix) return ReadOutcome::kWait;
    client->prefixBytes = 0;
    uint32_t length = 0;
    memcpy(&length, client->prefix, sizeof length);
    if (length == 0) return ReadOutcome::kWait;
    if (length > kMaxMessageLength) return ReadOutcome::kClosed;
    // Room for what has come, not for what the prefix announces: a prefix costs four bytes.
    client->remaining = length;
    client->message.clear();
  }
  const ssize_t count =
      recv(client->socket, client->buffer, std::min(client->remaining, kReceiveBufferSize), 0);
  if (count == 0) return ReadOutcome::kClosed;
  if (count < 0) return Failed() ? ReadOutcome::kClosed : ReadOutcome::kWait;
  client->message.append(client->buffer, static_cast<size_t>(count));
  client->remaining -= static_cast<uint32_t>(count);
  return client->remaining == 0 ? ReadOutcome::kComplete : ReadOutcome::kWait;
}

ClientRecord* AcceptClient(int listening, ClientList* clients) {
  int socket = -1;
  if (!Quillmar::Net::Accept(listening, &socket, nullptr)) return nullptr;
  PeerCredentials peer;
  if (clients->size() >= kMaxClients || !PeerIsTrusted(socket, &peer) ||
      !Quillmar::Net::Socket::SetNonBlocking(socket)) {
    close(socket);
    return nullptr;
  }
  auto client = std::make_unique<ClientRecord>();
  client->socket = socket;
  client->peer = peer;
  clients->push_back(std::move(client));
  return clients->back().get();
}

void RemoveClient(Quillmar::Platform::EventQueue* queue, ClientList* clients,
                  ClientRecord* client) {
  queue->RemoveReader(client->socket);
  close(client->socket);
  const auto found =
      std::find_if(clients->begin(), clients->end(),
                   [&](const std::unique_ptr<ClientRecord>& c) { return c.get() == client; });
  if (found != clients->end()) clients->erase(found);
}

uint32_t ServerThreadBody(void* dispatcher) {
  return static_cast<uint32_t>(Server(static_cast<Dispatcher*>(dispatcher)));
}

int StartServerThread(Dispatcher* dispatcher, Quillmar::Thread::Record** out) {
  return Quillmar::Thread::StartNamedPipeServer(&ServerThreadBody, dispatcher, out);
}

int Client(Dispatcher* dispatcher) {
  const std::string path = dispatcher->GetPipePath();
  int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) {
    return Report(dispatcher, path, "Error creating domain socket for pipe (%s). Errno: %d\n");
  }
  SocketPlace place;
  bool connected = place.Open(path.c_str(), false) &&
                   connect(socket, place.Address(), place.AddressLength()) == 0;
  if (connected && !PeerIsTrusted(socket)) {
    errno = EPERM;
    connected = false;
  }
  if (!connected) {
    Report(dispatcher, path, "Error connecting pipe (%s). Errno: %d\n");
    close(socket);
    return -1;
  }

  int answer = 0;
  char buffer[kReceiveBufferSize];
  while (answer == 0 && dispatcher->KeepRunning()) {
    std::string request;
    dispatcher->GetMessage(&request);
    if (!SendMessage(socket, request)) {
      answer = Report(dispatcher, path, "Error writing to pipe (%s). Errno: %d\n");
      break;
    }
    if (request.empty()) continue;  // an empty request gets no reply
    uint32_t length = 0;
    // However the length failed to come, the reply's bytes can no longer be told from the
    // next one's: the connection is of no more use.
    const int prefix = Quillmar::Net::ReadFully(socket, &length, sizeof length, nullptr);
    if (prefix <= 0 || length > kMaxMessageLength) {
      if (prefix > 0) errno = EMSGSIZE;
      answer = Report(dispatcher, path, "Pipe (%s) disconnected. Errno: %d\n");
      break;
    }
    uint32_t left = length;
    while (left > 0) {
      const ssize_t count = recv(socket, buffer, std::min(left, kReceiveBufferSize), 0);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) {
        answer = Report(dispatcher, path, "Pipe (%s) disconnected. Errno: %d\n");
        break;
      }
      left -= static_cast<uint32_t>(count);
      dispatcher->OnMessage(buffer, static_cast<uint32_t>(count), left == 0);
    }
  }
  close(socket);
  return answer;
}

}  // namespace Quillmar::NamedPipe

namespace Quillmar::Net {

int UnixSocketListen(const char* path) {
  Quillmar::NamedPipe::SocketPlace place;
  if (!place.Open(path, true)) {
    // A link in the folder's place is no folder of ours.
    if (errno == ELOOP || errno == ENOTDIR) errno = EACCES;
    return -1;
  }
  // The folder must be ours alone: whoever can write it can put a socket of theirs in our place.
  struct stat info {};
  if (fstat(place.Folder(), &info) != 0) return -1;
  if (!S_ISDIR(info.st_mode) || (info.st_uid != geteuid() && info.st_uid != 0) ||
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    errno = EACCES;
    return -1;
  }

  const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listening < 0) return -1;
  unlinkat(place.Folder(), place.Name(), 0);
  // The file takes the socket's own mode when bind makes it, so it never exists wider than
  // 0600; the chmod after it covers file systems that do not.
  if (fchmod(listening, S_IRUSR | S_IWUSR) != 0 ||
      bind(listening, place.Address(), place.AddressLength()) != 0 ||
      fchmodat(place.Folder(), place.Name(), S_IRUSR | S_IWUSR, 0) != 0 ||
      listen(listening, 5) != 0) {
    const int error = errno;
    close(listening);
    errno = error;
    return -1;
  }
  return listening;
}

int UnixSocketConnect(const char* path) {
  Quillmar::NamedPipe::SocketPlace place;
  if (!place.Open(path, false)) return -1;
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return -1;
  if (connect(socket, place.Address(), place.AddressLength()) != 0) {
    const int error = errno;
    close(socket);
    errno = error;
    return -1;
  }
  return socket;
}

}  // namespace Quillmar::Net
