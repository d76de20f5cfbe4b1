/*
 * Turns base URLs into server entries and puts them in order by a random weight times a score from
 * their past results. AddServersFromURL fills the list, callbacks add samples and counts to the
 * entries, and Shuffle sorts them with CompareServers, which relies on ScoreServer. One recursive
 * mutex guards it all; Find, ScoreServer, CompareServers and RaiseBestSpeed expect the caller to
 * hold it already.
 */
#include "core/System/URL/ServerList.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "core/System/Lock/LockWait.h"
#include "core/System/Time/Random.h"

namespace Quillmar::URL {

MovingAverage::MovingAverage() : m_samples(new double[kCapacity]()) {}

MovingAverage::MovingAverage(const MovingAverage& other)
    : m_capacity(other.m_capacity),
      m_added(other.m_added),
      m_samples(new double[other.m_capacity]),
      m_average(other.m_average) {
  std::copy(other.m_samples.get(), other.m_samples.get() + m_capacity, m_samples.get());
}

// Copies first and swaps after, so a failed allocation leaves this object unchanged. Moving a
// ServerEntry also lands in these copies, as the declared copy operations rule out implicit moves.
MovingAverage& MovingAverage::operator=(const MovingAverage& other) {
  if (this != &other) {
    MovingAverage copy(other);
    std::swap(m_capacity, copy.m_capacity);
    std::swap(m_added, copy.m_added);
    std::swap(m_samples, copy.m_samples);
    std::swap(m_average, copy.m_average);
  }
  return *this;
}

void MovingAverage::Add(double sample) {
  // With 20 slots, the 21st sample finds m_added at 20 and overwrites slot 0, the oldest.
  m_samples[m_added % m_capacity] = sample;
  ++m_added;
  int32_t n = std::min(m_added, m_capacity);
  double sum = 0;
  for (int32_t i = 0; i < n; ++i) sum += m_samples[i];
  m_average = sum / n;
}

bool ResolveHost(const char* host, std::vector<std::string>* addresses) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* results = nullptr;
  // A failed lookup leaves no result list to free, so returning here is enough.
  if (host == nullptr || getaddrinfo(host, nullptr, &hints, &results) != 0) return false;
  for (addrinfo* r = results; r != nullptr; r = r->ai_next) {
    if (r->ai_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    const in_addr& address = reinterpret_cast<const sockaddr_in*>(r->ai_addr)->sin_addr;
    if (inet_ntop(AF_INET, &address, text, sizeof text) != nullptr) addresses->push_back(text);
  }
  freeaddrinfo(results);
  return true;
}

bool ServerList::HasAddress(const std::string& address) const {
  return std::any_of(m_servers.begin(), m_servers.end(),
                     [&](const ServerEntry& e) { return e.address == address; });
}

void ServerList::AddServersFromURL(const char* url) {
  if (url == nullptr) return;
  std::string text = url;
  static constexpr const char kScheme[] = "http://";
  size_t hostStart = text.compare(0, sizeof kScheme - 1, kScheme) == 0 ? sizeof kScheme - 1 : 0;
  size_t hostEnd = text.find('/', hostStart);
  if (hostEnd == std::string::npos) hostEnd = text.size();
  // For "mirror:8080/pub/" host is "mirror:8080" and name is "mirror"; each address found replaces
  // only the name, and ":8080/pub/" stays behind it.
  std::string host = text.substr(hostStart, hostEnd - hostStart);
  // The port is no part of the name to look up; it stays in every address.
  std::string name = host.substr(0, host.find(':'));

  std::vector<std::string> addresses;
  bool resolved = !name.empty() && ResolveHost(name.c_str(), &addresses);
  // Taken only after the lookup, which may be slow, so other threads can use the list meanwhile.
  ScopedServerListLock lock(this);
  if (resolved) {
    for (const std::string& address : addresses) {
      std::string server =
          text.substr(0, hostStart) + address + text.substr(hostStart + name.size());
      if (HasAddress(server)) continue;
      ServerEntry entry;
      entry.address = std::move(server);
      entry.stats.hostName = host;
      m_servers.push_back(std::move(entry));
    }
  }
  if (!HasAddress(text)) {
    ServerEntry entry;
    entry.address = text;
    m_servers.push_back(std::move(entry));
  }
}

ServerList::Entries::iterator ServerList::Find(const char* address) {
  return std::find_if(m_servers.begin(), m_servers.end(),
                      [&](const ServerEntry& e) { return e.address == address; });
}

std::string ServerList::StripServer(const char* url) {
  std::string text = url != nullptr ? url : "";
  ScopedServerListLock lock(this);
  for (const ServerEntry& entry : m_servers) {
    // The first match in list order wins, wherever it sits in the text: with the entry "h/pub/",
    // "h/pub/a.bin" gives "a.bin".
    size_t at = text.find(entry.address);
    if (at != std::string::npos) return text.substr(at + entry.address.size());
  }
  return text;
}

void ServerList::Clear() {
  ScopedServerListLock lock(this);
  m_servers.clear();
  m_bestSpeed = 0;
}

void ServerList::RaiseBestSpeed(double speed) {
  m_bestSpeed = std::max(m_bestSpeed, speed);
}

double ServerList::ScoreServer(const ServerEntry& entry) const {
  const ServerEntry::Stats& s = entry.stats;
  // Also keeps the divisions by requests below from dividing by 0. The value is the formula's top:
  // 1.1 * 110 * 1.1 * 1.1 = 146.41.
  if (s.requests == 0) return kHighestScore;
  double reference = m_timeoutReference * 1000000.0;
  double latency = s.latency.Average();
  // With a reference of 1000 ms, 250 ms gives (1.1 - 0.25) * 100 = 85; at 1000 ms it has fallen to
  // 10 and stays there.
  double latencyFactor = latency > reference ? 10.0 : (1.1 - latency / reference) * 100.0;
  double speed = s.speed.Average();
  double speedFactor = speed == 0 ? 1.0 : (m_bestSpeed == 0 ? 0.0 : speed / m_bestSpeed);
  speedFactor += 0.1;
  // With 10 requests, 2 failures, 1 time-out, a latency factor of 85 and half the best speed: 0.9
  // * 85 * 1.0 * 0.6 = 45.9.
  return (1.1 - s.failures / s.requests) * latencyFactor * (1.1 - s.timeouts / s.requests) *
         speedFactor;
}

bool ServerList::CompareServers(const ServerEntry& a, const ServerEntry& b) const {
  return a.stats.weight * ScoreServer(a) > b.stats.weight * ScoreServer(b);
}

void ServerList::Shuffle() {
  if (Lock::MutexLockTimeout(0, m_mutex.Native()) == nullptr) return;
  // All weights are drawn before the sort, because the comparison must not change while it runs.
  for (ServerEntry& entry : m_servers) entry.stats.weight = Util::RandomInRange(0, 100);
  std::stable_sort(
      m_servers.begin(), m_servers.end(),
      [this](const ServerEntry& a, const ServerEntry& b) { return CompareServers(a, b); });
  m_mutex.Unlock();
}

}  // namespace Quillmar::URL
