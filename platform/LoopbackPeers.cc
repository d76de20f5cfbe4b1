#include "platform/LoopbackPeers.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace Quillmar::Platform {
namespace {

constexpr const char* kTcpTable = "/proc/net/tcp";
constexpr const char* kTcp6Table = "/proc/net/tcp6";
constexpr uint8_t kLoopbackNet = 127;

// A cursor over one line of a socket table.
class Fields {
 public:
  Fields(const char* at, const char* end) : m_at(at), m_end(end) {}

  void SkipBlanks() {
    while (m_at < m_end && *m_at == ' ') ++m_at;
  }
  // Skips the current field and the blanks after it.
  void SkipField() {
    while (m_at < m_end && *m_at != ' ') ++m_at;
    SkipBlanks();
  }
  // `count` hexadecimal digits read as 32-bit words, each as the kernel printed it.
  bool HexWords(uint32_t* words, int count) {
    for (int w = 0; w < count; ++w) {
      uint32_t value = 0;
      for (int i = 0; i < 8; ++i) {
        int digit;
        if (!HexDigit(&digit)) return false;
        value = value << 4 | static_cast<uint32_t>(digit);
      }
      words[w] = value;
    }
    return true;
  }
  bool Hex16(uint16_t* out) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      int digit;
      if (!HexDigit(&digit)) return false;
      value = value << 4 | static_cast<uint32_t>(digit);
    }
    *out = static_cast<uint16_t>(value);
    return true;
  }
  bool Decimal(uint64_t* out) {
    if (m_at >= m_end || *m_at < '0' || *m_at > '9') return false;
    uint64_t value = 0;
    while (m_at < m_end && *m_at >= '0' && *m_at <= '9') {
      const uint64_t digit = static_cast<uint64_t>(*m_at++ - '0');
      if (value > (UINT64_MAX - digit) / 10) return false;
      value = value * 10 + digit;
    }
    *out = value;
    SkipBlanks();
    return true;
  }
  bool Expect(char c) {
    if (m_at >= m_end || *m_at != c) return false;
    ++m_at;
    return true;
  }

 private:
  bool HexDigit(int* out) {
    if (m_at >= m_end) return false;
    const char c = *m_at++;
    if (c >= '0' && c <= '9') {
      *out = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      *out = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      *out = c - 'a' + 10;
    } else {
      return false;
    }
    return true;
  }

  const char* m_at;
  const char* m_end;
};

// One address of a table as its 16 (IPv6) or 4 bytes in network order: the kernel prints each
// 32-bit word of the address as this machine holds it in memory.
bool ReadAddress(Fields& fields, bool ipv6, uint8_t bytes[16], uint16_t* port) {
  uint32_t words[4] = {};
  const int count = ipv6 ? 4 : 1;
  if (!fields.HexWords(words, count) || !fields.Expect(':') || !fields.Hex16(port)) return false;
  memcpy(bytes, words, static_cast<size_t>(count) * 4);
  return true;
}

