// Waiting for several descriptors at once.
#pragma once

#include <cstdint>
#include <memory>

namespace Quillmar::Platform {

// EventQueue reports which of the descriptors it watches has become readable (or was closed by
// its peer, which also reads as readable) or, where asked, writable. The system queue is an
// epoll instance (level-triggered: a descriptor stays ready until it is read or written). Owned
// by its creator and used by one thread; closing a watched descriptor is the caller's business
// (remove it first).
class EventQueue {
 public:
  // Bits of what WaitOne found ready.
  enum Ready : uint32_t {
    kReadable = 1,  // also: closed by the peer, or in error
    kWritable = 2,
  };

  virtual ~EventQueue() = default;

  // Starts / stops watching `fd` (for reading; RemoveReader stops every kind of watch). False on
  // failure (errno set).
  virtual bool AddReader(int fd) = 0;
  virtual bool RemoveReader(int fd) = 0;
  // Also reports `fd`, which must be watched for reading, when it has room to write (on), or no
  // longer (off). False on failure (errno set).
  virtual bool WatchWrites(int fd, bool on) = 0;
  // Waits at most `timeoutMs` for one ready descriptor: 1 with the descriptor in `fd` and what
  // is ready in `ready` (may be null), 0 when the time ran out (or a signal came), -1 on failure
  // (errno set). Ready descriptors take turns.
  virtual int WaitOne(uint32_t timeoutMs, int* fd, uint32_t* ready) = 0;
};

// A new queue, or null when the system gives none (errno set).
std::unique_ptr<EventQueue> CreateEventQueue();

// A factory that tests put in place of the system's (nullptr puts it back); answers the one
// before. Install before other threads make queues.
using EventQueueFactory = std::unique_ptr<EventQueue> (*)();
EventQueueFactory SetEventQueueFactoryForTesting(EventQueueFactory factory);

}  // namespace Quillmar::Platform
