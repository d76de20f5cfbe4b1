/*
 * Exercises the thread pool and the worker set with real threads. BlockingTask notes what its
 * worker sees, signals started and then occupies the worker until release is set, so a test knows
 * exactly when a worker is busy. Finish ends such a task, joins it and drops the test's reference.
 * The deletion tests compare counts taken through ForEachThread before and after, to show that no
 * worker or record stays behind.
 */
#include "core/System/Thread/Pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace Quillmar::Thread {
namespace {

// A task that reports which thread ran it and blocks until released.
struct BlockingTask {
  BlockingTask() {
    Lock::EventCreate(&started);
    Lock::EventCreate(&release);
  }
  ~BlockingTask() {
    Lock::EventDestroy(&started);
    Lock::EventDestroy(&release);
  }
  // The plain fields are written before started is set, so a test may read them only after
  // WaitStarted succeeded. The 7 is checked later as the record's exit code.
  static uint32_t Run(void* argument) {
    auto* task = static_cast<BlockingTask*>(argument);
    task->workerRecord = GetCurrentRecord();
    task->currentThread = GetCurrentThread();
    task->workerName = task->workerRecord->Name();
    Lock::EventSet(&task->started);
    Lock::EventWait(&task->release);
    return 7;
  }
  // The wait is limited, so a task that never starts fails the test instead of hanging it.
  bool WaitStarted() { return Lock::EventWaitTimeout(10000, &started) != nullptr; }

  Lock::Event started;
  Lock::Event release;
  Record* workerRecord = nullptr;
  Record* currentThread = nullptr;
  std::string workerName;
};

// Counts the live pool worker threads.
int LiveWorkers() {
  // Counts the workers of every pool in the process, so callers compare against a count taken
  // beforehand.
  int count = 0;
  ForEachThread(
      [](Record* record, void* argument) {
        // Compares the text, because a record carries its own copy of the name. Records that have
        // ended but are still referenced are left out.
        if (std::string(record->Name()) == kPoolWorkerThreadName && IsRunning(record)) {
          ++*static_cast<int*>(argument);
        }
      },
      &count);
  return count;
}

// Lets the task end, waits for it and drops the caller's reference.
void Finish(BlockingTask& task, Record* record) {
  // Must come before Join, which would otherwise wait forever on a task still blocked on release.
  Lock::EventSet(&task.release);
  Join(record);
  Release(record);
}

TEST(PoolTest, MaximumRefusesTheTaskPastItAndAFreedWorkerIsReused) {
  Pool* pool = nullptr;
  // One worker at the start and at most two, so the second task makes the pool grow.
  ASSERT_EQ(PoolCreate(&pool, 1, 2, 0, 1), 1);
  BlockingTask first, second, third;
  Record* firstRecord = nullptr;
  Record* secondRecord = nullptr;
  Record* refused = nullptr;
  ASSERT_EQ(CreateInPool(pool, &BlockingTask::Run, &first, &firstRecord, false, 0), 1);
  ASSERT_EQ(CreateInPool(pool, &BlockingTask::Run, &second, &secondRecord, false, 0), 1);
  ASSERT_TRUE(first.WaitStarted());
  ASSERT_TRUE(second.WaitStarted());
  EXPECT_NE(first.workerRecord, second.workerRecord);

  // Both workers are known to be held by the first two tasks here, so the refusal comes from the
  // maximum and not from timing.
  EXPECT_EQ(CreateInPool(pool, &BlockingTask::Run, &third, &refused, false, 0), 0);
  EXPECT_EQ(refused, nullptr);

  Lock::EventSet(&first.release);
  EXPECT_EQ(Join(firstRecord), 1);
  // The record can still be read after the task has ended because the test keeps its reference
  // until the Release further down.
  EXPECT_FALSE(IsRunning(firstRecord));
  EXPECT_EQ(firstRecord->exitCode.load(), 7u);
  // The worker pushes itself back on the idle stack right after the task's record ends.
  for (int i = 0; i < 10000 && pool->idle.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  Record* thirdRecord = nullptr;
  ASSERT_EQ(CreateInPool(pool, &BlockingTask::Run, &third, &thirdRecord, false, 0), 1);
  ASSERT_TRUE(third.WaitStarted());
  EXPECT_EQ(third.workerRecord, first.workerRecord) << "the freed worker runs the next task";
  // Still two: the third task did not add a worker.
  EXPECT_EQ(pool->all.size(), 2u);

  Release(firstRecord);
  Finish(second, secondRecord);
  Finish(third, thirdRecord);
  PoolDelete(pool);
}

class OneWorkerPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(PoolCreate(&m_pool, 1, 0, 0, 0), 1); }
  void TearDown() override { PoolDelete(m_pool); }
  Pool* m_pool = nullptr;
};

