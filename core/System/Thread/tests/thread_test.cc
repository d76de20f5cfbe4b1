#include "core/System/Thread/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "core/System/Lock/Event.h"
#include "core/System/Lock/Mutex.h"
#include "core/System/Time/Time.h"

namespace Quillmar::Thread {
namespace {

// What a test thread saw of itself.
struct Probe {
  std::atomic<int> calls{0};
  Record* current = nullptr;
  Record* currentThread = nullptr;
  bool isMain = true;
  std::string name;
  std::string systemName;  // the name ps and top show
};

uint32_t ProbeEntry(void* argument) {
  auto* probe = static_cast<Probe*>(argument);
  probe->current = GetCurrentRecord();
  probe->currentThread = GetCurrentThread();
  probe->isMain = IsMainThread();
  probe->name = probe->current != nullptr ? probe->current->Name() : "";
  char shown[16] = {};
  pthread_getname_np(pthread_self(), shown, sizeof shown);
  probe->systemName = shown;
  probe->calls.fetch_add(1);
  return 42;
}

TEST(ThreadTest, NamedThreadStartsJoinsAndKnowsItself) {
  Probe probe;
  Record* record = nullptr;
  ASSERT_EQ(Create(&ProbeEntry, &probe, &record, "Test Worker", false, 0), 1);
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(record->Name(), "Test Worker");
  EXPECT_EQ(Join(record), 1);
  EXPECT_EQ(probe.calls.load(), 1);
  EXPECT_EQ(probe.current, record);
  EXPECT_EQ(probe.currentThread, record);
  EXPECT_FALSE(probe.isMain);
  EXPECT_EQ(probe.name, "Test Worker");
  EXPECT_EQ(probe.systemName, "Test Worker");
  EXPECT_EQ(record->exitCode.load(), 42u);
  EXPECT_FALSE(IsRunning(record));
  EXPECT_EQ(Join(record), 1) << "joining an ended thread answers at once";
  EXPECT_EQ(Release(record), 1);
}

TEST(ThreadTest, TheSystemShowsTheNameCutToWhatItKeeps) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"Vedev HTTP worker", "Vedev HTTP work"},  // the system keeps 15 bytes
      {"fifteen bytes..", "fifteen bytes.."},
  };
  for (const auto& c : cases) {
    Probe probe;
    Record* record = nullptr;
    ASSERT_EQ(Create(&ProbeEntry, &probe, &record, c.name, false, 0), 1);
    Join(record);
    EXPECT_EQ(probe.name, c.name);
    EXPECT_EQ(probe.systemName, c.shown);
    Release(record);
  }
}

TEST(ThreadTest, MainThreadIsAdoptedAtStartUp) {
  ASSERT_NE(GetMainRecord(), nullptr);
  EXPECT_EQ(GetCurrentRecord(), GetMainRecord());
  EXPECT_TRUE(IsMainThread());
  EXPECT_STREQ(GetMainRecord()->Name(), "");
  std::thread foreign([] {
    EXPECT_EQ(GetCurrentRecord(), nullptr) << "a thread the layer did not start has no record";
    EXPECT_FALSE(IsMainThread());
  });
  foreign.join();
}

TEST(ThreadTest, SuspendedThreadRunsOnlyAfterStart) {
  Probe probe;
  Record* record = nullptr;
  ASSERT_EQ(Create(&ProbeEntry, &probe, &record, "Suspended", true, 0), 1);
  EXPECT_EQ(record->state.load(), kStateSuspended);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(probe.calls.load(), 0) << "the entry ran before Start";
  EXPECT_TRUE(IsRunning(record));
  EXPECT_EQ(Start(record), 1);
  Join(record);
  EXPECT_EQ(probe.calls.load(), 1);
  Release(record);
}

TEST(ThreadTest, StackSizeIsHonoured) {
  Record* record = nullptr;
  static std::atomic<size_t> seen{0};
  ASSERT_EQ(Create(
                [](void*) -> uint32_t {
                  pthread_attr_t attributes;
                  pthread_getattr_np(pthread_self(), &attributes);
                  size_t size = 0;
                  pthread_attr_getstacksize(&attributes, &size);
                  pthread_attr_destroy(&attributes);
                  seen.store(size);
                  return 0;
                },
                nullptr, &record, "Stack", false, 512 * 1024),
            1);
  Join(record);
  Release(record);
  EXPECT_GE(seen.load(), 512u * 1024u);
  EXPECT_LT(seen.load(), 2u * 1024u * 1024u);
}

