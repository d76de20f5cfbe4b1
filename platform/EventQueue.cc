/*
 * Waits on descriptors through one epoll instance, which the queue owns and closes. A descriptor
 * is registered with its own number as the event's data, and that is how WaitOne can tell the
 * caller which one is ready. A factory installed by a test takes the system queue's place in later
 * calls of CreateEventQueue.
 */
#include "platform/EventQueue.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace Quillmar::Platform {
namespace {

class EpollQueue final : public EventQueue {
 public:
  explicit EpollQueue(int epoll) : m_epoll(epoll) {}
  ~EpollQueue() override { close(m_epoll); }
  EpollQueue(const EpollQueue&) = delete;
  EpollQueue& operator=(const EpollQueue&) = delete;

  bool AddReader(int fd) override { return Control(EPOLL_CTL_ADD, fd, kReadEvents); }

  bool RemoveReader(int fd) override { return epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr) == 0; }

  bool WatchWrites(int fd, bool on) override {
    // EPOLL_CTL_MOD replaces the whole event mask, so the read events are given again in both
    // cases.
    return Control(EPOLL_CTL_MOD, fd, on ? kReadEvents | EPOLLOUT : kReadEvents);
  }

  int WaitOne(uint32_t timeoutMs, int* fd, uint32_t* ready) override {
    epoll_event event{};
    // Asks for a single event, so no batch has to be kept between calls; other ready descriptors
    // come up in later ones.
    const int count = epoll_wait(m_epoll, &event, 1, static_cast<int>(timeoutMs));
    if (count < 0) return errno == EINTR ? 0 : -1;
    if (count == 0) return 0;
    if (fd != nullptr) *fd = event.data.fd;
    if (ready != nullptr) {
      *ready = 0;
      // epoll reports EPOLLHUP and EPOLLERR unasked. They count as readable so that the caller's
      // next read meets the end or the error.
      if ((event.events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0) *ready |= kReadable;
      if ((event.events & EPOLLOUT) != 0) *ready |= kWritable;
    }
    return 1;
  }

 private:
  static constexpr uint32_t kReadEvents = EPOLLIN | EPOLLRDHUP;

  bool Control(int operation, int fd, uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    return epoll_ctl(m_epoll, operation, fd, &event) == 0;
  }

  const int m_epoll;
};

std::unique_ptr<EventQueue> CreateSystemQueue() {
  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  if (epoll < 0) return nullptr;
  return std::make_unique<EpollQueue>(epoll);
}

std::atomic<EventQueueFactory> g_factory{nullptr};

}  // namespace

std::unique_ptr<EventQueue> CreateEventQueue() {
  const EventQueueFactory factory = g_factory.load(std::memory_order_acquire);
  return factory != nullptr ? factory() : CreateSystemQueue();
}

EventQueueFactory SetEventQueueFactoryForTesting(EventQueueFactory factory) {
  return g_factory.exchange(factory, std::memory_order_acq_rel);
}

}  // namespace Quillmar::Platform
