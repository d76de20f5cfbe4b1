// The event manager on the fake monotonic clock: the order of one Tick, fired events, periodic
// timing, re-timing, the wait, events that use the manager, and fires from many threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/service/core/EventManager.h"
#include "agent/service/core/testing/AgentTestSupport.h"
#include "core/System/Time/Time.h"

namespace Vedev {
namespace {

// Runs appended to a shared record, in order.
class Runs {
 public:
  void Add(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_names.push_back(name);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> names;
    names.swap(m_names);
    return names;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_names;
};

class RecordingEvent : public AgentEvent {
 public:
  RecordingEvent(const char* name, Runs* runs, std::function<void()> also, const char* label)
      : AgentEvent(Uri(name)), m_runs(runs), m_also(std::move(also)), m_label(label) {}
  bool Run() override {
    m_runs->Add(m_label);
    if (m_also) m_also();
    return true;
  }

 private:
  Runs* m_runs;
  std::function<void()> m_also;
  std::string m_label;
};

class EventManagerTest : public Testing::AgentTest {
 protected:
  // An event that records its label (its name unless given) each time it runs.
  Scoped<AgentEvent> Event(const char* name, std::function<void()> also = {},
                           const char* label = nullptr) {
    return MakeScoped<RecordingEvent>(name, &m_runs, std::move(also),
                                      label != nullptr ? label : name);
  }
  // Ticks once and answers what ran.
  std::vector<std::string> Tick() {
    m_events.Tick();
    return m_runs.Take();
  }
  using Names = std::vector<std::string>;