bool IsLoopback(const uint8_t bytes[16], bool ipv6) {
  if (!ipv6) return bytes[0] == kLoopbackNet;
  static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  static const uint8_t kOne[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (memcmp(bytes, kOne, 16) == 0) return true;
  return memcmp(bytes, kMapped, 12) == 0 && bytes[12] == kLoopbackNet;
}

// Whether the address of a table line is the client's IPv4 address, plain or mapped.
bool IsClientAddress(const uint8_t bytes[16], bool ipv6, const sockaddr_in& client) {
  if (!ipv6) return memcmp(bytes, &client.sin_addr.s_addr, 4) == 0;
  static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return memcmp(bytes, kMapped, 12) == 0 && memcmp(bytes + 12, &client.sin_addr.s_addr, 4) == 0;
}

bool MatchLine(const char* at, const char* end, bool ipv6, const sockaddr_in& client,
               uint16_t clientPort, uint16_t serverPort, LoopbackPeer* out) {
  Fields fields(at, end);
  fields.SkipBlanks();
  fields.SkipField();  // "<n>:"
  uint8_t local[16] = {};
  uint8_t remote[16] = {};
  uint16_t localPort = 0;
  uint16_t remotePort = 0;
  if (!ReadAddress(fields, ipv6, local, &localPort) || localPort != clientPort) return false;
  fields.SkipBlanks();
  if (!ReadAddress(fields, ipv6, remote, &remotePort) || remotePort != serverPort) return false;
  if (!IsClientAddress(local, ipv6, client) || !IsLoopback(remote, ipv6)) return false;
  fields.SkipBlanks();
  for (int skip = 0; skip < 4; ++skip) fields.SkipField();  // state, queues, timer, retransmits
  uint64_t uid = 0;
  uint64_t timeout = 0;
  uint64_t inode = 0;
  if (!fields.Decimal(&uid) || uid > UINT32_MAX || !fields.Decimal(&timeout) ||
      !fields.Decimal(&inode) || inode == 0) {
    return false;
  }
  out->uid = static_cast<uint32_t>(uid);
  out->inode = inode;
  return true;
}

// The whole file; "" when it cannot be read. The tables are made by the kernel as they are
// read, so they are read in large pieces and never seeked.
std::string ReadTable(const char* path) {
  std::string text;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  constexpr size_t kPiece = 64 * 1024;
  size_t used = 0;
  for (;;) {
    text.resize(used + kPiece);
    const ssize_t got = read(fd, &text[used], kPiece);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    used += static_cast<size_t>(got);
  }
  close(fd);
  text.resize(used);
  return text;
}

bool IsNumber(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

// Whether one of the process's descriptors links to `target`.
bool HoldsLink(int proc, const char* pid, const char* target, size_t targetLength) {
  // "<pid>/fd", the pid a name of /proc: as long as a directory entry's name may be.
  char path[sizeof(dirent::d_name) + sizeof "/fd"];
  snprintf(path, sizeof path, "%s/fd", pid);
  const int fdFolder = openat(proc, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fdFolder < 0) return false;
  DIR* folder = fdopendir(fdFolder);
  if (folder == nullptr) {
    close(fdFolder);
    return false;
  }
  bool found = false;
  char link[64];
  while (!found) {
    const dirent* entry = readdir(folder);
    if (entry == nullptr) break;
    if (entry->d_name[0] == '.') continue;
    const ssize_t length = readlinkat(fdFolder, entry->d_name, link, sizeof link);
    found = length == static_cast<ssize_t>(targetLength) && memcmp(link, target, targetLength) == 0;
  }
  closedir(folder);
  return found;
}

enum class DiagAnswer { kFound, kNotFound, kUnavailable };

// The address in the form of the diagnostics: an IPv4 address in the first word, or the
// IPv4 address mapped into IPv6.
void DiagAddress(uint32_t words[4], uint32_t address, bool ipv6) {
  memset(words, 0, 16);
  if (!ipv6) {
    words[0] = address;
    return;
  }
  static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  memcpy(words, kMapped, sizeof kMapped);
  words[3] = address;
}

// The calling thread's socket to the kernel's socket diagnostics, made on its first use and
// kept for the thread's life: the HTTP server asks once for every connection it accepts.
class DiagSocket {
 public:
  ~DiagSocket() {
    if (m_fd >= 0) close(m_fd);
  }
  // -1 when none can be had.
  int Get() {
    if (m_fd < 0) m_fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    return m_fd;
  }
  // A number for the next question, which its answer repeats.
  uint32_t NextSequence() { return ++m_sequence; }
  // After a failed exchange: the next question gets a fresh socket, with nothing left over.
  void Drop() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd = -1;
  uint32_t m_sequence = 0;
};
thread_local DiagSocket t_diag;

// Asks the kernel's socket diagnostics for the one TCP socket whose local end is
// `local`:`localPort` and whose remote end is `remote`:`remotePort` (addresses and ports in
// network order).
DiagAnswer QueryDiag(bool ipv6, uint32_t local, uint16_t localPort, uint32_t remote,
                     uint16_t remotePort, LoopbackPeer* out) {
  const int fd = t_diag.Get();
  if (fd < 0) return DiagAnswer::kUnavailable;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.header.nlmsg_seq = t_diag.NextSequence();
  message.request.sdiag_family = ipv6 ? AF_INET6 : AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  message.request.id.idiag_sport = localPort;
  message.request.id.idiag_dport = remotePort;
  DiagAddress(message.request.id.idiag_src, local, ipv6);
  DiagAddress(message.request.id.idiag_dst, remote, ipv6);
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  DiagAnswer answer = DiagAnswer::kUnavailable;
  alignas(nlmsghdr) char reply[4096];
  if (sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
             sizeof kernel) == static_cast<ssize_t>(sizeof message)) {
    ssize_t got;
    do {
      got = recv(fd, reply, sizeof reply, 0);
    } while (got < 0 && errno == EINTR);
    const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
    // An answer to another question (one left over) is no answer to this one.
    if (got >= static_cast<ssize_t>(sizeof *header) && NLMSG_OK(header, static_cast<size_t>(got)) &&
        header->nlmsg_seq == message.header.nlmsg_seq) {
      if (header->nlmsg_type == NLMSG_ERROR &&
          header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
        answer = error->error == -ENOENT ? DiagAnswer::kNotFound : DiagAnswer::kUnavailable;
      } else if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
                 header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        // The look-up may also give a listening socket on the local end: only the connection.
        const bool same = socket->id.idiag_sport == localPort &&
                          socket->id.idiag_dport == remotePort && socket->idiag_inode != 0;
        if (same) {
          out->uid = socket->idiag_uid;
          out->inode = socket->idiag_inode;
        }
        answer = same ? DiagAnswer::kFound : DiagAnswer::kNotFound;
      }
    }
  }
  if (answer == DiagAnswer::kUnavailable) t_diag.Drop();
  return answer;
}