TEST(ThreadTest, DetachedThreadRunsAndFreesItself) {
  static Lock::Event done;
  Lock::EventCreate(&done);
  ASSERT_EQ(CreateDetached(
                [](void*) -> uint32_t {
                  Lock::EventSet(&done);
                  return 0;
                },
                nullptr, "Detached"),
            1);
  EXPECT_NE(Lock::EventWaitTimeout(10000, &done), nullptr);
  Lock::EventDestroy(&done);
}

TEST(ThreadTest, ThrowingEntryEndsTheThreadWithoutEndingTheProcess) {
  Record* record = nullptr;
  ASSERT_EQ(Create([](void*) -> uint32_t { throw 1; }, nullptr, &record, "Thrower", false, 0), 1);
  Join(record);
  EXPECT_FALSE(IsRunning(record));
  EXPECT_EQ(record->exitCode.load(), 0xFFFFFFFFu);
  Release(record);
}

TEST(ThreadTest, CancelEndsABlockedThreadAndReleasesItsOwnReference) {
  Record* record = nullptr;
  ASSERT_EQ(Create(
                [](void*) -> uint32_t {
                  for (;;) {
                    pause();
                  }
                },
                nullptr, &record, "Blocked", false, 0),
            1);
  EXPECT_TRUE(Cancel(record));
  EXPECT_FALSE(IsRunning(record));
  pthread_join(record->handle, nullptr);
  record->hasHandle.store(false);
  EXPECT_EQ(record->references.load(), 1) << "the unwound thread dropped its own reference";
  Release(record);
}

// ForEachThread sees every live record, including one that is blocked right now.
TEST(ThreadTest, ForEachThreadVisitsLiveRecords) {
  static Lock::Event release;
  Lock::EventCreate(&release);
  Record* record = nullptr;
  ASSERT_EQ(Create(
                [](void*) -> uint32_t {
                  Lock::EventWait(&release);
                  return 0;
                },
                nullptr, &record, "Visited", false, 0),
            1);
  std::vector<std::string> names;
  ForEachThread(
      [](Record* r, void* out) {
        static_cast<std::vector<std::string>*>(out)->push_back(r->Name());
      },
      &names);
  EXPECT_NE(std::find(names.begin(), names.end(), "Visited"), names.end());
  Lock::EventSet(&release);
  Join(record);
  Release(record);
  Lock::EventDestroy(&release);
}

TEST(ThreadTest, StopperSetsTheFlagJoinsAndReleases) {
  Stopper stopper;
  ASSERT_EQ(Create(
                [](void* argument) -> uint32_t {
                  auto* flag = static_cast<std::atomic<int32_t>*>(argument);
                  while (flag->load() == 0) {
                    std::this_thread::yield();
                  }
                  return 0;
                },
                &stopper.stop, &stopper.thread, "Stopped", false, 0),
            1);
  stopper.Stop();
  EXPECT_EQ(stopper.stop.load(), 1);
  EXPECT_EQ(stopper.thread, nullptr);
  stopper.Stop();  // a second stop has nothing left to do
}

// A storage object as the streaming layer would offer it to its background thread.
class FakeStorage : public IStreamingStorageThread {
 public:
  FakeStorage() { Lock::EventCreate(&m_event); }
  ~FakeStorage() override {
    Join(m_thread);
    Release(m_thread);
    Lock::EventDestroy(&m_event);
  }
  Lock::RecursiveMutex& StorageMutex() override { return m_mutex; }
  Lock::Event* StorageEvent() override { return &m_event; }
  Record*& StorageThread() override { return m_thread; }
  // Runs until the test lets it end. Not on the storage event: a wake sets that event before it
  // restarts the thread, so the new thread would find it set and end at once.
  uint32_t RunStorageThread() override {
    runs.fetch_add(1);
    name = GetCurrentRecord()->Name();
    finish.acquire();
    return 0;
  }
  std::atomic<int> runs{0};
  std::string name;
  std::binary_semaphore finish{0};

