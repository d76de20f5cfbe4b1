// Asynchronous tasks: the thread of each task and its name, starts and restarts, cancels before,
// during and after the work, the operation token and the database save request, serialised
// operations, a thread the system refuses, an exception out of the work, and the task that
// outlives its holders while its thread runs.
#include "agent/service/tasks/AsyncTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "agent/service/resources/testing/ResourceTestSupport.h"
#include "agent/service/tasks/testing/TaskTestSupport.h"
#include "core/System/Thread/Thread.h"

namespace Vedev::Testing {
namespace {

using Script = ScriptedHandler::Script;

// Fixture for tests that drive a scripted task on real threads. It counts the save requests a run
// makes, so a test can compare them with the number of runs.
class AsyncTaskTest : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    DatabaseHooks hooks;
    // A run asks for its save on whichever thread called Run, the task's own or the test's, which
    // is why the counter is atomic.
    hooks.requestFlush = [this] { ++m_flushes; };
    Database::SetHooks(hooks);
    OpenDatabase(false, false, false);
  }
  void TearDown() override {
    // Both settings outlive a test. Clearing them here covers a test that an ASSERT ended before
    // it could undo them itself.
    SetSerializedRunGuard({});
    Quillmar::Thread::SetDefaultStackSize(0);
    ResourceTest::TearDown();
  }

  Scoped<ScriptedHandler> MakeTask(Script script = {}, const char* name = "Scripted",
                                   bool serialize = false) {
    return MakeScoped<ScriptedHandler>(m_probe, script, name, serialize);
  }

  // Shared with each handler, so its flags can still be read after the task is destroyed.
  std::shared_ptr<TaskProbe> m_probe = std::make_shared<TaskProbe>();
  std::atomic<int> m_flushes{0};
};

TEST_F(AsyncTaskTest, ATaskRunsOnAThreadOfItsOwnNamedAfterIt) {
  Scoped<ScriptedHandler> task = MakeTask({}, "Vedev Self Update");
  EXPECT_FALSE(task->IsRunning());
  EXPECT_FALSE(task->IsFinished());
  EXPECT_TRUE(task->Join()) << "no thread: returns at once";
  ASSERT_TRUE(task->Start());
  // Start only makes the thread; the work begins some time later, so the tests wait for `working`
  // before they look at it.
  ASSERT_TRUE(WaitUntil([&] { return m_probe->working.load(); }));
  EXPECT_TRUE(task->IsRunning());
  EXPECT_TRUE(task->HasStarted());
  EXPECT_FALSE(task->Start()) << "a second start while the thread is alive";
  EXPECT_EQ(m_probe->works, 1);
  {
    std::lock_guard<std::mutex> lock(m_probe->mutex);
    EXPECT_EQ(m_probe->workThread, "Vedev Self Update");
  }
  task->Finish();
  EXPECT_TRUE(task->Join());
  EXPECT_FALSE(task->IsRunning());
  EXPECT_TRUE(task->IsFinished());
  EXPECT_EQ(m_flushes, 1) << "an operation's run asks for a save";
  // A finished task starts again.
  ASSERT_TRUE(task->Start());
  // The probe counts on across restarts, so the second run shows as `works` going from 1 to 2.
  ASSERT_TRUE(WaitUntil([&] { return m_probe->works == 2; }));
  task->Finish();
  EXPECT_TRUE(task->Join());
}

