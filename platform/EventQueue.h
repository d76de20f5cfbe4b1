// Waiting for several descriptors at once.
#pragma once

#include <cstdint>
#include <memory>

namespace Quillmar::Platform {

// EventQueue reports which of the descriptors it watches has become readable (or was closed by
// its peer, which also reads as readable). The system queue is an epoll instance. Owned by its
// creator and used by one thread; closing a watched descriptor is the caller's business (remove
// it first).
class EventQueue {
 public:
  virtual ~EventQueue() = default;

  // Starts / stops watching `fd` for reading. False on failure (errno set).
  virtual bool AddReader(int fd) = 0;
  virtual bool RemoveReader(int fd) = 0;
  // Waits at most `timeoutMs` for one ready descriptor: 1 with the descriptor in `fd`, 0 when
  // the time ran out (or a signal came), -1 on failure (errno set).
  virtual int WaitOne(uint32_t timeoutMs, int* fd) = 0;
};

// A new queue, or null when the system gives none (errno set).
std::unique_ptr<EventQueue> CreateEventQueue();

// A factory that tests put in place of the system's (nullptr puts it back); answers the one
// before. Install before other threads make queues.
using EventQueueFactory = std::unique_ptr<EventQueue> (*)();
EventQueueFactory SetEventQueueFactoryForTesting(EventQueueFactory factory);

}  // namespace Quillmar::Platform