  Runs m_runs;
  EventManager m_events;
};

TEST_F(EventManagerTest, DuePeriodicEventsRunBeforeFiredOnesEachInReverse) {
  m_events.RegisterPeriodic(Event("periodic a"), 1000, 0);
  m_events.RegisterPeriodic(Event("periodic b"), 1000, 0);
  m_events.RegisterPeriodic(Event("periodic later"), 1000, 5000);
  m_events.Register(Event("fired x"));
  m_events.Register(Event("fired y"));
  m_events.Fire(Uri("fired x"));
  m_events.Fire(Uri("FIRED Y"));  // names compare ignoring case
  EXPECT_EQ(Tick(), (Names{"periodic b", "periodic a", "fired y", "fired x"}));
  EXPECT_EQ(Tick(), Names{}) << "fired entries live until one Tick; periodic ones wait";

  std::vector<std::string> handled;
  for (const std::string& line : LogLines(kLogGeneral)) {
    if (line.rfind("Handle Event: ", 0) == 0) handled.push_back(line);
  }
  EXPECT_EQ(handled, (Names{"Handle Event: \"periodic b\"", "Handle Event: \"periodic a\"",
                            "Handle Event: \"fired y\"", "Handle Event: \"fired x\""}));
}

TEST_F(EventManagerTest, EachFireRunsEveryEventOfThatNameOnce) {
  m_events.Register(Event("database flush event"));
  m_events.Fire(Uri("database flush event"));
  m_events.Fire(Uri("database flush event"));
  EXPECT_EQ(Tick(), (Names{"database flush event", "database flush event"}));

  // Two registrations of one name both run; periodic records are not fired.
  m_events.Register(Event("database flush event"));
  m_events.RegisterPeriodic(Event("database flush event"), 1000, 1000);
  m_events.Fire(Uri("database flush event"));
  EXPECT_EQ(Tick(), (Names{"database flush event", "database flush event"}));
}

TEST_F(EventManagerTest, FireOfAnUnknownNameOnlyLogs) {
  m_events.Register(Event("/OX4CKZMNL3FVB"));
  m_events.Fire(Uri("no such event"));
  // A name with the same hash is still another name.
  ASSERT_EQ(Uri("/OX4CKZMNL3FVB").GetHash(), Uri("/h7l2xnpzzemhd").GetHash());
  m_events.Fire(Uri("/h7l2xnpzzemhd"));
  EXPECT_EQ(Tick(), Names{});
  const Names lines = LogLines(kLogGeneral);
  EXPECT_EQ(lines, (Names{"Registered Event: \"/OX4CKZMNL3FVB\"",
                          "Firing Event: \"no such event\"", "Firing Event: \"/h7l2xnpzzemhd\""}));
}

TEST_F(EventManagerTest, PeriodicEventsFallDueByResolutionAndStartDelay) {
  struct Case {
    int32_t resolution, delay;
    // Milliseconds after registration at which a Tick runs, and whether the event ran then.
    std::vector<std::pair<uint64_t, bool>> ticks;
  } cases[] = {
      {10000, 0, {{0, true}, {0, false}, {10000, false}, {10001, true}, {20001, false}}},
      {10000, 10000, {{0, false}, {9999, false}, {10000, true}, {20000, false}, {20001, true}}},
      {0, 0, {{0, true}, {0, false}, {1, true}, {2, true}}},
      {10000, 2500, {{2499, false}, {2500, true}, {12500, false}, {30000, true}, {40000, false}}},
  };
  for (const Case& c : cases) {
    EventManager events;
    events.RegisterPeriodic(Event("periodic"), c.resolution, c.delay);
    uint64_t at = 0;
    for (const auto& [when, runs] : c.ticks) {
      m_ticks.AdvanceMilliseconds(when - at);
      at = when;
      events.Tick();
      EXPECT_EQ(m_runs.Take().size(), runs ? 1u : 0u)
          << "resolution " << c.resolution << ", delay " << c.delay << ", at " << when;
    }
  }
}

TEST_F(EventManagerTest, PeriodicTimingSurvivesTheClockWrapping) {
  // Two seconds before the 32-bit millisecond counter wraps.
  m_ticks.SetTicks((uint64_t{1} << 32) * 1000000 - 2000 * uint64_t{1000000});
  Quillmar::Time::ResetForTesting();
  m_events.RegisterPeriodic(Event("periodic"), 3000, 3000);
  m_ticks.AdvanceMilliseconds(2999);
  EXPECT_EQ(Tick(), Names{});
  m_ticks.AdvanceMilliseconds(1);
  EXPECT_EQ(Tick(), Names{"periodic"});
}

TEST_F(EventManagerTest, RetimingActsOnTheFirstRecordOfTheName) {
  m_events.RegisterPeriodic(Event("timer", {}, "first"), 1000, 0);
  m_events.RegisterPeriodic(Event("timer", {}, "second"), 1000, 0);
  EXPECT_EQ(Tick(), (Names{"second", "first"}));

  m_events.SetPeriod(Uri("timer"), 5000);
  m_ticks.AdvanceMilliseconds(1001);
  EXPECT_EQ(Tick(), Names{"second"});
  m_ticks.AdvanceMilliseconds(3999);
  EXPECT_EQ(Tick(), Names{"second"});
  m_ticks.AdvanceMilliseconds(1);
  EXPECT_EQ(Tick(), Names{"first"}) << "more than 5000 ms after its last run";

  m_ticks.AdvanceMilliseconds(1000);
  EXPECT_EQ(Tick(), Names{"second"});
  m_events.ResetTimer(Uri("timer"));  // the first is due a full 5000 ms from now
  m_ticks.AdvanceMilliseconds(5000);
  EXPECT_EQ(Tick(), Names{"second"});
  m_ticks.AdvanceMilliseconds(1);
  EXPECT_EQ(Tick(), Names{"first"});

  m_events.Unregister(Uri("timer"));  // the first record
  m_events.Unregister(Uri("unknown"));
  m_events.SetPeriod(Uri("unknown"), 1);
  m_events.ResetTimer(Uri("unknown"));
  m_ticks.AdvanceMilliseconds(100000);
  EXPECT_EQ(Tick(), Names{"second"});

  const Names lines = LogLines(kLogGeneral);
  const Names expected = {
      "Registered Periodic Event: \"timer\" with a resolution of 1000 and a start delay of 0",
      "Changing Timer for Periodic Event: \"timer\" to 5000",
      "Resetting Timer for Periodic Event: \"timer\"",
      "Unregistered Periodic Event: \"timer\"",
      "Unregistered Periodic Event: \"unknown\"",
      "Changing Timer for Periodic Event: \"unknown\" to 1",
      "Resetting Timer for Periodic Event: \"unknown\"",
  };
  for (const std::string& line : expected) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
}

TEST_F(EventManagerTest, AnUnregisteredEventIsReleased) {
  struct Counted : AgentEvent {
    explicit Counted(int* destroyed) : AgentEvent(Uri("counted")), m_destroyed(destroyed) {}
    ~Counted() override { ++*m_destroyed; }
    bool Run() override { return true; }
    int* m_destroyed;
  };
  int destroyed = 0;
  m_events.RegisterPeriodic(MakeScoped<Counted>(&destroyed), 1000, 0);
  m_events.Tick();
  EXPECT_EQ(destroyed, 0);
  m_events.Unregister(Uri("counted"));
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(m_events.Register(Scoped<AgentEvent>()));
  EXPECT_FALSE(m_events.RegisterPeriodic(Scoped<AgentEvent>(), 1, 1));
}

TEST_F(EventManagerTest, EventsMayUseTheManagerWhileTheyRun) {
  // A fired event that fires itself again runs once per Tick; a periodic one that removes itself
  // runs once.
  m_events.Register(Event("again", [this] { m_events.Fire(Uri("again")); }));
  m_events.RegisterPeriodic(Event("once", [this] { m_events.Unregister(Uri("once")); }), 0, 0);
  m_events.Fire(Uri("again"));
  EXPECT_EQ(Tick(), (Names{"once", "again"}));
  m_ticks.AdvanceMilliseconds(10);
  EXPECT_EQ(Tick(), Names{"again"});
}

TEST_F(EventManagerTest, WaitEndsAtAFireOrAfterItsTime) {
  const uint32_t start = Quillmar::Time::GetMilliseconds();
  m_events.Wait(EventManager::kLoopWaitMilliseconds);
  EXPECT_EQ(Quillmar::Time::TickDelta(start, Quillmar::Time::GetMilliseconds()), 100u);

  m_events.Register(Event("wake"));
  m_events.Fire(Uri("wake"));
  m_events.Fire(Uri("wake"));  // the wake holds one signal
  const uint32_t fired = Quillmar::Time::GetMilliseconds();
  m_events.Wait(EventManager::kLoopWaitMilliseconds);
  EXPECT_EQ(Quillmar::Time::TickDelta(fired, Quillmar::Time::GetMilliseconds()), 0u);
  m_events.Wait(EventManager::kLoopWaitMilliseconds);
  EXPECT_EQ(Quillmar::Time::TickDelta(fired, Quillmar::Time::GetMilliseconds()), 100u)
      << "the second fire left no signal behind";
  EXPECT_EQ(Tick(), (Names{"wake", "wake"}));

  // Without limit, until a fire from another thread.
  std::thread firer([this] { m_events.Fire(Uri("wake")); });
  m_events.Wait(-1);
  firer.join();
  EXPECT_EQ(Tick(), Names{"wake"});
}

TEST_F(EventManagerTest, FiresFromManyThreadsAllRunOnTheTickingThread) {
  std::atomic<int> ran{0};
  const std::thread::id ticking = std::this_thread::get_id();
  std::atomic<bool> elsewhere{false};
  m_events.Register(Event("work", [&] {
    ++ran;
    if (std::this_thread::get_id() != ticking) elsewhere = true;
  }));
  constexpr int kThreads = 4, kFires = 200;
  std::vector<std::thread> firers;
  for (int t = 0; t < kThreads; ++t) {
    firers.emplace_back([this] {
      for (int i = 0; i < kFires; ++i) m_events.Fire(Uri("work"));
    });
  }
  while (ran.load() < kThreads * kFires) {
    m_events.Tick();
    m_events.Wait(1);
    m_runs.Take();
  }
  for (std::thread& firer : firers) firer.join();
  m_events.Tick();
  EXPECT_EQ(ran.load(), kThreads * kFires);
  EXPECT_FALSE(elsewhere.load());
}

}  // namespace
}  // namespace Vedev
