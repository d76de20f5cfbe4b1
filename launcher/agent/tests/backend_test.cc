// The backend: the command queue and its thread, the result queue, the executor's retries and
// cancels, and the trackers, first over a scripted client, then end to end over the Vedev client
// and the built Vedev, with the demo's data from a loopback maker.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "core/System/Thread/Thread.h"
#include "core/Testing/WaitUntil.h"
#include "launcher/agent/Backend.h"
#include "launcher/agent/Engine.h"
#include "launcher/agent/tests/AgentTestSupport.h"
#include "launcher/agent/tests/RunningVedev.h"

namespace Corvane {
namespace {

using Clock = std::chrono::steady_clock;
using Quillmar::Testing::WaitUntil;
// The core's timed waits count 1 ms steps of the core clock, which end a little before the
// steady clock's milliseconds do: a wait "of the whole time-out" is checked to 95 %.
constexpr auto kCoreClockSlack = std::chrono::microseconds(950);

// A result of the class each code's result has, as the Vedev client would build it.
void MakeResultFor(const CommandRecord& record, ByteBuffer& buffer) {
  // The class must match what a step later asks of the buffer through CheckResult. Codes without a
  // case get a DeleteResult, which the cancel polls of code 13 rely on.
  switch (record.code) {
    case 2: case 10: case 12: case 37: UpdateProgressResult::Create(record, buffer); break;
    case 5: InstallTicketResult::Create(record, buffer); break;
    case 7: case 8: case 9: InstallResult::Create(record, buffer); break;
    case 11: case 19: VersionResult::Create(record, buffer); break;
    case 35: CorvaneUpdateProgressResult::Create(record, buffer); break;
    case 41: BackfillProgressResult::Create(record, buffer); break;
    case 40: BackfillStartResult::Create(record, buffer); break;
    case 20: case 34: case 36: UpdateResult::Create(record, buffer); break;
    default: DeleteResult::Create(record, buffer); break;
  }
}

// One PerformOperation as the client received it, held by value so that a test can read it after
// the backend is gone. `thread` is the name in the core's thread record, empty when the calling
// thread has none.
struct Call {
  int32_t code;
  std::string uid;
  OptionMap options;
  std::string thread;
};

// What the scripted client did and will do; outlives the client, which the backend deletes.
struct ClientScript {
  // Fills the result (already made for the code) and answers; may throw EngineException.
  using Step = std::function<bool(const CommandRecord& record, ByteBuffer& buffer)>;

  // Held just while data is read or copied, not while a step or check runs, so a blocked step
  // doesn't keep the test from calling Count or Calls.
  std::mutex mutex;
  std::vector<Call> calls;         // guarded by mutex
  std::map<int32_t, Step> steps;   // guarded by mutex
  // Set by the client's destructor; a test reads it after resetting the backend to see that the
  // client went too.
  std::atomic<bool> clientDeleted{false};
  // Command 3 alone (EnsureAgentRunning): runs this when set; the threads it ran on.
  std::function<bool()> check;     // guarded by mutex
  std::vector<std::string> checkThreads;  // guarded by mutex
  // The agent-running query's answer, and how often it was asked.
  std::atomic<bool> vedevAnswers{true};
  std::atomic<int> queries{0};

  // Replaces an earlier step for the same code. A call already under way keeps the step it copied;
  // the next call gets the new one.
  void On(int32_t code, Step step) {
    std::lock_guard<std::mutex> lock(mutex);
    steps[code] = std::move(step);
  }
  // Returns a copy, so a test can walk it while the command thread and the trackers go on adding
  // calls.
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }
  // The codes in the order in which the calls entered the client, with commands and tracker polls
  // interleaved.
  std::vector<int32_t> Codes() {
    std::vector<int32_t> codes;
    for (const Call& call : Calls()) codes.push_back(call.code);
    return codes;
  }
  // Adds each comparison as 0 or 1: calls 20, 3, 20 give 2 for code 20. Attempts that threw count
  // as well, since a call is recorded before its step runs.
  int Count(int32_t code) {
    int count = 0;
    for (const Call& call : Calls()) count += call.code == code;
    return count;
  }
};

// The backend takes ownership of the client, so a test steers and reads it through the shared
// script instead of a pointer to the client.
class ScriptedClient final : public AgentInterface {
 public:
  explicit ScriptedClient(std::shared_ptr<ClientScript> script) : m_script(std::move(script)) {}
  ~ScriptedClient() override { m_script->clientDeleted = true; }

  bool PerformOperation(const CommandRecord& record, ByteBuffer& buffer) override {
    // Copied under the lock and run after it is released: a step may block for long, and the test
    // must be able to look at the calls meanwhile.
    ClientScript::Step step;
    {
      std::lock_guard<std::mutex> lock(m_script->mutex);
      const Quillmar::Thread::Record* thread = Quillmar::Thread::GetCurrentRecord();
      // Recorded ahead of the step, so an attempt that throws is seen too; the retry tests count
      // on this.
      m_script->calls.push_back(
          {record.code, record.uid, record.options, thread != nullptr ? thread->Name() : ""});
      auto found = m_script->steps.find(record.code);
      if (found != m_script->steps.end()) step = found->second;
    }
    // These codes are recorded but get no result and run no step, even if one was set with On.
    if (record.code == 0 || record.code == 3 || record.code == 4) return false;
    // The result exists before the step runs, so a step just fills in fields. Without a step the
    // result stays as created and the call succeeds.
    MakeResultFor(record, buffer);
    return step ? step(record, buffer) : true;
  }
  // Leaves its mark in `checkThreads` and not in `calls`, so the backend's first check does not
  // show up in Codes() or Count(3). Those show the code 3 commands sent through PerformOperation.
  bool EnsureAgentRunning() override {
    std::function<bool()> check;
    {
      std::lock_guard<std::mutex> lock(m_script->mutex);
      const Quillmar::Thread::Record* thread = Quillmar::Thread::GetCurrentRecord();
      m_script->checkThreads.push_back(thread != nullptr ? thread->Name() : "");
      // Copied so that a check can block without holding the script's mutex, which the test needs
      // to see that the check has begun.
      check = m_script->check;
    }
    return check ? check() : true;
  }
  bool QueryAgentRunning() override {
    ++m_script->queries;
    return m_script->vedevAnswers.load();
  }