 private:
  Lock::RecursiveMutex m_mutex;
  Lock::Event m_event;
  Record* m_thread = nullptr;
};

TEST(ThreadTest, StreamingStorageThreadStartsOnceAndRestartsAfterItEnded) {
  FakeStorage storage;
  EXPECT_EQ(StartStreamingStorage(&storage), 1);
  Record* first = storage.StorageThread();
  EXPECT_EQ(StartStreamingStorage(&storage), 1);
  EXPECT_EQ(storage.StorageThread(), first) << "a running thread is not started twice";
  storage.finish.release();
  Join(first);
  EXPECT_EQ(storage.runs.load(), 1);
  EXPECT_EQ(storage.name, kStreamingStorageThreadName);
  EXPECT_EQ(WakeStreamingStorage(&storage), 1);
  storage.finish.release();
  Join(storage.StorageThread());
  EXPECT_EQ(storage.runs.load(), 2);
}

TEST(ThreadTest, NamedPipeServerThreadCarriesItsName) {
  Probe probe;
  Record* record = nullptr;
  ASSERT_EQ(StartNamedPipeServer(&ProbeEntry, &probe, &record), 1);
  Join(record);
  EXPECT_EQ(probe.name, kNamedPipeServerThreadName);
  Release(record);
}

TEST(WatchdogTest, ThreadPastItsHangTimeoutIsReportedUntilItsHeartbeatMoves) {
  static std::atomic<Record*> reported{nullptr};
  SetHangCallback([](Record* record) { reported.store(record); });
  Record* record = NewRecord(nullptr, nullptr, "Watched");
  ASSERT_NE(record, nullptr);
  const int64_t second = 1000000000;
  SetHangTimeout(record, 5 * second);
  const int64_t beat = record->lastHeartbeat.load();
  EXPECT_NE(beat, 0);
  EXPECT_EQ(WatchdogPassForTesting(beat + 4 * second), 0);
  EXPECT_EQ(WatchdogPassForTesting(beat + 5 * second), 1);
  EXPECT_EQ(reported.load(), record);
  EXPECT_EQ(WatchdogPassForTesting(beat + 6 * second), 1) << "reported again on every pass";
  record->lastHeartbeat.store(beat + 6 * second);
  EXPECT_EQ(WatchdogPassForTesting(beat + 7 * second), 0);
  SetHangTimeout(record, 0);
  EXPECT_EQ(WatchdogPassForTesting(beat + 100 * second), 0) << "a time-out of 0 is not watched";
  SetHangCallback(nullptr);
  // The record holds the creator's and the (never started) thread's references. Give both back
  // by count: the watchdog thread that SetHangTimeout started may hold one of its own meanwhile.
  Release(record);
  Release(record);
}

TEST(TimerTest, DueTimersRunAndTheirAnswerIsTheNextDueTime) {
  struct Count {
    int runs = 0;
    int64_t next = 0;
  };
  static Count count;
  const int64_t ms = 1000000;
  const int64_t now = Time::GetNanoseconds() + 1000 * 1000 * ms;  // far ahead of the timer thread
  AddTimerAt(
      [](void* argument) -> int64_t {
        auto* c = static_cast<Count*>(argument);
        ++c->runs;
        return c->next;
      },
      &count, now + 300 * ms);
  EXPECT_EQ(TimerPassForTesting(now), 100u) << "nothing due: sleep at most 100 ms";
  EXPECT_EQ(count.runs, 0);
  count.next = now + 330 * ms;
  EXPECT_EQ(TimerPassForTesting(now + 300 * ms), 30u);
  EXPECT_EQ(count.runs, 1);
  EXPECT_EQ(TimerPassForTesting(now + 310 * ms), 20u);
  EXPECT_EQ(count.runs, 1);
  count.next = now + 10000 * 1000 * ms;  // park it far in the future for the other tests
  EXPECT_EQ(TimerPassForTesting(now + 330 * ms), 100u);
  EXPECT_EQ(count.runs, 2);
}

}  // namespace
}  // namespace Quillmar::Thread