TEST_F(OneWorkerPoolTest, TaskSeesItsOwnRecordOnANamedWorker) {
  BlockingTask task;
  Record* record = nullptr;
  ASSERT_EQ(CreateInPool(m_pool, &BlockingTask::Run, &task, &record, false, 0), 1);
  ASSERT_TRUE(task.WaitStarted());
  EXPECT_EQ(task.currentThread, record) << "GetCurrentThread answers the task, not the worker";
  EXPECT_NE(task.workerRecord, record);
  EXPECT_EQ(task.workerName, kPoolWorkerThreadName);
  EXPECT_TRUE(IsRunning(record));
  Finish(task, record);
}

TEST_F(OneWorkerPoolTest, SuspendedTaskRunsOnlyAfterStart) {
  BlockingTask task;
  Record* record = nullptr;
  ASSERT_EQ(CreateInPool(m_pool, &BlockingTask::Run, &task, &record, true, 0), 1);
  // Null means the wait ran out, which is the expected result while the task is suspended.
  EXPECT_EQ(Lock::EventWaitTimeout(20, &task.started), nullptr) << "ran before Start";
  Start(record);
  ASSERT_TRUE(task.WaitStarted());
  Finish(task, record);
}

TEST(PoolTest, RefusalsOfPoolCreateAndOfAPoolWithoutWorkers) {
  // Starts as a non-null dummy so that the null check below proves the failed call wrote to it.
  Pool* pool = reinterpret_cast<Pool*>(1);
  EXPECT_EQ(PoolCreate(&pool, 1, 0, /*reserved=*/5, 0), 0);
  EXPECT_EQ(pool, nullptr);

  // Creating a pool with no workers succeeds, but it accepts nothing, so both ways of handing it a
  // task answer 0.
  ASSERT_EQ(PoolCreate(&pool, 0, 0, 0, 0), 1);
  EXPECT_EQ(pool->accepting.load(), 0);
  BlockingTask task;
  Record* record = nullptr;
  EXPECT_EQ(CreateInPool(pool, &BlockingTask::Run, &task, &record, false, 0), 0);
  EXPECT_EQ(RunInPool(pool, &BlockingTask::Run, &task, false, 0), 0);
  PoolDelete(pool);
  EXPECT_EQ(PoolDelete(nullptr), 1);
}

TEST(PoolTest, DeletingAPoolEndsAndJoinsItsIdleWorkers) {
  // Workers of other pools, such as the default one, may be alive already, hence the baseline.
  const int before = LiveWorkers();
  Pool* pool = nullptr;
  ASSERT_EQ(PoolCreate(&pool, 3, 0, 0, 0), 1);
  EXPECT_EQ(pool->idle.size(), 3u);
  EXPECT_EQ(LiveWorkers(), before + 3);
  PoolDelete(pool);
  EXPECT_EQ(LiveWorkers(), before);
}