 private:
  std::shared_ptr<ClientScript> m_script;
};

class BackendTest : public testing::Test {
 protected:
  BackendTest() {
    m_entry.uid = "gm3";
    // Stands in for the trackers' sleep: it notes the pause asked for and sleeps 1 ms, so that
    // polls follow quickly while the real pause lengths can still be checked. Trackers call it on
    // their own threads, hence the mutex.
    m_settings.trackerSleep = [this](uint32_t pause) {
      {
        std::lock_guard<std::mutex> lock(m_pauseMutex);
        m_pauses.push_back(pause);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
  }
  // The backend must go before the other members. `m_pauses` and `m_pauseMutex` are declared after
  // it and would be destroyed first, while trackers could still call the sleep that uses them.
  ~BackendTest() override { m_backend.reset(); }

  Backend& Start() {
    // make_unique builds the new backend before the assignment deletes the old one. A test that
    // starts several therefore resets `m_backend` first, so that two don't work on one script.
    m_backend = std::make_unique<Backend>(m_settings, std::make_unique<ScriptedClient>(m_script));
    return *m_backend;
  }
  // The next result, waiting at most two seconds; an empty buffer when none came.
  ByteBuffer Next() {
    ByteBuffer buffer;
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    // Waits in short slices because a queue mark does not signal the waiter: it is found when a
    // wait runs out, so here after about 50 ms and not after the whole two seconds.
    while (Clock::now() < deadline && !m_backend->WaitForResult(buffer, 50)) {
    }
    return buffer;
  }
  // The uid of each followed item with the kind of its tracking, such as {"gm3", kTrackInstall}.
  std::map<std::string, int32_t> Tracked() { return m_backend->GetEngine().TrackedKindsForTesting(); }
  std::vector<uint32_t> Pauses() {
    std::lock_guard<std::mutex> lock(m_pauseMutex);
    return m_pauses;
  }

  Testing::AgentEnvironment m_environment;
  // Shared with the client, so the recorded calls can still be read after the backend has deleted
  // it.
  std::shared_ptr<ClientScript> m_script = std::make_shared<ClientScript>();
  BackendSettings m_settings;
  Game m_entry;
  std::unique_ptr<Backend> m_backend;
  std::mutex m_pauseMutex;
  std::vector<uint32_t> m_pauses;  // guarded by m_pauseMutex
  // A counter for steps that run on tracker threads. A local of the test would be gone before the
  // fixture's destructor ends the backend, and a late poll would then write to a dead variable.
  std::atomic<int> m_count{0};
};

// ---- The first check ----

TEST_F(BackendTest, TheFirstCheckRunsOnTheCommandThreadAheadOfTheQueue) {
  // The check waits for a Vedev until the test lets it go; making the backend and queuing
  // commands must not wait with it.
  std::mutex gate;
  // Closed before the backend starts, so that the check is sure to block when it reaches the gate
  // on the command thread.
  std::unique_lock<std::mutex> closed(gate);
  m_script->check = [&gate] {
    std::lock_guard<std::mutex> pass(gate);
    return true;
  };
  Backend& backend = Start();
  backend.PostVersion(m_entry);
  // Without this wait an empty call list would prove nothing, as the command thread might not have
  // run yet.
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> lock(m_script->mutex);
    return !m_script->checkThreads.empty();
  }));
  EXPECT_TRUE(m_script->Calls().empty());  // the version waits behind the check
  // The check must be let go before Next, or the version behind it could not be answered.
  closed.unlock();
  ASSERT_FALSE(Next().Empty());
  EXPECT_EQ(m_script->Codes().front(), 19);
  std::lock_guard<std::mutex> lock(m_script->mutex);
  // One entry with this name shows both that the check ran once and that it ran on the command
  // thread, not on the thread that made the backend.
  EXPECT_EQ(m_script->checkThreads,
            std::vector<std::string>{"Corvane Backend Internal Command Thread"});
}

// ---- Retries ----

TEST_F(BackendTest, ConnectionFailuresAreRetriedTenTimesThenReported) {
  // The step is not replaced, so the command fails on every attempt.
  m_script->On(20, [](const CommandRecord&, ByteBuffer&) -> bool {
    throw EngineException(4, "AgentClient POST Error - URL: u - Could not connect");
  });
  Start().StartUpdate(m_entry);
  ByteBuffer result = Next();
  ASSERT_FALSE(result.Empty());
  const auto* failure = dynamic_cast<const ErrorResult*>(result.Result());
  ASSERT_NE(failure, nullptr);
  EXPECT_TRUE(failure->failed);
  EXPECT_EQ(failure->code, 20);
  EXPECT_EQ(failure->uid, "gm3");
  EXPECT_EQ(failure->error.Code(), 4);
  EXPECT_STREQ(failure->error.Message(), "AgentClient POST Error - URL: u - Could not connect");

  // Twelve calls: the first attempt, one check (3) after its failure, then ten retries with no
  // further check between them.
  std::vector<int32_t> expected{20, 3};
  expected.insert(expected.end(), 10, 20);
  EXPECT_EQ(m_script->Codes(), expected);
  const auto lines = Testing::AgentEnvironment::LinesOf("Logs/engine.log");
  // Ten failures with a line of remaining retries each, and a last failure without one: 2 * 10 + 1
  // = 21.
  ASSERT_EQ(lines.size(), 21u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(lines[2 * i], "EngineException (4)\nAgentClient POST Error - URL: u - Could not connect\n");
    EXPECT_EQ(lines[2 * i + 1], std::to_string(10 - i) + " more retries\n");
  }
  // rfind from position 0 can match at the start alone, so this checks a prefix.
  EXPECT_EQ(lines[20].rfind("EngineException (4)\n", 0), 0u);
  // Running out of retries stops the engine, whereas a retry that succeeds leaves it running, as
  // the next test shows.
  EXPECT_FALSE(m_backend->GetEngine().IsRunning());
  EXPECT_TRUE(Tracked().empty());  // a failed start is not followed
}

