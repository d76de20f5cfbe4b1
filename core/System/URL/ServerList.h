// Lists of mirror servers with running statistics, reordered by score before each download.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/System/Lock/Mutex.h"
#include "core/System/Lock/RefCounted.h"

namespace Quillmar::URL {

// The mean of the last `capacity` samples (20 by default). Owned by its server entry and
// guarded by the list's mutex.
class MovingAverage {
 public:
  static constexpr int32_t kCapacity = 20;

  MovingAverage();
  MovingAverage(const MovingAverage& other);
  MovingAverage& operator=(const MovingAverage& other);

  // Stores `sample` over the oldest one (once the ring is full) and recomputes the average.
  void Add(double sample);
  double Average() const { return m_average; }
  int32_t Added() const { return m_added; }

 private:
  int32_t m_capacity = kCapacity;
  int32_t m_added = 0;
  std::unique_ptr<double[]> m_samples;
  double m_average = 0;
};

// One server address of a list with how it has done so far.
struct ServerEntry {
  struct Stats {
    MovingAverage latency;  // nanoseconds from request start to the first 2xx answer
    MovingAverage speed;    // bytes per second of completed requests
    double failures = 0;
    double requests = 0;
    double timeouts = 0;
    double highestLatency = 0;
    double highestSpeed = 0;
    int32_t weight = 100;  // random 0-99 after each shuffle
    std::string hostName;  // the name the address was resolved from; empty for none
  };

  // The base URL with its host replaced by one numeric IPv4 address, or the base URL itself.
  std::string address;
  Stats stats;
};

// ServerList keeps one entry per server address, in the order of preference, with the list's
// best speed and the time-out of the last download on it. Reference counted: the ServerURL that
// made it and every running DownloadURL hold it; statistics stay for its whole life.
//
// Threads: any. A recursive mutex guards the entries and their statistics; callers that read
// the entries themselves hold it (Lock/Unlock). Statistics are updated on the HTTP connection
// thread; Shuffle gives up at once when another thread holds the list.
class ServerList : public Lock::RefCounted {
 public:
  using Entries = std::vector<ServerEntry>;

  static constexpr double kHighestScore = 146.41;

  ServerList() = default;
  ~ServerList() override = default;

  // Adds an entry for every IPv4 address the URL's host resolves to (with the host name kept),
  // then one for the URL itself (without host name). Adds only the URL itself when the lookup
  // fails. Addresses already present are not added again. A ":port" after the host stays in
  // the addresses; only the name before it is looked up.
  void AddServersFromURL(const char* url);

  // The first entry whose address equals `address`, or Servers().end(). Hold the lock while
  // using the answer.
  Entries::iterator Find(const char* address);
  // The rest of `url` after the first server address found inside it, or `url` itself.
  std::string StripServer(const char* url);

  void Lock() { m_mutex.Lock(); }
  void Unlock() { m_mutex.Unlock(); }
  // The entries; hold the lock.
  Entries& Servers() { return m_servers; }

  // Removes every entry and sets the best speed back to 0.
  void Clear();
  // Gives every entry a random weight of 0-99 and sorts by weight x score, best first. Leaves
  // the order as it is when another thread holds the list.
  void Shuffle();

  // The score of `entry` under this list's best speed and time-out reference; 146.41 for a
  // server without requests. Hold the lock.
  double ScoreServer(const ServerEntry& entry) const;
  // True when `a` goes before `b`: its weight x score is greater. Hold the lock.
  bool CompareServers(const ServerEntry& a, const ServerEntry& b) const;

  // Hold the lock for these.
  double BestSpeed() const { return m_bestSpeed; }
  void RaiseBestSpeed(double speed);
  double TimeoutReference() const { return m_timeoutReference; }
  void SetTimeoutReference(double milliseconds) { m_timeoutReference = milliseconds; }

 private:
  bool HasAddress(const std::string& address) const;

  Lock::RecursiveMutex m_mutex;
  Entries m_servers;                   // guarded by m_mutex
  double m_bestSpeed = 0;              // guarded by m_mutex
  double m_timeoutReference = 1000.0;  // guarded by m_mutex
};

// Holds a list's lock for a scope.
class ScopedServerListLock {
 public:
  explicit ScopedServerListLock(ServerList* list) : m_list(list) { m_list->Lock(); }
  ~ScopedServerListLock() { m_list->Unlock(); }
  ScopedServerListLock(const ScopedServerListLock&) = delete;
  ScopedServerListLock& operator=(const ScopedServerListLock&) = delete;

 private:
  ServerList* m_list;
};

// Looks `host` up for IPv4 stream sockets and appends each address as dotted text. Answers
// whether the lookup succeeded.
bool ResolveHost(const char* host, std::vector<std::string>* addresses);

}  // namespace Quillmar::URL
