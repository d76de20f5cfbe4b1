#include "agent/service/resources/GarbageCollector.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "agent/service/base/Log.h"
#include "agent/service/resources/UriNode.h"
#include "core/System/Lock/Event.h"
#include "core/System/Lock/Mutex.h"
#include "core/System/Thread/Thread.h"

namespace Vedev {
namespace {

std::mutex g_collectorMutex;
// The running collector; holds no reference. Guarded by g_collectorMutex.
ResourceGarbageCollector* g_collector = nullptr;
std::atomic<uint32_t> g_cycle{ResourceGarbageCollector::kCycleMilliseconds};

}  // namespace

class ResourceGarbageCollector::Impl {
 public:
  Impl() : m_cycle(g_cycle.load()) { Quillmar::Lock::EventCreate(&m_wake); }
  ~Impl() { Quillmar::Lock::EventDestroy(&m_wake); }

  // Starts the thread unless it runs already. Without a wake event the thread would spin, so
  // such a collector never starts and refuses every node.
  void Start() {
    Quillmar::Lock::ScopedRecursiveLock lock(m_lock);
    if (m_thread != nullptr || m_wake.handle == nullptr) {
      return;
    }
    m_running = Quillmar::Thread::Create(&Impl::Run, this, &m_thread, "ResourceCleanup", false,
                                         0) != 0;
  }

  bool TryQueue(UriNode* node, const char* typeWord) {
    Quillmar::Lock::ScopedRecursiveLock lock(m_lock);
    if (!m_running) {
      return false;
    }
    // Logged before the node is queued, so the collector's lines about it always come after.
    LogAndPrint(kLogGeneral, "Queue '%s' Resource for delete\n", typeWord);
    m_queue.push_back(node);
    Quillmar::Lock::EventSet(&m_wake);
    return true;
  }

  // Ends the thread after its last pass over the queue.
  void Stop() {
    Quillmar::Thread::Record* thread = nullptr;
    {
      Quillmar::Lock::ScopedRecursiveLock lock(m_lock);
      m_running = false;
      thread = std::exchange(m_thread, nullptr);
    }
    if (thread == nullptr) {
      return;
    }
    Quillmar::Lock::EventSet(&m_wake);
    LogAndPrint(kLogGeneral, "Deleting remaining resources\n");
    Quillmar::Thread::Join(thread);
    Quillmar::Thread::Release(thread);
  }

 private:
  static uint32_t Run(void* argument) {
    Impl* self = static_cast<Impl*>(argument);
    while (self->IsRunning()) {
      Quillmar::Lock::EventWaitTimeout(self->m_cycle, &self->m_wake);
      while (self->DeleteOne()) {
      }
    }
    while (self->DeleteOne()) {
    }
    return 0;
  }

  bool IsRunning() {
    Quillmar::Lock::ScopedRecursiveLock lock(m_lock);
    return m_running;
  }

  // Deletes the oldest queued node outside the lock; false when the queue is empty.
  bool DeleteOne() {
    UriNode* node = nullptr;
    {
      Quillmar::Lock::ScopedRecursiveLock lock(m_lock);
      if (m_queue.empty()) {
        return false;
      }
      node = m_queue.front();
      m_queue.pop_front();
    }
    const std::string type = node->GetType();
    LogAndPrint(kLogGeneral, "Deferred delete of '%s' Resource\n", type.c_str());
    delete node;
    LogAndPrint(kLogGeneral, "Deferred delete of '%s' Resource completed\n", type.c_str());
    return true;
  }

  const uint32_t m_cycle;
  Quillmar::Lock::Event m_wake;
  Quillmar::Lock::RecursiveMutex m_lock;
  Quillmar::Thread::Record* m_thread = nullptr;  // guarded by m_lock
  bool m_running = false;                        // guarded by m_lock
  std::deque<UriNode*> m_queue;                  // guarded by m_lock; owns the nodes
};

ResourceGarbageCollector::ResourceGarbageCollector() : m_impl(std::make_unique<Impl>()) {}

ResourceGarbageCollector::~ResourceGarbageCollector() {
  // Cleared first: from here on releasers delete their nodes themselves, and a new Instance()
  // makes a new collector instead of reviving this one.
  {
    std::lock_guard<std::mutex> lock(g_collectorMutex);
    if (g_collector == this) {
      g_collector = nullptr;
    }
  }
  m_impl->Stop();
}

Scoped<ResourceGarbageCollector> ResourceGarbageCollector::Instance() {
  std::lock_guard<std::mutex> lock(g_collectorMutex);
  if (g_collector == nullptr) {
    g_collector = new (std::nothrow) ResourceGarbageCollector();
    if (g_collector == nullptr) {
      return nullptr;
    }
  }
  g_collector->m_impl->Start();
  return Scoped<ResourceGarbageCollector>(g_collector);
}

bool ResourceGarbageCollector::Queue(UriNode* node, const char* typeWord) {
  std::lock_guard<std::mutex> lock(g_collectorMutex);
  return g_collector != nullptr && g_collector->m_impl->TryQueue(node, typeWord);
}

void ResourceGarbageCollector::SetCycleForTesting(uint32_t milliseconds) {
  g_cycle.store(milliseconds);
}

}  // namespace Vedev