TEST_F(BackendTest, OneRefusalIsRetriedAfterAFreshCheck) {
  std::atomic<int>& attempts = m_count;  // outlives the trackers
    attempts = 0;
  m_script->On(36, [&](const CommandRecord&, ByteBuffer& buffer) -> bool {
    // The old value is compared, so the first attempt throws and the second one succeeds.
    if (attempts++ == 0) throw EngineException(5, "refused");
    CheckResult<UpdateResult>(buffer).done = true;
    return true;
  });
  // The first poll reports done, which ends the tracker at once.
  m_script->On(37, [](const CommandRecord&, ByteBuffer& buffer) {
    CheckResult<UpdateProgressResult>(buffer).done = true;
    return true;
  });
  Start().StartRepair(m_entry);
  ByteBuffer result = Next();
  ASSERT_FALSE(result.Empty());
  EXPECT_FALSE(result.Result()->failed);
  EXPECT_EQ(result.Result()->code, 36);
  // The calls for the command are 36, 3, 36: refused, checked, accepted. The code 5 failure itself
  // never reaches the result queue.
  EXPECT_EQ(m_script->Count(3), 1);
  EXPECT_EQ(m_script->Count(36), 2);
  EXPECT_TRUE(m_backend->GetEngine().IsRunning());
}

TEST_F(BackendTest, CancelsWithNoVedevFailAtOnceAndStartNone) {
  // Leaving: the Launcher cancels its self-update, and no Vedev answers any more.
  for (const bool answers : {false, true}) {
    // The old backend's threads must have ended before the calls are cleared, since this clears
    // them without the script's mutex.
    m_backend.reset();
    m_script->calls.clear();
    m_script->queries = 0;
    m_script->vedevAnswers = answers;
    std::atomic<int>& attempts = m_count;
    attempts = 0;
    m_script->On(30, [&](const CommandRecord&, ByteBuffer&) -> bool {
      // With no Vedev the step throws each time; with one it throws just on the first attempt, so
      // the retry can succeed.
      if (attempts++ == 0 || !answers) throw EngineException(4, "Could not connect");
      return true;
    });
    Start().CancelUpdate();
    ByteBuffer result = Next();
    ASSERT_FALSE(result.Empty()) << answers;
    EXPECT_EQ(result.Result()->failed, !answers);
    // One question, no check that could start a Vedev; a Vedev that answers gets the retry.
    EXPECT_EQ(m_script->queries.load(), 1) << answers;
    EXPECT_EQ(m_script->Count(3), 0) << answers;
    // With an answer the calls are fail, query, success, so 2. Without one they are fail, query,
    // give up, so 1.
    EXPECT_EQ(m_script->Count(30), answers ? 2 : 1) << answers;
  }
}

TEST_F(BackendTest, ARefusalThatNamesItsReasonIsNotRetried) {
  m_script->On(7, [](const CommandRecord&, ByteBuffer&) -> bool {
    // Code 4 alone would be retried. What stops it here is the agent error 2311 that comes with
    // the status: a 400 whose agent error is 0 is retried, as the end to end test below shows.
    throw EngineException(4, "AgentClient POST Error - URL: u - HTTP Error: 400", 400, 2311);
  });
  Start().RequestInstallSetup(m_entry);
  ByteBuffer result = Next();
  ASSERT_FALSE(result.Empty());
  const auto* failure = dynamic_cast<const ErrorResult*>(result.Result());
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->error.HttpStatus(), 400);
  EXPECT_EQ(failure->error.AgentError(), 2311);
  // A single call: neither a retry nor a check was made.
  EXPECT_EQ(m_script->Codes(), std::vector<int32_t>{7});
}

TEST_F(BackendTest, OtherFailuresAreNotRetried) {
  // Each code gets a backend of its own, because a final failure stops the engine for the commands
  // that follow.
  for (int32_t code : {3, 7, 8}) {
    m_script->On(19, [code](const CommandRecord&, ByteBuffer&) -> bool {
      throw EngineException(code, "no");
    });
    m_backend.reset();
    m_script->calls.clear();
    Start().PostVersion(m_entry);
    ByteBuffer result = Next();
    ASSERT_FALSE(result.Empty()) << code;
    EXPECT_TRUE(result.Result()->failed) << code;
    // Exactly one entry means that there was no check (3) either, not just no second attempt.
    EXPECT_EQ(m_script->Codes(), std::vector<int32_t>{19}) << code;
  }
}

// ---- Cancels ----

TEST_F(BackendTest, CancelWithNothingTrackedAnswersAtOnce) {
  Start().CancelRunningOperation(m_entry);
  ByteBuffer result = Next();
  ASSERT_FALSE(result.Empty());
  EXPECT_EQ(result.Result()->code, 29);
  EXPECT_TRUE(result.Result()->done);
  EXPECT_NE(dynamic_cast<DeleteResult*>(result.Result()), nullptr);
  // The backend made the result itself; the client was not asked.
  EXPECT_TRUE(m_script->Calls().empty());
}

