#include "core/System/Jobs/Jobs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/Testing/WaitUntil.h"

namespace Quillmar::Jobs {
namespace {

using Quillmar::Testing::WaitUntil;

// The jobs' waits run on pool threads that a loaded machine may hold back a long time.
constexpr std::chrono::seconds kPatience{30};

struct Number : JobData {
  explicit Number(int v) : value(v) {}
  int value;
};

enum class Behaviour { kSucceed, kFail, kNoOutput, kThrow, kWaitForGate };

// The log of runs shared by the jobs of a test, and a gate that kWaitForGate jobs wait for.
struct Journal {
  std::mutex mutex;
  std::vector<std::string> runs;
  std::vector<std::thread::id> threads;
  std::atomic<bool> gateOpen{false};

  std::vector<std::string> Runs() {
    std::lock_guard<std::mutex> lock(mutex);
    return runs;
  }
};

// Adds its inputs and 1; logs its name.
class AddJob : public Job {
 public:
  AddJob(Journal* journal, std::string name, int inputs, uint32_t key = 0,
         Behaviour behaviour = Behaviour::kSucceed)
      : Job(inputs),
        m_journal(journal),
        m_name(std::move(name)),
        m_key(key),
        m_behaviour(behaviour) {}

  bool Run() override {
    {
      std::lock_guard<std::mutex> lock(m_journal->mutex);
      m_journal->runs.push_back(m_name);
      m_journal->threads.push_back(std::this_thread::get_id());
    }
    switch (m_behaviour) {
      case Behaviour::kFail:
        return false;
      case Behaviour::kNoOutput:
        return true;
      case Behaviour::kThrow:
        throw std::runtime_error("job failed");
      case Behaviour::kWaitForGate:
        while (!m_journal->gateOpen.load()) usleep(500);
        break;
      case Behaviour::kSucceed:
        break;
    }
    int sum = 1;
    for (int32_t slot = 0; slot < InputCount(); ++slot) {
      sum += static_cast<Number*>(GetInput(slot))->value;
    }
    SetOutput(new Number(sum));
    return true;
  }
  uint32_t GetPoolKey() override { return m_key; }

 private:
  Journal* m_journal;
  std::string m_name;
  uint32_t m_key;
  Behaviour m_behaviour;
};

// Calls Update until it answers false; false when that does not happen within a few seconds.
bool RunToEnd(JobController* controller) {
  for (int i = 0; i < 20000; ++i) {
    if (!controller->Update()) return true;
    usleep(200);
  }
  return false;
}

class JobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(m_controller.AddWorkerPool(2), 0);
    ASSERT_EQ(m_controller.AddWorkerPool(1), 1);
    m_controller.MapKeyToPool(7, 1);
  }

  RefPtr<Job> Make(const std::string& name, int inputs, Behaviour behaviour = Behaviour::kSucceed,
                   uint32_t key = 0) {
    return RefPtr<Job>(new AddJob(&m_journal, name, inputs, key, behaviour));
  }

  // A -> B -> C; A has no inputs.
  void Chain(JobGraph* graph, Behaviour first) {
    JobController::AddJob(graph, Make("A", 0, first));
    JobController::AddJob(graph, Make("B", 1, Behaviour::kSucceed, 7));
    JobController::AddJob(graph, Make("C", 1));
    ASSERT_EQ(JobController::Connect(graph, 0, 1, 0), 1);
    ASSERT_EQ(JobController::Connect(graph, 1, 2, 0), 1);
  }

  Journal m_journal;
  JobController m_controller;
};

TEST_F(JobsTest, ChainRunsInOrderAcrossPoolsAndPassesData) {
  JobGraph graph;
  Chain(&graph, Behaviour::kSucceed);
  ASSERT_EQ(JobController::Assign(&graph, &m_controller), 1);
  EXPECT_EQ(m_controller.GetTotalPending(), 1u) << "only A can start";
  EXPECT_EQ(m_controller.GetPendingCount(0), 1u);

  ASSERT_TRUE(RunToEnd(&m_controller));
  EXPECT_EQ(m_journal.Runs(), (std::vector<std::string>{"A", "B", "C"}));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(JobController::GetJob(&graph, i)->Succeeded());
  const RefPtr<Job> last = JobController::GetJob(&graph, 2);
  ASSERT_NE(last->GetOutput(), nullptr);
  EXPECT_EQ(static_cast<Number*>(last->GetOutput())->value, 3);
  EXPECT_EQ(JobController::GetJob(&graph, 0)->GetOutput(), nullptr) << "moved to B";
  EXPECT_FALSE(m_controller.Update());
}

