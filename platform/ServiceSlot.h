// The slot through which a test puts a fake in place of a platform service.
#pragma once

#include <atomic>

namespace Quillmar::Platform {

// ServiceSlot holds the service a test installed, if any. Each service keeps one slot beside
// its system implementation; reads and installs may come from any thread, but a test installs
// before other threads use the service and keeps the fake alive while it is installed.
template <class Service>
class ServiceSlot {
 public:
  Service& Get(Service& system) const {
    Service* installed = m_installed.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : system;
  }
  // The installed service, else the system's implementation `System`, made on first use and
  // never destroyed: threads that outlive static data (detached workers, exit handlers) and
  // callers during static set-up may use a service at any time.
  template <class System>
  Service& GetOrSystem() const {
    Service* installed = m_installed.load(std::memory_order_acquire);
    if (installed != nullptr) return *installed;
    static Service* const system = new System();
    return *system;
  }
  // Answers the service installed before (nullptr for the system's).
  Service* Install(Service* service) {
    return m_installed.exchange(service, std::memory_order_acq_rel);
  }

 private:
  std::atomic<Service*> m_installed{nullptr};
};

// Installs a service for the lifetime of a scope and puts the previous one back.
template <class Service, Service* (*Install)(Service*)>
class ScopedServiceForTesting {
 public:
  explicit ScopedServiceForTesting(Service* service) : m_previous(Install(service)) {}
  ~ScopedServiceForTesting() { Install(m_previous); }
  ScopedServiceForTesting(const ScopedServiceForTesting&) = delete;
  ScopedServiceForTesting& operator=(const ScopedServiceForTesting&) = delete;

 private:
  Service* m_previous;
};

}  // namespace Quillmar::Platform