TEST_F(BackendTest, CancelOfATrackedInstallFollowsTheCancelUntilDone) {
  m_script->On(5, [](const CommandRecord&, ByteBuffer& buffer) {
    // The ticket has to be accepted for the backend to start following the install.
    CheckResult<InstallTicketResult>(buffer).ticket_accepted = true;
    return true;
  });
  std::atomic<int>& cancelPolls = m_count;  // outlives the trackers
    cancelPolls = 0;
  m_script->On(13, [&](const CommandRecord&, ByteBuffer& buffer) {
    // Incremented before the comparison: the first cancel poll says not done, the second says
    // done, so the tracker is seen to go on polling in between.
    CheckResult<DeleteResult>(buffer).done = ++cancelPolls >= 2;
    return true;
  });
  Backend& backend = Start();
  backend.SubmitInstallTicket(m_entry, {{"target_dir", "/G"}, {"target_language", "\"enUS\""},
                                        {"force_install", "false"}});
  // The cancel must find the install tracked; sent earlier, it could take the path for nothing
  // tracked.
  ASSERT_TRUE(WaitUntil([&] { return m_script->Count(10) >= 1; }));
  EXPECT_EQ(Tracked(), (std::map<std::string, int32_t>{{"gm3", kTrackInstall}}));
  backend.CancelRunningOperation(m_entry);
  ASSERT_TRUE(WaitUntil([&] { return cancelPolls >= 2; }));
  ASSERT_TRUE(WaitUntil([&] { return Tracked().empty(); }));
  // An install is cancelled with command 27, and the tracker then polls with 13 in place of 10.
  EXPECT_EQ(m_script->Count(27), 1);
  EXPECT_EQ(m_script->Count(26), 0);
  // Once the tracker polls the cancel it never polls the install again (a poll of the install
  // already on its way when the cancel was sent may still be answered after the cancel).
  const auto codes = m_script->Codes();
  // Looks from the first cancel poll to the end of the calls. The copy was taken after tracking
  // ended, so no later poll can be missed.
  const auto cancelPoll = std::find(codes.begin(), codes.end(), 13);
  ASSERT_NE(cancelPoll, codes.end());
  EXPECT_EQ(std::count(cancelPoll, codes.end(), 10), 0);
}

TEST_F(BackendTest, CancelOfARepairSendsNothing) {
  Backend& backend = Start();
  backend.StartRepair(m_entry);
  // A poll shows that the repair is being followed, so the cancel meets a tracked operation.
  ASSERT_TRUE(WaitUntil([&] { return m_script->Count(37) >= 1; }));
  backend.CancelRunningOperation(m_entry);
  // The mark is queued behind the cancel, so its arrival proves that the cancel has been dealt
  // with.
  backend.WaitForQueue();
  // Drain: the repair's result, its polls, then the queue mark.
  bool marked = false;
  // The step of the loop takes one more result after the mark before the condition ends it. The
  // repair's polls go on, so that extra wait is short.
  for (ByteBuffer result = Next(); !result.Empty() && !marked; result = Next()) {
    EXPECT_NE(result.Result()->code, 0);
    EXPECT_NE(result.Result()->code, 26);
    marked = result.Result()->code == 42;
  }
  EXPECT_TRUE(marked);
  EXPECT_EQ(m_script->Count(27) + m_script->Count(28) + m_script->Count(26), 0);
  // The cancel leaves the repair tracked as before.
  EXPECT_EQ(Tracked(), (std::map<std::string, int32_t>{{"gm3", kTrackRepair}}));
}

// ---- The queues ----

TEST_F(BackendTest, QueueMarkIsPostedWithoutWakingTheWaiter) {
  Backend& backend = Start();
  backend.WaitForQueue();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the mark is queued by now
  const auto start = Clock::now();
  ByteBuffer result;
  EXPECT_TRUE(backend.WaitForResult(result, 300));  // no signal: the whole wait, then the mark
  // With the slack, 300 ms is checked as 300 * 950 microseconds, which is 285 ms.
  EXPECT_GE(Clock::now() - start, kCoreClockSlack * 300);
  ASSERT_FALSE(result.Empty());
  EXPECT_EQ(result.Result()->code, 42);
  EXPECT_TRUE(result.Result()->uid.empty());
}

TEST_F(BackendTest, WaitsAndWakeUps) {
  Backend& backend = Start();
  ByteBuffer result;
  auto start = Clock::now();
  EXPECT_FALSE(backend.WaitForResult(result, 200));
  EXPECT_GE(Clock::now() - start, kCoreClockSlack * 200);

  // Nobody is waiting at this moment: the wake-up is kept and ends the next wait.
  backend.WakeResultWaiter();
  start = Clock::now();
  EXPECT_FALSE(backend.WaitForResult(result, 5000));  // returns at once, with nothing
  // Far below the 5000 ms asked for, yet wide enough for a slow machine.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));

  // A buffer that still holds a result gives it up for the new one.
  UpdateResult::Create(CommandRecord(99, "old"), result);
  backend.GetClientInfo();
  ByteBuffer next = Next();
  result.TakeFrom(next);
  // The two buffers have traded contents: `result` now holds the client information, `next` the
  // old result of code 99.
  EXPECT_EQ(result.Result()->code, 15);
  EXPECT_EQ(next.Result()->code, 99);
}