// The client end, connected to our port on 127.0.0.1 or, for a client on another loopback
// address, on its own address, from an IPv4 socket or an IPv6 one.
DiagAnswer FindByDiag(const sockaddr_in& client, uint16_t serverPort, LoopbackPeer* out) {
  const uint32_t own = client.sin_addr.s_addr;
  const uint32_t remotes[2] = {htonl(INADDR_LOOPBACK), own};
  const int count = own == remotes[0] ? 1 : 2;
  DiagAnswer answer = DiagAnswer::kNotFound;
  for (int r = 0; r < count; ++r) {
    for (const bool ipv6 : {false, true}) {
      const DiagAnswer one =
          QueryDiag(ipv6, own, client.sin_port, remotes[r], htons(serverPort), out);
      if (one == DiagAnswer::kFound) return one;
      if (one == DiagAnswer::kUnavailable) answer = one;
    }
  }
  return answer;
}

class SystemLoopbackPeers final : public LoopbackPeers {
 public:
  bool FindClientEnd(const sockaddr_in& client, uint16_t serverPort,
                     LoopbackPeer* out) override {
    // Only a client on a loopback address reaches us over a loopback address.
    if ((ntohl(client.sin_addr.s_addr) >> 24) != kLoopbackNet) return false;
    switch (FindByDiag(client, serverPort, out)) {
      case DiagAnswer::kFound:
        m_diagProven.store(true, std::memory_order_relaxed);
        return true;
      case DiagAnswer::kNotFound:
        // The diagnostics also answer "not found" while the kernel lacks its TCP part; once
        // they have found a socket, their "not found" holds.
        if (m_diagProven.load(std::memory_order_relaxed)) return false;
        break;
      case DiagAnswer::kUnavailable:
        break;
    }
    // A client that connected to an IPv4 address has its socket in the IPv4 table unless it
    // made an IPv6 socket and connected to the mapped address.
    for (const bool ipv6 : {false, true}) {
      const std::string table = ReadTable(ipv6 ? kTcp6Table : kTcpTable);
      if (FindClientEndInTable(table.data(), table.size(), ipv6, client, serverPort, out)) {
        return true;
      }
    }
    return false;
  }