TEST_F(JobsTest, FailureSkipsTheRestOfTheChain) {
  for (Behaviour first : {Behaviour::kFail, Behaviour::kNoOutput, Behaviour::kThrow}) {
    m_journal.runs.clear();
    JobGraph graph;
    Chain(&graph, first);
    ASSERT_EQ(JobController::Assign(&graph, &m_controller), 1);
    ASSERT_TRUE(RunToEnd(&m_controller));
    EXPECT_EQ(m_journal.Runs(), std::vector<std::string>{"A"}) << static_cast<int>(first);
    EXPECT_EQ(JobController::GetJob(&graph, 0)->Succeeded(), first == Behaviour::kNoOutput);
    for (int i = 1; i < 3; ++i) {
      const RefPtr<Job> job = JobController::GetJob(&graph, i);
      EXPECT_FALSE(job->Succeeded());
      EXPECT_TRUE(job->Skipped());
    }
  }
}

TEST_F(JobsTest, ConnectRefusesEdgesThatBreakTheShape) {
  JobGraph graph;
  JobController::AddJob(&graph, Make("A", 0));
  JobController::AddJob(&graph, Make("B", 2));
  JobController::AddJob(&graph, Make("C", 1));
  JobController::GetJob(&graph, 2)->SetInput(0, new Number(1));
  ASSERT_EQ(JobController::Connect(&graph, 0, 1, 0), 1);
  struct Case {
    const char* name;
    int32_t source, target, slot;
  };
  const Case cases[] = {
      {"second edge from one source", 0, 1, 1},
      {"slot taken by an edge", 2, 1, 0},
      {"pre-filled slot", 1, 2, 0},
      {"slot beyond the inputs", 1, 2, 1},
      {"negative slot", 1, 2, -1},
      {"source out of range", 3, 1, 1},
      {"negative target", 1, -1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JobController::Connect(&graph, c.source, c.target, c.slot), 0) << c.name;
  }
  EXPECT_EQ(JobController::GetJob(&graph, 3), nullptr);
  EXPECT_EQ(JobController::GetJob(&graph, -1), nullptr);
}

TEST_F(JobsTest, AssignRefusesInvalidGraphsAndQueuesNothing) {
  // A -> B -> A: a cycle.
  JobGraph loop;
  JobController::AddJob(&loop, Make("A", 1));
  JobController::AddJob(&loop, Make("B", 1));
  ASSERT_EQ(JobController::Connect(&loop, 0, 1, 0), 1);
  ASSERT_EQ(JobController::Connect(&loop, 1, 0, 0), 1);
  EXPECT_TRUE(JobController::HasCycle(&loop, 0));
  EXPECT_EQ(JobController::Assign(&loop, &m_controller), 0);

  // An input neither given nor connected.
  JobGraph open;
  JobController::AddJob(&open, Make("A", 1));
  EXPECT_EQ(JobController::Assign(&open, &m_controller), 0);

  // An input given after it was connected.
  JobGraph twice;
  JobController::AddJob(&twice, Make("A", 0));
  JobController::AddJob(&twice, Make("B", 1));
  ASSERT_EQ(JobController::Connect(&twice, 0, 1, 0), 1);
  JobController::GetJob(&twice, 1)->SetInput(0, new Number(1));
  EXPECT_EQ(JobController::Assign(&twice, &m_controller), 0);

  EXPECT_EQ(m_controller.GetTotalPending(), 0u);
  EXPECT_FALSE(m_controller.Update());
  EXPECT_TRUE(m_journal.Runs().empty());
}

// A finished job's successor is handed on by the pool thread that ran it: after the owner's
// first round the chain runs to its end without another, across both pools.
TEST_F(JobsTest, PoolThreadsHandTheChainOnWithoutTheOwnersRounds) {
  JobGraph graph;
  Chain(&graph, Behaviour::kSucceed);
  ASSERT_EQ(JobController::Assign(&graph, &m_controller), 1);
  ASSERT_TRUE(m_controller.Update());  // hands A out; no other round until C has run
  ASSERT_TRUE(WaitUntil([&] { return m_journal.Runs().size() == 3; }, kPatience));
  EXPECT_EQ(m_journal.Runs(), (std::vector<std::string>{"A", "B", "C"}));
  ASSERT_TRUE(RunToEnd(&m_controller));
  EXPECT_EQ(static_cast<Number*>(JobController::GetJob(&graph, 2)->GetOutput())->value, 3);
}