TEST_F(BackendTest, CommandsQueuedBeforeDestructionAllRunInOrder) {
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  m_script->On(15, [&](const CommandRecord&, ByteBuffer&) {
    std::unique_lock<std::mutex> lock(mutex);
    // Holds the command thread inside command 15, so everything posted after it stays queued until
    // the release. The predicate also covers a release that comes before the wait.
    released.wait(lock, [&] { return release; });
    return true;
  });
  Backend& backend = Start();
  backend.GetClientInfo();
  // Command 15 must be under way first, so that the five commands below are certain to be waiting
  // when the backend is destroyed.
  ASSERT_TRUE(WaitUntil([&] { return m_script->Count(15) == 1; }));
  backend.GetOptions();
  backend.SetOptions(true, false, true, false);
  backend.CheckAgentRunning();
  backend.UpdateCorvane();
  backend.CancelUpdate();
  // The release needs a thread of its own, because the reset below blocks this one until the queue
  // has run. The pause gives the reset time to begin while the commands are still held back.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
    released.notify_all();
  });
  m_backend.reset();
  releaser.join();
  const auto calls = m_script->Calls();
  std::vector<std::pair<int32_t, std::string>> seen;
  for (const Call& call : calls) {
    // The self-update's tracker may poll once before the engine stops it.
    if (call.thread == "Corvane Backend Internal Command Thread") {
      seen.emplace_back(call.code, call.uid);
    }
  }
  EXPECT_EQ(seen, (std::vector<std::pair<int32_t, std::string>>{
                      {15, "client"}, {32, ""}, {33, ""}, {3, ""}, {34, "client"}, {30, "client"}}));
  // The plain index is sound here: the self-update (34) that starts a tracker comes later, so
  // nothing can slip in among the first three calls.
  EXPECT_EQ(calls[2].options, (OptionMap{{"p2penable", "true"}, {"ignorespeedtest", "false"},
                                         {"backfillwhileplaying", "true"},
                                         {"backfillafterquitting", "false"}}));
  EXPECT_EQ(calls[0].thread, "Corvane Backend Internal Command Thread");
  EXPECT_TRUE(m_script->clientDeleted);
}

TEST_F(BackendTest, OperationsBuildTheirRecords) {
  Backend& backend = Start();
  m_entry.gamePath = "C:\\Games";
  backend.ConfigAgent(m_entry);
  backend.SelectLocale(m_entry, "deDE", "enUS", "eu");
  backend.SetAlternate(m_entry, true);
  backend.LaunchGame(m_entry, false);
  // The last argument becomes the code of the record, as the check of calls[4] shows.
  backend.ResolveConflict(m_entry, "/update/gm3", 24);
  for (const char* force : {"TRUE", "1", "true"}) {
    backend.SubmitInstallTicket(m_entry, {{"target_dir", "/G"},
                                          {"target_language", "\"enUS\""},
                                          {"force_install", force}});
  }
  backend.SubmitInstallTicket(m_entry, {});  // keys the flow always gives, missing here
  backend.WaitForQueue();
  // Reads up to the queue mark, by which time all nine commands have reached the client.
  for (ByteBuffer result = Next(); !result.Empty() && result.Result()->code != 42;
       result = Next()) {
  }
  const auto calls = m_script->Calls();
  ASSERT_GE(calls.size(), 9u);
  EXPECT_EQ(calls[0].options, (OptionMap{{"install_dir", "C:\\Games"}}));
  EXPECT_EQ(calls[1].options, (OptionMap{{"select_locale", "deDE"},
                                         {"select_asset_locale", "enUS"},
                                         {"region", "eu"}}));
  EXPECT_EQ(calls[2].options, (OptionMap{{"alternate", "true"}}));
  EXPECT_EQ(calls[3].options, (OptionMap{{"run64bit", "false"}}));
  EXPECT_EQ(calls[4].code, 24);
  EXPECT_EQ(calls[4].options, (OptionMap{{"conflictUri", "/update/gm3"}}));
  // Just the exact text "true" forces the install; "TRUE" and "1" both give false.
  const bool forced[] = {false, false, true};
  for (int i = 0; i < 3; ++i) {
    // Calls 5 to 7 are the tickets of the loop in order. at() throws if the body is missing, which
    // fails the test.
    const std::string body = calls[5 + i].options.at("install_data");
    EXPECT_NE(body.find(forced[i] ? "\"force_install\":true" : "\"force_install\":false"),
              std::string::npos)
        << i;
  }
  // Missing options end up as empty text in the body; the ticket is still sent.
  EXPECT_NE(calls[8].options.at("install_data").find("\"game_dir\":{\"game_dir\":\"\"}"),
            std::string::npos);
}

TEST_F(BackendTest, GamePreferencesAreResetForTheCurrentProduct) {
  struct Rules : BaseProductSpecific {
    explicit Rules(bool answer_) : answer(answer_) {}
    std::string ProductCode() const override { return "Gm3R"; }
    bool ResetGamePreferences() override {
      ++resets;
      return answer;
    }
    bool answer;
    int resets = 0;
  };
  Game current;
  current.uid = "gm3";
  current.productSpecific = std::make_unique<Rules>(false);
  // Must be set before Start, which hands the settings to the backend.
  m_settings.currentEntry = &current;
  Game other;
  other.uid = "k2";
  other.productSpecific = std::make_unique<Rules>(true);
  // The two rules answer differently, so the false itself tells that the current product was asked
  // and not the entry passed in.
  EXPECT_FALSE(Start().ResetGamePreferences(other));
  EXPECT_EQ(static_cast<Rules*>(current.productSpecific.get())->resets, 1);
  EXPECT_EQ(static_cast<Rules*>(other.productSpecific.get())->resets, 0);
  EXPECT_TRUE(m_script->Calls().empty());
}

// ---- Trackers ----

