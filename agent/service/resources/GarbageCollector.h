// The resource garbage collector: deletes tree nodes whose last reference went, on a thread of
// its own ("ResourceCleanup"), outside every lock of the thread that dropped the reference.
//
// A node released on a request thread is usually still inside its own handler, or its releaser
// holds locks its destructor needs; the collector takes it off that thread. A queued node is
// deleted within moments (queueing wakes the thread); the cycle only bounds how long the thread
// sleeps between looks at its queue (3000 ms).
//
// Ownership: one process-wide collector, made and started by the first Instance(). The
// process-wide pointer holds no reference: the main loop thread keeps the collector alive with
// the reference Instance gives it and drops it at its end, after the database is shut down.
// The last release stops the thread, which first deletes every node still queued; nodes offered
// afterwards are refused, and their releaser deletes them at once. A later Instance() makes a
// new collector.
//
// Threads: Queue from any thread. Instance and the last release must not race each other (the
// main loop thread makes and drops the collector). Nodes are destroyed on "ResourceCleanup"
// only; a node's destructor may release further nodes, which come back through the queue.
#pragma once

#include <cstdint>
#include <memory>

#include "agent/service/base/Scoped.h"
#include "core/System/Lock/RefCounted.h"

namespace Vedev {

class UriNode;

class ResourceGarbageCollector : public Quillmar::Lock::RefCounted {
 public:
  // How long the thread sleeps at most between looks at its queue.
  static constexpr uint32_t kCycleMilliseconds = 3000;

  // The process-wide collector, made and started on the first call. Null when it cannot be made.
  // A collector whose thread could not be started refuses every node.
  static Scoped<ResourceGarbageCollector> Instance();

  // Takes `node` (reference count 0) when a collector runs: logs "Queue '<type>' Resource for
  // delete" with `typeWord`, queues it and wakes the thread; true. False when there is no
  // collector or it is stopping: the caller deletes the node itself.
  static bool Queue(UriNode* node, const char* typeWord);

  // The cycle of collectors made from now on. For tests.
  static void SetCycleForTesting(uint32_t milliseconds);

  // Stops the thread after it deleted every queued node ("Deleting remaining resources").
  ~ResourceGarbageCollector() override;

 private:
  class Impl;
  ResourceGarbageCollector();

  std::unique_ptr<Impl> m_impl;
};

}  // namespace Vedev