// The owner is woken where its round has something to do: at the end of a chain, or where a job
// failed or gave nothing; not for each job whose output a pool thread passed on.
TEST_F(JobsTest, TheOwnerIsWokenOnlyWhereItsRoundHasSomethingToDo) {
  constexpr uint32_t kLongMs = 120000;
  struct Case {
    Behaviour first;
    std::vector<std::string> runsWhenWoken;
  } cases[] = {
      {Behaviour::kSucceed, {"A", "B", "C"}},
      {Behaviour::kFail, {"A"}},
      {Behaviour::kNoOutput, {"A"}},
  };
  for (const Case& c : cases) {
    m_journal.runs.clear();
    JobGraph graph;
    Chain(&graph, c.first);
    ASSERT_EQ(JobController::Assign(&graph, &m_controller), 1);
    const uint64_t seen = m_controller.ChangeCount();
    ASSERT_TRUE(m_controller.Update());
    EXPECT_EQ(m_controller.WaitForChange(seen, kLongMs), seen + 1);
    EXPECT_EQ(m_journal.Runs(), c.runsWhenWoken);
    ASSERT_TRUE(RunToEnd(&m_controller));
    EXPECT_EQ(m_controller.ChangeCount(), seen + 1);
  }
}

// A job lets go of its inputs once it ran, on its pool thread: a buffer read by one job of a
// chain is not held until the whole chain ends.
TEST_F(JobsTest, InputsAreLetGoOnThePoolThreadOnceTheJobRan) {
  struct Watched : Number {
    Watched(std::atomic<bool>* freed, std::atomic<std::thread::id>* on)
        : Number(5), freed(freed), on(on) {}
    ~Watched() override {
      *on = std::this_thread::get_id();
      *freed = true;
    }
    std::atomic<bool>* freed;
    std::atomic<std::thread::id>* on;
  };
  std::atomic<bool> freed{false};
  std::atomic<std::thread::id> on{};
  JobGraph graph;
  JobController::AddJob(&graph, Make("A", 1));
  JobController::AddJob(&graph, Make("B", 1, Behaviour::kWaitForGate));
  JobController::GetJob(&graph, 0)->SetInput(0, new Watched(&freed, &on));
  ASSERT_EQ(JobController::Connect(&graph, 0, 1, 0), 1);
  ASSERT_EQ(JobController::Assign(&graph, &m_controller), 1);
  ASSERT_TRUE(m_controller.Update());
  ASSERT_TRUE(WaitUntil([&] { return m_journal.Runs().size() == 2; }, kPatience))
      << "B waits at its gate";
  EXPECT_TRUE(WaitUntil([&] { return freed.load(); }, kPatience)) << "the graph still holds A";
  EXPECT_NE(on.load(), std::this_thread::get_id());
  m_journal.gateOpen = true;
  ASSERT_TRUE(RunToEnd(&m_controller));
  EXPECT_EQ(static_cast<Number*>(JobController::GetJob(&graph, 1)->GetOutput())->value, 7);
}

// A successor that runs inline waits in its queue for the owner's round and runs on the
// owner's thread, never on the pool thread that finished its input.
TEST_F(JobsTest, AnInlineSuccessorRunsOnlyInTheOwnersRound) {
  JobGraph graph;
  JobController::AddJob(&graph, Make("A", 0));
  JobController::AddJob(&graph, Make("here", 1));
  JobController::GetJob(&graph, 1)->SetRunInline(true);
  ASSERT_EQ(JobController::Connect(&graph, 0, 1, 0), 1);
  ASSERT_EQ(JobController::Assign(&graph, &m_controller), 1);
  ASSERT_TRUE(m_controller.Update());
  // A's thread queued "here" and left it there.
  ASSERT_TRUE(WaitUntil([&] { return m_controller.GetPendingCount(0) == 1; }, kPatience));
  EXPECT_EQ(m_journal.Runs(), std::vector<std::string>{"A"});
  ASSERT_TRUE(RunToEnd(&m_controller));
  EXPECT_EQ(m_journal.Runs(), (std::vector<std::string>{"A", "here"}));
  ASSERT_EQ(m_journal.threads.size(), 2u);
  EXPECT_EQ(m_journal.threads[1], std::this_thread::get_id());
}

TEST_F(JobsTest, GraphOfOneJobRuns) {
  JobGraph graph;
  JobController::AddJob(&graph, Make("alone", 1));
  JobController::GetJob(&graph, 0)->SetInput(0, new Number(41));
  ASSERT_EQ(JobController::Assign(&graph, &m_controller), 1);
  ASSERT_TRUE(RunToEnd(&m_controller));
  EXPECT_EQ(m_journal.Runs(), std::vector<std::string>{"alone"});
  EXPECT_EQ(static_cast<Number*>(JobController::GetJob(&graph, 0)->GetOutput())->value, 42);
}