TEST_F(BackendTest, TrackerPausesGrowToHalfASecond) {
  std::atomic<int>& polls = m_count;  // outlives the trackers
    polls = 0;
  m_script->On(12, [&](const CommandRecord&, ByteBuffer& buffer) {
    // Polls one to seven leave `done` false; the eighth ends the tracking.
    CheckResult<UpdateProgressResult>(buffer).done = ++polls >= 8;
    return true;
  });
  Backend& backend = Start();
  backend.StartUpdate(m_entry);
  backend.StartUpdate(m_entry);  // re-targets the same tracker
  ASSERT_TRUE(WaitUntil([&] { return Tracked().empty() && polls >= 8; }));
  // One pause for each poll: 25 doubles up to 400, and the next step, 800, is held at 500. A
  // second tracker would have added a series of its own starting at 25.
  EXPECT_EQ(Pauses(), (std::vector<uint32_t>{25, 50, 100, 200, 400, 500, 500, 500}));
  EXPECT_EQ(m_script->Count(20), 2);
  EXPECT_EQ(polls, 8);
  // Waited for and not checked at once, because the tracker's end may come a little after its uid
  // leaves the tracked ones.
  EXPECT_TRUE(WaitUntil([&] { return backend.GetEngine().LiveTrackersForTesting() == 0; }));
}

TEST_F(BackendTest, FinishedInstallIsFollowedByItsUpdate) {
  m_script->On(5, [](const CommandRecord&, ByteBuffer& buffer) {
    CheckResult<InstallTicketResult>(buffer).ticket_accepted = true;
    return true;
  });
  std::atomic<int>& installPolls = m_count;  // outlives the trackers
    installPolls = 0;
  m_script->On(10, [&](const CommandRecord&, ByteBuffer& buffer) {
    // The first poll reports not installed, the second installed. That flag, without `done`, turns
    // the tracking from install to update.
    CheckResult<UpdateProgressResult>(buffer).installed = ++installPolls == 2;
    return true;
  });
  Backend& backend = Start();
  backend.SubmitInstallTicket(m_entry, {{"target_dir", "/G"}, {"target_language", "\"enUS\""},
                                        {"force_install", "false"}});
  ASSERT_TRUE(WaitUntil([&] { return m_script->Count(12) >= 2; }));
  // The same uid is now followed as an update, with polls of code 12.
  EXPECT_EQ(Tracked(), (std::map<std::string, int32_t>{{"gm3", kTrackUpdate}}));
  EXPECT_EQ(installPolls, 2);
  EXPECT_EQ(backend.GetEngine().LiveTrackersForTesting(), 1);
}

TEST_F(BackendTest, AgentInformationIsPolledByItsTracker) {
  Start().GetAgentInfo();
  ASSERT_TRUE(WaitUntil([&] { return m_script->Count(2) >= 3; }));
  for (const Call& call : m_script->Calls()) {
    EXPECT_EQ(call.code, 2);
    EXPECT_EQ(call.uid, "agent");
    // No call came from the command thread: asking for the agent's information just starts a
    // tracker.
    EXPECT_EQ(call.thread, "Corvane::Engine::Internal::Tracker Thread");
  }
  EXPECT_EQ(Tracked(), (std::map<std::string, int32_t>{{"agent", kTrackAgent}}));
}

TEST_F(BackendTest, ErrorStatusesOfTheFatalRangeEndTracking) {
  struct Case {
    int32_t status;
    bool stops;
  } cases[] = {{2100, true}, {2700, true}, {2600, true}, {2099, false}, {2701, false}};
  // Both ends belong to the range: 2100 and 2700 stop the tracking, while their neighbours 2099
  // and 2701 let it go on.
  for (const Case& c : cases) {
    std::atomic<int>& polls = m_count;  // outlives the trackers
    polls = 0;
    m_script->On(37, [&, c](const CommandRecord&, ByteBuffer& buffer) {
      CheckResult<UpdateProgressResult>(buffer).status = c.status;
      ++polls;
      return true;
    });
    Start().StartRepair(m_entry);
    if (c.stops) {
      EXPECT_TRUE(WaitUntil([&] { return polls >= 1 && Tracked().empty(); })) << c.status;
      EXPECT_EQ(polls, 1) << c.status;
    } else {
      // Four polls show that the tracker went past the status instead of stopping at the first
      // one.
      EXPECT_TRUE(WaitUntil([&] { return polls >= 4; })) << c.status;
      EXPECT_EQ(Tracked().size(), 1u) << c.status;
    }
    m_backend.reset();  // before `polls` goes
  }
}

TEST_F(BackendTest, CompleteBackgroundDownloadEndsItsTracker) {
  std::atomic<int>& polls = m_count;  // outlives the trackers
    polls = 0;
  m_script->On(41, [&](const CommandRecord&, ByteBuffer& buffer) {
    // Set on the third poll; `done` is left alone, so this flag by itself ends the tracking.
    CheckResult<BackfillProgressResult>(buffer).background_download_complete = ++polls == 3;
    return true;
  });
  Start().StartBackfill(m_entry);
  ASSERT_TRUE(WaitUntil([&] { return polls >= 3 && Tracked().empty(); }));
  EXPECT_EQ(polls, 3);
}

TEST_F(BackendTest, AfterAFinalFailureCommandsRunButNothingIsTracked) {
  m_script->On(19, [](const CommandRecord&, ByteBuffer&) -> bool {
    throw EngineException(7, "parseJSON failure");
  });
  Backend& backend = Start();
  backend.PostVersion(m_entry);
  // Taking the failure first makes sure that the engine has met it before the repair is queued.
  ASSERT_TRUE(Next().Result()->failed);
  backend.StartRepair(m_entry);
  ByteBuffer result = Next();
  ASSERT_FALSE(result.Empty());
  EXPECT_EQ(result.Result()->code, 36);
  EXPECT_FALSE(result.Result()->failed);
  // The repair succeeded, so without the earlier failure a tracker would follow it here.
  ASSERT_TRUE(WaitUntil([&] {
    return Tracked().empty() && backend.GetEngine().LiveTrackersForTesting() == 0;
  }));
  EXPECT_EQ(m_script->Count(37), 0);
}