  int32_t FindSocketOwner(uint64_t inode, uint32_t uid) override {
    char target[48];
    const int length =
        snprintf(target, sizeof target, "socket:[%llu]", static_cast<unsigned long long>(inode));
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return -1;
    int32_t owner = -1;
    // The socket's user owns the process in all but rare cases (a process that changed its
    // user after it made the socket), so its processes are read first.
    for (int pass = 0; pass < 2 && owner < 0; ++pass) {
      owner = Scan(proc, target, static_cast<size_t>(length), uid, pass == 0);
    }
    close(proc);
    return owner;
  }

 private:
  static int32_t Scan(int proc, const char* target, size_t length, uint32_t uid, bool sameUser) {
    // A descriptor of its own: its own place in the listing.
    const int listing = openat(proc, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return -1;
    DIR* folder = fdopendir(listing);
    if (folder == nullptr) {
      close(listing);
      return -1;
    }
    int32_t owner = -1;
    while (owner < 0) {
      const dirent* entry = readdir(folder);
      if (entry == nullptr) break;
      if (!IsNumber(entry->d_name)) continue;
      struct stat info;
      if (fstatat(proc, entry->d_name, &info, 0) != 0) continue;
      if ((info.st_uid == uid) != sameUser) continue;
      if (HoldsLink(proc, entry->d_name, target, length)) owner = atoi(entry->d_name);
    }
    closedir(folder);
    return owner;
  }

  std::atomic<bool> m_diagProven{false};
};

ServiceSlot<LoopbackPeers> g_slot;


uint32_t FakeKey(uint16_t clientPort, uint16_t serverPort) {
  return static_cast<uint32_t>(clientPort) << 16 | serverPort;
}

}  // namespace

bool FindClientEndInTable(const char* table, size_t length, bool ipv6, const sockaddr_in& client,
                          uint16_t serverPort, LoopbackPeer* out) {
  const uint16_t clientPort = ntohs(client.sin_port);
  const char* end = table + length;
  const char* line = static_cast<const char*>(memchr(table, '\n', length));  // the heading
  while (line != nullptr && line < end) {
    ++line;
    const char* next = static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
    const char* lineEnd = next != nullptr ? next : end;
    if (MatchLine(line, lineEnd, ipv6, client, clientPort, serverPort, out)) return true;
    line = next;
  }
  return false;
}

LoopbackPeers& GetLoopbackPeers() {
  return g_slot.GetOrSystem<SystemLoopbackPeers>();
}

LoopbackPeers* SetLoopbackPeersForTesting(LoopbackPeers* peers) {
  return g_slot.Install(peers);
}

void FakeLoopbackPeers::AddConnection(uint16_t clientPort, uint16_t serverPort,
                                      LoopbackPeer peer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_connections[FakeKey(clientPort, serverPort)] = peer;
}

void FakeLoopbackPeers::SetOwner(uint64_t inode, int32_t pid) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_owners[inode] = pid;
}

bool FakeLoopbackPeers::FindClientEnd(const sockaddr_in& client, uint16_t serverPort,
                                      LoopbackPeer* out) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto found = m_connections.find(FakeKey(ntohs(client.sin_port), serverPort));
  if (found == m_connections.end()) return false;
  *out = found->second;
  return true;
}

int32_t FakeLoopbackPeers::FindSocketOwner(uint64_t inode, uint32_t uid) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto found = m_owners.find(inode);
  return found != m_owners.end() ? found->second : -1;
}

}  // namespace Quillmar::Platform