TEST_F(JobsTest, KeysChoosePoolsAndInlineJobsRunHere) {
  EXPECT_TRUE(m_controller.Enqueue(Make("mapped", 0, Behaviour::kSucceed, 7)));
  EXPECT_TRUE(m_controller.Enqueue(Make("unmapped", 0, Behaviour::kSucceed, 99)));
  EXPECT_FALSE(m_controller.Enqueue(Make("not ready", 1)));
  EXPECT_EQ(m_controller.GetPendingCount(0), 1u);
  EXPECT_EQ(m_controller.GetPendingCount(1), 1u);
  ASSERT_TRUE(RunToEnd(&m_controller));

  RefPtr<Job> here = Make("inline", 0);
  here->SetRunInline(true);
  m_journal.threads.clear();
  ASSERT_TRUE(m_controller.Enqueue(here));
  ASSERT_TRUE(RunToEnd(&m_controller));
  ASSERT_EQ(m_journal.threads.size(), 1u);
  EXPECT_EQ(m_journal.threads[0], std::this_thread::get_id());
}

TEST_F(JobsTest, WaitForAllLetsRunningJobsFinishAndStartsNoQueuedOne) {
  JobController controller;
  ASSERT_EQ(controller.AddWorkerPool(1), 0);
  ASSERT_TRUE(controller.Enqueue(Make("running", 0, Behaviour::kWaitForGate)));
  ASSERT_TRUE(controller.Enqueue(Make("queued", 0)));
  EXPECT_TRUE(controller.Update());  // hands "running" to the one thread
  ASSERT_TRUE([&] {
    for (int i = 0; i < 5000 && m_journal.Runs().empty(); ++i) usleep(1000);
    return !m_journal.Runs().empty();
  }());

  std::thread waiter([&] { controller.WaitForAll(); });
  // The gate opens once the pools are stopped: the thread of "running" would hand out
  // "queued" itself otherwise.
  ASSERT_TRUE([&] {
    for (int i = 0; i < 20000 && controller.GetTotalPending() != 0; ++i) usleep(500);
    return controller.GetTotalPending() == 0;
  }());
  m_journal.gateOpen = true;
  waiter.join();
  EXPECT_FALSE(controller.Update());
  EXPECT_EQ(m_journal.Runs(), std::vector<std::string>{"running"});
  EXPECT_EQ(controller.GetTotalPending(), 0u);

  EXPECT_TRUE(controller.Enqueue(Make("after stop", 0)));
  EXPECT_TRUE(controller.Update()) << "stopped pools keep jobs queued";
  controller.ResumeAll();
  ASSERT_TRUE(RunToEnd(&controller));
  EXPECT_EQ(m_journal.Runs(), (std::vector<std::string>{"running", "after stop"}));
}

// The owner's wait between rounds ends when a job finishes (or on a Wake), not on a clock.
TEST_F(JobsTest, TheOwnersWaitEndsWhenAJobFinishes) {
  constexpr uint32_t kLongMs = 120000;
  ASSERT_TRUE(m_controller.Enqueue(Make("gated", 0, Behaviour::kWaitForGate)));
  const uint64_t seen = m_controller.ChangeCount();
  ASSERT_TRUE(m_controller.Update());  // hands the job to a thread
  std::thread opener([&] {
    while (m_journal.Runs().empty()) std::this_thread::yield();
    m_journal.gateOpen = true;
  });
  EXPECT_NE(m_controller.WaitForChange(seen, kLongMs), seen);
  opener.join();
  ASSERT_TRUE(RunToEnd(&m_controller));

  const uint64_t idle = m_controller.ChangeCount();
  std::thread waker([&] { m_controller.Wake(); });
  EXPECT_NE(m_controller.WaitForChange(idle, kLongMs), idle);
  waker.join();
}

TEST(JobControllerTest, DerivedControllerMakesItsOwnPools) {
  class CountingController : public JobController {
   public:
    WorkerPool* CreateWorkerPool(int32_t threads) override {
      ++made;
      return JobController::CreateWorkerPool(threads + 1);
    }
    int made = 0;
  };
  CountingController controller;
  EXPECT_EQ(controller.AddWorkerPool(1), 0);
  EXPECT_EQ(controller.AddWorkerPool(1), 1);
  EXPECT_EQ(controller.made, 2);
  EXPECT_EQ(controller.GetTotalPending(), 0u);
}

TEST(JobControllerTest, NoPoolsMeansNothingToDo) {
  JobController controller;
  Journal journal;
  EXPECT_FALSE(controller.Update());
  EXPECT_FALSE(controller.Enqueue(RefPtr<Job>(new AddJob(&journal, "x", 0))));
  EXPECT_EQ(controller.GetTotalPending(), 0u);
}

}  // namespace
}  // namespace Quillmar::Jobs
