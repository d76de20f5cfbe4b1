// Host-name lookup and the wait for several descriptors.
#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include "core/System/Net/Socket.h"
#include "core/System/Time/Time.h"

namespace Quillmar::Net {
namespace {

constexpr uint32_t kResolveRoom = 64;

// Rewrites a -1-ended list to its ready entries; answers how many were ready.
int KeepReady(int* list, const std::vector<pollfd>& entries, size_t* position, short wanted) {
  if (list == nullptr) return 0;
  int kept = 0;
  for (int* read = list; *read != -1; ++read) {
    const pollfd& entry = entries[(*position)++];
    if ((entry.revents & (wanted | POLLERR | POLLHUP | POLLNVAL)) != 0) list[kept++] = entry.fd;
  }
  list[kept] = -1;
  return kept;
}

void AddEntries(const int* list, short events, std::vector<pollfd>* entries) {
  for (; list != nullptr && *list != -1; ++list) entries->push_back(pollfd{*list, events, 0});
}

bool WaitReady(int* readList, int* writeList, uint64_t timeoutMicroseconds) {
  // poll, not select: descriptors above FD_SETSIZE would overrun a select set.
  std::vector<pollfd> entries;
  AddEntries(readList, POLLIN, &entries);
  AddEntries(writeList, POLLOUT, &entries);
  const uint64_t milliseconds = (timeoutMicroseconds + 999) / 1000;
  const int timeout = milliseconds > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(milliseconds);
  const int ready = poll(entries.data(), entries.size(), timeout);
  if (ready <= 0) {
    for (pollfd& entry : entries) entry.revents = 0;
  }
  size_t position = 0;
  const int readable = KeepReady(readList, entries, &position, POLLIN);
  const int writable = KeepReady(writeList, entries, &position, POLLOUT);
  return readable + writable > 0;
}

}  // namespace

bool GetHostAddresses(const char* host, Address* out, uint32_t* count) {
  char ownName[256] = {};
  if (host == nullptr) {
    if (gethostname(ownName, sizeof ownName - 1) != 0) return false;
    host = ownName;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
    *count = 0;
    return false;
  }
  std::vector<Address> addresses;
  for (const addrinfo* entry = found; entry != nullptr && addresses.size() < *count;
       entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addrlen < sizeof(Address)) continue;
    Address address{};
    memcpy(&address, entry->ai_addr, sizeof address);
    address.sin_port = 0;
    const bool known = std::any_of(addresses.begin(), addresses.end(), [&](const Address& a) {
      return a.sin_addr.s_addr == address.sin_addr.s_addr;
    });
    if (!known) addresses.push_back(address);
  }
  freeaddrinfo(found);
  *count = static_cast<uint32_t>(addresses.size());
  if (addresses.empty()) return false;

  std::sort(addresses.begin(), addresses.end(), [](const Address& a, const Address& b) {
    return ntohl(a.sin_addr.s_addr) < ntohl(b.sin_addr.s_addr);
  });
  // Spread the load over the servers of a name. A generator of our own, so that the process's
  // rand() sequence is left alone.
  std::minstd_rand generator(Quillmar::Time::GetMilliseconds());
  generator.discard(5);
  const size_t n = addresses.size();
  for (size_t i = 0; i + 1 < n; ++i) {
    std::swap(addresses[i], addresses[i + generator() % (n - i)]);
  }
  std::copy(addresses.begin(), addresses.end(), out);
  return true;
}

bool ResolveHostAddress(const char* host, Address* address) {
  Address found[kResolveRoom];
  uint32_t count = kResolveRoom;
  if (!GetHostAddresses(host, found, &count)) return false;
  *address = found[0];
  return true;
}

bool Select(int* readList, int* writeList, uint64_t timeoutMicroseconds) {
  return WaitReady(readList, writeList, timeoutMicroseconds);
}

bool Select2(int* readList, int* writeList, uint64_t timeoutMicroseconds) {
  return WaitReady(readList, writeList, timeoutMicroseconds);
}

}  // namespace Quillmar::Net