TEST_F(BackendTest, DestructionWaitsForEveryTracker) {
  Backend& backend = Start();
  // Different uids get trackers of their own; the same uid would re-target one, as in the test of
  // the pauses.
  for (const char* uid : {"gm3", "k2", "qor"}) {
    Game entry;
    entry.uid = uid;
    backend.StartUpdate(entry);
  }
  ASSERT_TRUE(WaitUntil([&] { return backend.GetEngine().LiveTrackersForTesting() == 3; }));
  // Several polls in all, so the trackers are busy when the backend is destroyed.
  ASSERT_TRUE(WaitUntil([&] { return m_script->Count(12) >= 6; }));
  m_backend.reset();  // returns once all three ended; the client goes after them
  EXPECT_TRUE(m_script->clientDeleted);
  // With pauses of 1 ms, a tracker that had survived would add calls within the 30 ms below.
  const size_t calls = m_script->Calls().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(m_script->Calls().size(), calls);
}

// ---- End to end over the Vedev client and the built Vedev ----

class BackendOverHttpTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(Testing::SuiteVedev::Start());
    // The install instructions the backend's setup asks the Vedev to fetch.
    std::string error;
    ASSERT_TRUE(Testing::SuiteVedev::MakerOf()->PublishInstructions(1, nullptr, &error)) << error;
  }
  static void TearDownTestSuite() { Testing::SuiteVedev::Stop(); }

  // The override file must be in place before StartBackend, because the backend looks for its
  // Vedev as soon as its command thread runs.
  void SetUp() override {
    Testing::SuiteVedev::PointAt(m_environment);
    m_settings.agent = m_environment.Settings();
    m_settings.trackerSleep = [](uint32_t) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    m_entry.uid = "gm3";
  }
  ByteBuffer Next(std::chrono::seconds patience = std::chrono::seconds(3)) {
    ByteBuffer buffer;
    const auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline && !m_backend->WaitForResult(buffer, 50)) {
    }
    return buffer;
  }
  // A backend that has registered with the Vedev on its command thread.
  void StartBackend() {
    // No client is passed, so the backend makes its own from the settings.
    m_backend = std::make_unique<Backend>(m_settings);
    // The first check runs ahead of the queue, so once the mark comes back the registration is
    // over.
    m_backend->WaitForQueue();
    ASSERT_FALSE(Next().Empty());
    // Drops the exchanges of the registration, so that a test can count its own from zero.
    m_exchanges.Clear();
  }

  Testing::AgentEnvironment m_environment;
  Testing::ExchangeRecord m_exchanges;
  BackendSettings m_settings;
  Game m_entry;
  // Declared last and so destroyed first: its threads end while the exchange record and the
  // settings still exist.
  std::unique_ptr<Backend> m_backend;
};

TEST_F(BackendOverHttpTest, ARefusedTokenIsRenewedAndTheCommandRetried) {
  ASSERT_NO_FATAL_FAILURE(StartBackend());
  // Another registration of this process replaces the backend's token.
  std::string body;
  // Goes through the demo's own client, so it is not among the four exchanges counted below.
  ASSERT_EQ(Testing::SuiteVedev::Get().client.Register(&body), 200);
  m_backend->StartRepair(m_entry);

  ByteBuffer started = Next();
  ASSERT_FALSE(started.Empty());
  EXPECT_FALSE(started.Result()->failed);
  EXPECT_EQ(started.Result()->code, 36);
  EXPECT_EQ(started.Result()->Status(), 2421);  // the Vedev read the retried body
  ByteBuffer progress = Next();
  ASSERT_FALSE(progress.Empty());
  EXPECT_EQ(progress.Result()->code, 37);
  EXPECT_TRUE(progress.Result()->done);

  const auto exchanges = m_exchanges.All();
  // The count is exact because the first progress result was done, after which the tracker stops
  // polling.
  ASSERT_EQ(exchanges.size(), 4u);
  EXPECT_EQ(exchanges[0].Line(), "POST /repair");
  EXPECT_EQ(exchanges[0].status, 401);
  // After the status check, the agent-running query takes the new token.
  EXPECT_EQ(exchanges[1].Line(), "GET /agent");
  EXPECT_NE(exchanges[1].reply.find("\"authorization\""), std::string::npos);
  EXPECT_EQ(exchanges[2].Line(), "POST /repair");
  EXPECT_EQ(exchanges[2].status, 200);
  EXPECT_EQ(exchanges[3].Line(), "GET /repair/gm3");
}

TEST_F(BackendOverHttpTest, ARefusedInstallBodyIsReportedAndNeverSent) {
  ASSERT_NO_FATAL_FAILURE(StartBackend());
  // A folder too long to travel whole.
  m_backend->RequestInstallFolder(m_entry, "/Games/" + std::string(2000, 'g'));
  ByteBuffer result = Next();
  ASSERT_FALSE(result.Empty());
  // The failure keeps the code of the command, so the receiver can tell which request it belongs
  // to.
  EXPECT_EQ(result.Result()->code, kCommandInstallFolder);
  const auto* failure = dynamic_cast<const ErrorResult*>(result.Result());
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->error.Code(), kErrorMissingData);
  // The body was turned down before the transport, so nothing was sent and there was nothing to
  // retry.
  EXPECT_TRUE(m_exchanges.All().empty());
}