// A pool deleted right after it was handed a task (a job pool made and dropped at once): each
// worker either runs its task or ends without it, and never calls a task that the deletion took
// away between the worker's look at it and its call.
TEST(PoolTest, APoolDeletedAsItsWorkersWakeForTheirTasksEndsCleanly) {
  // Counts all live records and not just workers, so a task record that was never freed shows up
  // too.
  const auto records = [] {
    int count = 0;
    ForEachThread([](Record*, void* argument) { ++*static_cast<int*>(argument); }, &count);
    return count;
  };
  const int before = records();
  std::atomic<int> ran{0};
  const Entry count = [](void* argument) -> uint32_t {
    static_cast<std::atomic<int>*>(argument)->fetch_add(1);
    return 0;
  };
  // The deletion has to fall between a worker's wake-up and its call, a short window, so the round
  // is repeated many times.
  for (int round = 0; round < 1000; ++round) {
    Pool* pool = nullptr;
    ASSERT_EQ(PoolCreate(&pool, 2, 2, 0, 0), 1);
    ASSERT_EQ(RunInPool(pool, count, &ran, false, 0), 1);
    ASSERT_EQ(RunInPool(pool, count, &ran, false, 0), 1);
    PoolDelete(pool);
  }
  // 1000 rounds of two tasks give 2000 at most; tasks taken away by the deletion make it fewer.
  EXPECT_LE(ran.load(), 2000);
  // A task that was not run was ended and let go all the same: no record is left over.
  EXPECT_EQ(records(), before);
}

TEST(PoolTest, DefaultPoolRunsTasksWithoutAReferenceKept) {
  // Static, so that the lambda can use it without a capture; only a captureless lambda converts to
  // the plain function pointer Entry.
  static Lock::Event ran;
  Lock::EventCreate(&ran);
  ASSERT_EQ(RunInDefaultPool(
                [](void*) -> uint32_t {
                  Lock::EventSet(&ran);
                  return 0;
                },
                nullptr, false, 0),
            1);
  EXPECT_NE(Lock::EventWaitTimeout(10000, &ran), nullptr);
  EXPECT_NE(GetDefaultPoolForTesting(), nullptr);
  Lock::EventDestroy(&ran);
}

TEST(PoolTest, SetValueReachesPoolWorkersAndIdleRecords) {
  Pool* pool = nullptr;
  ASSERT_EQ(PoolCreate(&pool, 2, 0, 0, 1), 1);
  PoolSetValue(pool, 99);
  EXPECT_EQ(pool->value, 99u);
  // The value must reach both the worker and the record of its thread.
  for (PoolWorker* worker : pool->all) {
    EXPECT_EQ(worker->value.load(), 99u);
    EXPECT_EQ(worker->thread->poolValue.load(), 99u);
  }
  PoolDelete(pool);
}

TEST(WorkerSetTest, TakesUpToTheMaximumAndReusesGivenBackWorkersLastInFirstOut) {
  WorkerSet* set = WorkerSetCreate(2);
  ASSERT_NE(set, nullptr);
  SetWorker* workers[3] = {};
  // Three are asked for but the set holds two, so workers[2] stays null and is free to serve as
  // the output of the refused call.
  ASSERT_EQ(WorkerSetTake(set, 3, workers), 2);
  EXPECT_EQ(WorkerSetTake(set, 1, workers + 2), 0) << "the maximum is in use";

  static std::atomic<int> calls{0};
  workers[0]->function = [](void*) { calls.fetch_add(1); };
  Lock::EventSet(&workers[0]->wake);
  // The worker clears its function before it sets done, so both checks below are valid once this
  // returns.
  SetWorkerWait(workers[0]);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(workers[0]->function, nullptr);

  // Pushes workers[0] and then workers[1], which leaves workers[1] on top of the free stack.
  WorkerSetGiveBack(set, 2, workers);
  SetWorker* again[2] = {};
  ASSERT_EQ(WorkerSetTake(set, 1, again), 1);
  EXPECT_EQ(again[0], workers[1]) << "the last given back is the first handed out";
  WorkerSetGiveBack(set, 1, again);
  // A count of 0 returns before the array is touched, so null is allowed.
  WorkerSetGiveBack(set, 0, nullptr);
  // Two taken, two returned, one taken, one returned: the count is back at 0, and the destruction
  // below finds both workers on the free stack.
  EXPECT_EQ(set->inUse, 0);
  WorkerSetDestroy(set);
}

}  // namespace
}  // namespace Quillmar::Thread
