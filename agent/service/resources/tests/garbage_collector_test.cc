// The resource garbage collector: nodes whose last reference goes are deleted on its
// "ResourceCleanup" thread in the order they were queued, what is queued at its end is deleted
// before its thread ends, and a node still referenced is never freed.
#include "agent/service/resources/GarbageCollector.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "agent/service/resources/testing/ResourceTestSupport.h"

namespace Vedev::Testing {
namespace {

// Records the order of deletions; the first one deleted can be held up until released.
struct DeletionLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> order;
  std::string thread;
  bool holdFirst = false;
  bool firstStarted = false;
  bool released = false;

  // Waits until the first deletion is being held.
  void WaitForFirstStarted() {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return firstStarted; }));
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
  void WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5),
                                 [&] { return order.size() >= count; }))
        << order.size() << " of " << count << " deleted";
  }
};

class TracedResource : public Resource {
 public:
  TracedResource(const Uri& key, int number, DeletionLog* log)
      : Resource(key), m_number(number), m_log(log) {}
  ~TracedResource() override {
    std::unique_lock<std::mutex> lock(m_log->mutex);
    if (m_log->order.empty() && m_log->holdFirst) {
      m_log->firstStarted = true;
      m_log->changed.notify_all();
      m_log->changed.wait(lock, [this] { return m_log->released; });
    }
    Quillmar::Thread::Record* thread = Quillmar::Thread::GetCurrentRecord();
    m_log->thread = thread != nullptr ? thread->Name() : "";
    m_log->order.push_back(m_number);
    m_log->changed.notify_all();
  }
  void WriteJson(json::Object& object) override {}
  const char* GetType() const override { return "traced"; }

 private:
  int m_number;
  DeletionLog* m_log;
};

class GarbageCollectorTest : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    m_collector = ResourceGarbageCollector::Instance();
    ASSERT_TRUE(m_collector);
  }
  void TearDown() override {
    m_collector.Reset();
    ResourceTest::TearDown();
  }
  // A node held by one counted pointer, as its last holder would hold it.
  Scoped<UriNode> Traced(int number) {
    return Scoped<UriNode>(new TracedResource(Uri("node"), number, &m_log));
  }

  DeletionLog m_log;
  Scoped<ResourceGarbageCollector> m_collector;
};

TEST_F(GarbageCollectorTest, TheLastReleaseQueuesTheNodeForTheCleanupThread) {
  Scoped<UriNode> node = Traced(1);
  node.Reset();
  m_log.WaitFor(1);
  EXPECT_EQ(m_log.thread, "ResourceCleanup");
  m_collector.Reset();  // joins the thread, so every line is written
  const std::string log = LogText();
  const size_t queued = log.find("Queue 'traced' Resource for delete\n");
  const size_t deferred = log.find("Deferred delete of 'traced' Resource\n");
  const size_t completed = log.find("Deferred delete of 'traced' Resource completed\n");
  ASSERT_NE(queued, std::string::npos) << log;
  ASSERT_NE(deferred, std::string::npos) << log;
  ASSERT_NE(completed, std::string::npos) << log;
  EXPECT_LT(queued, deferred);
  EXPECT_LT(deferred, completed);
}

TEST_F(GarbageCollectorTest, NodesAreDeletedInQueueOrderAndANewOneWaitsOnlyForTheCurrent) {
  m_log.holdFirst = true;
  Traced(1).Reset();
  m_log.WaitForFirstStarted();
  for (int number = 2; number <= 5; ++number) Traced(number).Reset();
  m_log.Release();
  m_log.WaitFor(5);
  EXPECT_EQ(m_log.order, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(GarbageCollectorTest, StoppingDeletesWhatIsStillQueued) {
  m_log.holdFirst = true;
  Traced(1).Reset();
  m_log.WaitForFirstStarted();
  Traced(2).Reset();
  Traced(3).Reset();
  std::thread stopper([this] { m_collector.Reset(); });
  // Nodes 2 and 3 are still queued when the collector stops: its thread is held in the first
  // deletion until the stop is under way.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!Logged("Deleting remaining resources\n") && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  m_log.Release();
  stopper.join();
  EXPECT_EQ(m_log.order, (std::vector<int>{1, 2, 3}));
  const std::string log = LogText();
  EXPECT_LT(log.find("Deleting remaining resources\n"), log.rfind("Deferred delete of 'traced'"));

  // After the end, a released node is deleted at once by its releaser.
  Traced(4).Reset();
  EXPECT_EQ(m_log.order.back(), 4);
  EXPECT_TRUE(Logged("Delete 'traced' Resource\n"));
  // A later Instance() makes a new collector.
  m_collector = ResourceGarbageCollector::Instance();
  Traced(5).Reset();
  m_log.WaitFor(5);
  EXPECT_EQ(m_log.thread, "ResourceCleanup");
}

TEST_F(GarbageCollectorTest, ANodeStillReferencedIsNeverFreed) {
  OpenDatabase(false, false, false);
  RootResource* root = InstallRoot();
  auto* traced = new TracedResource(Uri("task"), 7, &m_log);
  root->AddChild(traced);
  Scoped<UriNode> held = Db()->Find(Uri("/task"));  // a request still working on it
  ASSERT_TRUE(held);

  // DELETE of the node while it is held: it leaves the database and the composite.
  EXPECT_EQ(Call(kMethodDelete, "/task").status, 200);
  EXPECT_FALSE(Db()->Find(Uri("/task")));
  root->RemoveChild(Uri("task"));
  EXPECT_EQ(held->RefCount(), 1);
  EXPECT_EQ(Call(kMethodGet, "/task").status, 404);
  {
    std::lock_guard<std::mutex> lock(m_log.mutex);
    EXPECT_TRUE(m_log.order.empty());
  }
  EXPECT_EQ(held->GetFullUri().GetPath(), "/task");  // still a whole node
  held.Reset();
  m_log.WaitFor(1);
  EXPECT_EQ(m_log.order, std::vector<int>{7});
}

}  // namespace
}  // namespace Vedev::Testing