TEST_F(BackendOverHttpTest, ARefusalWithoutItsReasonIsRetriedThenReported) {
  ASSERT_NO_FATAL_FAILURE(StartBackend());
  // A folder name that is no UTF-8 text: the Vedev refuses the install with 400 and names no
  // reason, so the backend tries again, ten times.
  m_backend->RequestInstallFolder(m_entry, "/Games/T\xff\xfe");
  // The result comes after all the retries, hence the longer patience.
  ByteBuffer result = Next(std::chrono::seconds(20));
  ASSERT_FALSE(result.Empty());
  const auto* failure = dynamic_cast<const ErrorResult*>(result.Result());
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->error.Code(), kErrorConnection);
  EXPECT_EQ(failure->error.HttpStatus(), 400);
  // Zero means that the reply named no reason; this is what makes the 400 worth retrying.
  EXPECT_EQ(failure->error.AgentError(), 0);
  size_t posts = 0;
  for (const Testing::Exchange& exchange : m_exchanges.All()) {
    if (exchange.Line() == "POST /install") {
      ++posts;
      EXPECT_EQ(exchange.status, 400);
    }
  }
  // The first attempt and ten retries. Other exchanges, such as a check in between, are left out
  // of the count.
  EXPECT_EQ(posts, 11u);
}

TEST_F(BackendOverHttpTest, AnInstallHandshakeIsFollowedUntilThePlayableGame) {
  struct QorRules : BaseProductSpecific {
    std::string ProductCode() const override { return "Qor"; }
  };
  m_entry.uid = "qor";
  m_entry.productSpecific = std::make_unique<QorRules>();
  m_entry.patchUrl = Testing::SuiteVedev::MakerOf()->VersionUrl();
  ASSERT_NO_FATAL_FAILURE(StartBackend());
  m_backend->RequestInstallSetup(m_entry);
  // The Vedev first has to fetch the instructions from the maker, so this may take longer than the
  // other replies.
  ByteBuffer setup = Next(std::chrono::seconds(20));
  ASSERT_FALSE(setup.Empty());
  // The Vedev fetched the instructions and asks for what the form lacks.
  const auto& form = CheckResult<InstallResult>(setup);
  // The request as a whole succeeded; what is still lacking is told by the errors of the single
  // parts below.
  EXPECT_EQ(form.Status(), 0);
  EXPECT_EQ(form.response_uri, "/install/qor");
  EXPECT_EQ(form.folder.error, 703);
  EXPECT_EQ(form.eula.error, 701);
  EXPECT_EQ(form.languages.list, (std::vector<std::string>{"enUS", "deDE"}));

  // A folder name with quotes travels whole, and the Vedev refuses it.
  const std::string games = Testing::SuiteVedev::MakerOf().Folder("Games");
  m_backend->RequestInstallFolder(m_entry, games + "/T\"1\"");
  ByteBuffer quoted = Next();
  ASSERT_FALSE(quoted.Empty());
  // The refusal comes as an ordinary install result with an error on the folder part, not as an
  // ErrorResult, so the handshake can go on with another folder.
  EXPECT_EQ(CheckResult<InstallResult>(quoted).folder.error, 800);
  // Looks for the quotes in their JSON escaped form, T\"1\", in the raw reply.
  EXPECT_NE(m_exchanges.All().back().reply.find("T\\\"1\\\""), std::string::npos)
      << m_exchanges.All().back().reply;

  const std::string target = games + "/Tales of Emberfal";
  m_backend->RequestInstallFolder(m_entry, target);
  ByteBuffer folder = Next();
  ASSERT_FALSE(folder.Empty());
  EXPECT_EQ(CheckResult<InstallResult>(folder).folder.error, 0);
  // The Vedev gives back the folder it took, which shows that the path arrived unchanged.
  EXPECT_EQ(CheckResult<InstallResult>(folder).folder.game_dir, target);
  m_backend->RequestInstallLanguages(m_entry, {"enUS"});
  ByteBuffer languages = Next();
  ASSERT_FALSE(languages.Empty());
  EXPECT_EQ(CheckResult<InstallResult>(languages).languages.error, 0);

  // Must name the folder agreed above. The language carries quotes of its own, as it does in the
  // other tickets.
  m_backend->SubmitInstallTicket(m_entry, {{"target_dir", target},
                                           {"target_language", "\"enUS\""},
                                           {"force_install", "true"}});
  ByteBuffer ticket = Next();
  ASSERT_FALSE(ticket.Empty());
  EXPECT_TRUE(CheckResult<InstallTicketResult>(ticket).ticket_accepted)
      << CheckResult<InstallTicketResult>(ticket).ErrorCode();
  // The tracker hands on each poll until the install is done.
  double last = 0;
  bool done = false;
  // An empty buffer, another code or an error leaves the test through an ASSERT, so the loop
  // cannot run on without progress.
  while (!done) {
    ByteBuffer progress = Next(std::chrono::seconds(30));
    ASSERT_FALSE(progress.Empty());
    ASSERT_EQ(progress.Result()->code, 10);
    const auto& polled = CheckResult<UpdateProgressResult>(progress);
    ASSERT_FALSE(polled.HasError()) << polled.Status();
    // Equal values are allowed, since two polls may see the same state, but progress must not go
    // back.
    EXPECT_GE(polled.progress, last);
    last = polled.progress;
    done = polled.done;
    if (done) {
      EXPECT_TRUE(polled.playable);
    }
  }
  EXPECT_EQ(last, 1.0);
  EXPECT_TRUE(std::filesystem::exists(target + "/" + Maker::kGameProgram));
  // Tracking ended when done: no poll after it.
  ASSERT_TRUE(WaitUntil([&] { return m_backend->GetEngine().LiveTrackersForTesting() == 0; }));
  const size_t seen = m_exchanges.All().size();
  m_backend.reset();
  // Destroying the backend sent nothing more to the Vedev.
  EXPECT_EQ(m_exchanges.All().size(), seen);
}

}  // namespace
}  // namespace Corvane
