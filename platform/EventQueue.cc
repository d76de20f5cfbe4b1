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

  bool AddReader(int fd) override {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = fd;
    return epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) == 0;
  }

  bool RemoveReader(int fd) override { return epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr) == 0; }

  int WaitOne(uint32_t timeoutMs, int* fd) override {
    epoll_event event{};
    const int count = epoll_wait(m_epoll, &event, 1, static_cast<int>(timeoutMs));
    if (count < 0) return errno == EINTR ? 0 : -1;
    if (count == 0) return 0;
    if (fd != nullptr) *fd = event.data.fd;
    return 1;
  }

 private:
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