TEST_F(AsyncTaskTest, AWaitForTheEndReturnsWhenTheWorkEndsOrItsTimeOutPasses) {
  Scoped<ScriptedHandler> task = MakeTask();
  EXPECT_FALSE(task->WaitForEnd(120000)) << "never started: at once";
  ASSERT_TRUE(task->Start());
  ASSERT_TRUE(WaitUntil([&] { return m_probe->working.load(); }));
  EXPECT_FALSE(task->WaitForEnd(10)) << "still working when the time-out passes";
  // Finishes from a second thread so that the end can arrive while this one is already waiting.
  // Either order of the two passes.
  std::thread finisher([&] { task->Finish(); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(task->WaitForEnd(120000));
  // The bound is half the time-out: a wake-up that got lost would take the full 120 seconds and
  // fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60))
      << "woken by the end, not by the time-out";
  finisher.join();
  EXPECT_TRUE(task->Join());
  EXPECT_TRUE(task->WaitForEnd(120000)) << "ended: at once";
}

TEST_F(AsyncTaskTest, ACancelBeforeTheStartEndsTheOperationAndNoWorkRuns) {
  std::atomic<bool> ended{false};
  Scoped<ScriptedHandler> task = MakeTask();
  task->SetOperation(MakeScoped<ScriptedOperation>(&ended));
  EXPECT_TRUE(task->Cancel());
  EXPECT_TRUE(ended) << "the product admits new operations at once";
  EXPECT_TRUE(task->IsCancelled());
  // Run is called directly on the test's thread. The cancelled task returns 0, where a completed
  // scripted body returns 7.
  EXPECT_EQ(task->Run(), 0u);
  ASSERT_TRUE(task->Start());
  EXPECT_TRUE(task->Join());
  EXPECT_EQ(m_probe->works, 0);
  // HasStarted follows the work, not the thread: the thread came and went, so the task is finished
  // without having started.
  EXPECT_FALSE(task->HasStarted());
  EXPECT_TRUE(task->IsFinished());
  // One request comes from the direct Run above and one from the run on the task's thread.
  EXPECT_EQ(m_flushes, 2) << "also a run that did no work asks for a save";
}

TEST_F(AsyncTaskTest, ACancelDuringTheWorkAsksItToStopOnTheCancellingThread) {
  std::atomic<bool> ended{false};
  // With ignoresCancel the body goes on until Finish, which gives the test time to look at the
  // state between the cancel and the end.
  Scoped<ScriptedHandler> task = MakeTask({.ignoresCancel = true});
  task->SetOperation(MakeScoped<ScriptedOperation>(&ended));
  ASSERT_TRUE(task->Start());
  ASSERT_TRUE(WaitUntil([&] { return m_probe->working.load(); }));
  std::thread canceller([&] { EXPECT_TRUE(task->Cancel()); });
  canceller.join();
  EXPECT_EQ(m_probe->cancels, 1);
  {
    std::lock_guard<std::mutex> lock(m_probe->mutex);
    // The cancelling thread was never named, so an empty name tells it from the task's thread,
    // which is called "Scripted".
    EXPECT_EQ(m_probe->cancelThread, "") << "the test's own thread, not the task's";
  }
  EXPECT_FALSE(ended) << "the operation stays held while the work runs";
  task->Finish();
  EXPECT_TRUE(task->Join());
  EXPECT_TRUE(ended);
  EXPECT_EQ(m_flushes, 1);
}

// Cancels that race with the end of the work: OnCancel never runs once the work has returned,
// a cancel after the end changes nothing, and the task can then start again.
TEST_F(AsyncTaskTest, ACancelAfterTheEndIsANoOp) {
  int late = 0;
  // Finish and Cancel race in each round, and either may win, so the result of Cancel is not
  // checked. Many rounds give both orders a chance; only a cancel that reaches the body after its
  // end counts as late.
  for (int round = 0; round < 200; ++round) {
    auto probe = std::make_shared<TaskProbe>();
    auto task = MakeScoped<ScriptedHandler>(probe, Script{});
    ASSERT_TRUE(task->Start());
    ASSERT_TRUE(WaitUntil([&] { return probe->working.load(); }));
    std::thread canceller([&] { task->Cancel(); });
    task->Finish();
    canceller.join();
    task->Join();
    late += probe->cancelsAfterEnd;
  }
  EXPECT_EQ(late, 0);

  Scoped<ScriptedHandler> task = MakeTask();
  ASSERT_TRUE(task->Start());
  ASSERT_TRUE(WaitUntil([&] { return m_probe->working.load(); }));
  task->Finish();
  task->Join();
  const int cancels = m_probe->cancels;
  EXPECT_FALSE(task->Cancel());
  EXPECT_FALSE(task->IsCancelled());
  EXPECT_EQ(m_probe->cancels, cancels);
  const int works = m_probe->works;
  ASSERT_TRUE(task->Start());
  ASSERT_TRUE(WaitUntil([&] { return m_probe->works == works + 1; }));
  task->Finish();
  task->Join();
}

// Every holder lets go while the work still runs: the task lives on until its thread is done
// with it, and is then destroyed on that thread (whose own join returns at once).
TEST_F(AsyncTaskTest, ATaskOutlivesItsHoldersWhileItsThreadRuns) {
  // A plain pointer, so it adds no reference of its own. It stays valid after the block because
  // the running thread still holds the task, but only until Finish; from then on the test looks at
  // the probe alone.
  ScriptedHandler* raw = nullptr;
  {
    Scoped<ScriptedHandler> task = MakeTask({}, "Held Task");
    raw = task.Get();
    ASSERT_TRUE(task->Start());
    ASSERT_TRUE(WaitUntil([&] { return m_probe->working.load(); }));
  }
  EXPECT_FALSE(m_probe->destroyed);
  raw->Finish();
  ASSERT_TRUE(WaitUntil([&] { return m_probe->destroyed.load(); }));
  EXPECT_FALSE(m_probe->destroyedWhileWorking);
  std::lock_guard<std::mutex> lock(m_probe->mutex);
  EXPECT_EQ(m_probe->destroyThread, "Held Task");
}

TEST_F(AsyncTaskTest, AThreadTheSystemRefusesLeavesTheTaskIdle) {
  Scoped<ScriptedHandler> task = MakeTask();
  // No stack of that size can be mapped.
  Quillmar::Thread::SetDefaultStackSize(size_t{1} << 50);
  // 1 << 50 bytes is 1 PiB, so making the thread fails and Start reports it by returning false.
  EXPECT_FALSE(task->Start());
  EXPECT_FALSE(task->IsRunning());
  EXPECT_FALSE(task->IsFinished());
  EXPECT_FALSE(task->HasStarted());
  // Start takes a reference for the thread. It has to be given back when no thread comes to life,
  // or the task would never be destroyed.
  EXPECT_EQ(task->RefCount(), 1) << "the thread's reference went with it";
  Quillmar::Thread::SetDefaultStackSize(0);
  ASSERT_TRUE(task->Start());
  task->Finish();
  task->Join();
  EXPECT_EQ(m_probe->works, 1);
}

TEST_F(AsyncTaskTest, SerializedOperationsRunOneAtATime) {
  struct Case {
    const char* name;
    bool installGuard;
  } cases[] = {{"built-in gate", false}, {"installed guard", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The installed guard captures this by reference, so the guard is removed at the end of the
    // round, before the counter goes out of scope.
    std::atomic<int> acquired{0};
    if (c.installGuard) {
      SetSerializedRunGuard([&acquired] {
        ++acquired;
        // Holds the gate from construction until its last reference goes. A std::mutex must be
        // unlocked by the thread that locked it, so this guard relies on being acquired and
        // released on the same thread.
        struct Holder : Quillmar::Lock::RefCounted {
          Holder() { Gate().lock(); }
          ~Holder() override { Gate().unlock(); }
          // Static, because each acquisition makes a new Holder and they must all contend for one
          // mutex.
          static std::mutex& Gate() {
            static std::mutex gate;
            return gate;
          }
        };
        return Scoped<Quillmar::Lock::RefCounted>(new Holder());
      });
    }
    auto firstProbe = std::make_shared<TaskProbe>();
    auto secondProbe = std::make_shared<TaskProbe>();
    auto freeProbe = std::make_shared<TaskProbe>();
    auto first = MakeScoped<ScriptedHandler>(firstProbe, Script{}, "First", true);
    auto second = MakeScoped<ScriptedHandler>(secondProbe, Script{}, "Second", true);
    auto parallel = MakeScoped<ScriptedHandler>(freeProbe, Script{}, "Parallel", false);
    ASSERT_TRUE(first->Start());
    // The first task must be inside its work, and so hold the guard, before the second is started;
    // otherwise the second could get in first.
    ASSERT_TRUE(WaitUntil([&] { return firstProbe->working.load(); }));
    ASSERT_TRUE(second->Start());
    ASSERT_TRUE(parallel->Start());
    // The unserialised task runs beside the first one; the second waits for the guard.
    ASSERT_TRUE(WaitUntil([&] { return freeProbe->working.load(); }));
    EXPECT_EQ(secondProbe->works, 0);
    EXPECT_FALSE(second->HasStarted());
    first->Finish();
    ASSERT_TRUE(WaitUntil([&] { return secondProbe->working.load(); }));
    // The second task is working by now, so the first must have left its work: the two did not
    // overlap.
    EXPECT_TRUE(firstProbe->workReturned);
    second->Finish();
    parallel->Finish();
    EXPECT_TRUE(first->Join());
    EXPECT_TRUE(second->Join());
    EXPECT_TRUE(parallel->Join());
    // Two calls, for the first and second task; the parallel one never asks. With the built-in
    // gate the counter stays at 0.
    EXPECT_EQ(acquired, c.installGuard ? 2 : 0);
    SetSerializedRunGuard({});
  }
}

TEST_F(AsyncTaskTest, AnExceptionOutOfTheWorkFreesTheGuardAndKeepsTheOperation) {
  std::atomic<bool> ended{false};
  Scoped<ScriptedHandler> failing = MakeTask({.throws = true}, "Failing", true);
  failing->SetOperation(MakeScoped<ScriptedOperation>(&ended));
  // Finished in advance, so that the body does not wait when it runs on this thread below.
  failing->Finish();
  // Run lets the exception through to its caller and skips the steps after the work, the
  // operation's release and the save request.
  EXPECT_THROW(failing->Run(), std::runtime_error);
  EXPECT_FALSE(ended) << "the release is skipped";
  EXPECT_EQ(m_flushes, 0);
  // On its own thread the exception is logged and ends the thread; the guard is free again.
  ASSERT_TRUE(failing->Start());
  // Returns only if the throwing Run above let go of the guard; otherwise the thread would wait
  // for it forever.
  EXPECT_TRUE(failing->Join());
  EXPECT_TRUE(Logged("Task \"Failing\" ended with an exception: scripted failure\n", kLogErrors));
  auto probe = std::make_shared<TaskProbe>();
  auto next = MakeScoped<ScriptedHandler>(probe, Script{}, "Next", true);
  next->Finish();
  // The body's own result, reached only when the guard could be taken once more.
  EXPECT_EQ(next->Run(), 7u);
  // Drops the last reference to the task, and the operation it still held ends with it.
  failing.Reset();
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace Vedev::Testing
