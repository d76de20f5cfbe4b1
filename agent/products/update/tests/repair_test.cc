// The repair through POST /repair and its task /repair/<uid>, with scripted checks and patchers:
// what the sections found does to the product, the loose-file step, the failures and a cancel.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/products/Product.h"
#include "agent/products/update/Repair.h"
#include "agent/products/update/testing/UpdateProductTest.h"
#include "agent/service/tasks/AsyncTaskResource.h"

namespace Vedev::Testing {
namespace {

// A component that reports what it is told and then waits for its cancel (unless `ends`).
class ScriptedComponent final : public IUpdateComponent, public ListenerRegistry<UpdateListener> {
 public:
  // Work goes through these in a fixed order: hold, silent, impediment, sizes, ends. A script with
  // ends set needs at least one size, because the half progress is taken from the first.
  struct Script {
    std::vector<int64_t> sizes;     // OnInitialized, when not empty
    int32_t impediment = 0;         // OnImpediment before the sizes, when not 0
    bool hold = false;              // waits for the cancel before it reports
    bool ends = false;              // OnProgress(half) and OnComplete after the sizes
    bool silent = false;            // ends at once and reports nothing
  };
  // The counters belong to the fixture and are shared by its components, so they must outlive each
  // component.
  ScriptedComponent(Script script, std::atomic<int>* cancels, std::atomic<int>* working)
      : IUpdateComponent("Scripted"),
        m_script(std::move(script)),
        m_cancels(cancels),
        m_working(working) {}
  // The join has to happen here, while m_script and this class's Work still exist; a base
  // destructor would come too late. Without ends or silent, Work returns after a cancel, so a
  // running component must be cancelled before this.
  ~ScriptedComponent() override { Join(); }

  void AddListener(UpdateListener* listener) override { Add(listener); }
  void RemoveListener(UpdateListener* listener) override { Remove(listener); }
  // Counts the cancels that arrive. The loops in Work watch IsCancelled, not this counter.
  void OnCancel() override { ++*m_cancels; }
  uint32_t Work() override {
    // Counted before the hold, so a test can wait until both components are inside Work even
    // though neither has reported.
    ++*m_working;
    const int32_t source = GetSource();
    while (m_script.hold && !IsCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // A held component that is cancelled leaves here without sizes, so its cancel can't look like
    // a check that found nothing missing.
    if (IsCancelled() || m_script.silent) return 0;
    if (m_script.impediment != 0) {
      Notify([&](UpdateListener* l) { l->OnImpediment(source, m_script.impediment); });
    }
    if (!m_script.sizes.empty()) {
      Notify([&](UpdateListener* l) { l->OnInitialized(source, m_script.sizes, 0); });
    }
    if (m_script.ends) {
      // With the sizes {100} of the loose-file step this reports 50, then completion.
      Notify([&](UpdateListener* l) { l->OnProgress(source, 0, m_script.sizes.front() / 2); });
      Notify([&](UpdateListener* l) { l->OnComplete(source); });
      return 0;
    }
    while (!IsCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return 0;
  }

 private:
  const Script m_script;
  std::atomic<int>* m_cancels;
  std::atomic<int>* m_working;  // components whose work has begun
};

class RepairTest : public UpdateProductTest {
 protected:
  void SetUp() override {
    UpdateProductTest::SetUp();
    OpenTree();
    m_folder = GameFolder("One", 100);
  }
  void TearDown() override {
    // The parts hold lambdas that capture this fixture, so they are replaced before its members go
    // away.
    SetRepairParts({});
    UpdateProductTest::TearDown();
  }
  // Parts whose check and patch check report `check` and `patch`.
  void Script(ScriptedComponent::Script check, ScriptedComponent::Script patch,
              bool streams = true, bool loose = true) {
    RepairParts parts;
    parts.startStreaming = [streams](Product&) { return streams; };
    parts.stopStreaming = [this] { ++m_stops; };
    parts.makeCheck = [this, check](const Scoped<Product>&, Scoped<ValidationStatusInfo> status) {
      {
        // The lock pairs with the one in CheckStatus, since the check may be made on another
        // thread than the one that reads the status.
        std::lock_guard<std::mutex> lock(m_checkMutex);
        m_checkStatus = status;
      }
      return Scoped<IUpdateComponent>(new ScriptedComponent(check, &m_cancels, &m_working));
    };
    parts.makePatcher = [this, patch](const Scoped<Product>&) {
      return Scoped<IUpdateComponent>(new ScriptedComponent(patch, &m_cancels, &m_working));
    };
    if (loose) {
      // This step ends by itself, unlike the scripted checks, and counts how often it is made, so
      // a test can tell whether the repair got as far as the loose files.
      parts.makeLooseFilePatcher = [this](const Scoped<Product>&, std::function<void()>) {
        ++m_looseMade;
        ScriptedComponent::Script script;
        script.sizes = {100};
        script.ends = true;
        return Scoped<IUpdateComponent>(new ScriptedComponent(script, &m_cancels, &m_working));
      };
    }
    SetRepairParts(parts);
  }
  // POST /repair, then the handler of its task.
  Scoped<IAsyncHandler> Start() {
    const Answer answer = Call(kMethodPost, "/repair", "{\"uid\":\"abc\"}");
    EXPECT_EQ(answer.body,
              "{\n\t\"response_uri\" : \"/repair/abc\",\n\t\"result_uri\" : \"/game/abc\"\n}");
    // The cast gives null when no resource is found or it is not a task. The callers assert the
    // handler before they use it.
    auto* task = dynamic_cast<AsyncTaskResource*>(Db()->Find(Uri("/repair/abc")).Get());
    return task != nullptr ? task->GetHandler() : Scoped<IAsyncHandler>();
  }
  // A repair whose check and patch check hold until they are cancelled.
  Scoped<IAsyncHandler> StartHolding() {
    // The hold ends by a cancel, and a cancelled component reports nothing, so the size 9 never
    // reaches the repair.
    ScriptedComponent::Script hold;
    hold.hold = true;
    hold.sizes = {9};
    Script(hold, hold);
    return Start();
  }
  static std::string Status(IAsyncHandler& handler) {
    json::Object status;
    handler.GetStatus(status);
    return Text(status);
  }

  // The status handler the repair gave its check.
  Scoped<ValidationStatusInfo> CheckStatus() {
    std::lock_guard<std::mutex> lock(m_checkMutex);
    return m_checkStatus;
  }

  std::string m_folder;
  std::mutex m_checkMutex;
  Scoped<ValidationStatusInfo> m_checkStatus;  // guarded by m_checkMutex
  // The counters are atomic because the components raise them in Work while the test polls them.
  std::atomic<int> m_cancels{0};
  std::atomic<int> m_working{0};
  std::atomic<int> m_stops{0};
  std::atomic<int> m_looseMade{0};
};

// The first size belongs to the urgent section. With {5, 0, 0} the product stops being playable
// and the loose-file step is skipped; with {0, 0, 7} it stays playable and the step runs, but the
// download counts as incomplete. In the urgent case the patch flag falls too, although the patch
// check found nothing missing.
TEST_F(RepairTest, WhatTheChecksFindMarksTheProduct) {
  struct Case {
    const char* name;
    std::vector<int64_t> check;
    std::vector<int64_t> patch;
    bool playable;
    bool downloadComplete;
    bool patchComplete;
    int looseRuns;
  } cases[] = {
      {"all present", {0, 0, 0}, {0, 0, 0}, true, true, true, 1},
      {"the urgent section is missing", {5, 0, 0}, {0, 0, 0}, false, false, false, 0},
      {"only later sections are missing", {0, 0, 7}, {0, 3, 0}, true, false, false, 1},
      {"an empty report counts as nothing missing", {}, {0}, true, true, true, 1},
  };
  for (const Case& c : cases) {
    // The counter is shared by the cases, so it starts again at 0 for each. m_stops is not reset
    // and is compared with the total at the end.
    m_looseMade = 0;
    // The three flags start as true, so a false one afterwards was set by the repair.
    Scoped<Product> product =
        Published("abc", Record(m_folder, "\"playable\":true,\"download_complete\":true,"
                                          "\"patch_application_complete\":true,"
                                          "\"use_old_updater\":false"));
    ScriptedComponent::Script check;
    check.sizes = c.check;
    ScriptedComponent::Script patch;
    patch.sizes = c.patch;
    // A component with no sizes skips OnInitialized, and the repair would get no report from it.
    // The case with an empty list therefore sends a single section with 0 bytes missing.
    if (c.check.empty()) check.sizes = {0};
    Script(check, patch);
    Scoped<IAsyncHandler> handler = Start();
    ASSERT_TRUE(handler) << c.name;
    ASSERT_TRUE(WaitUntil([&] { return handler->IsFinished(); })) << c.name;
    // The task ends in the same state in each case, even when the product is no longer playable:
    // what was found shows in the product's flags, not in the status.
    EXPECT_EQ(Status(*handler),
              "{\n\t\"progress\" : 1.000000,\n\t\"state\" : 1004.000000\n}")
        << c.name;
    const ProductFields fields = product->Snapshot();
    EXPECT_EQ(fields.playable, c.playable) << c.name;
    EXPECT_EQ(fields.downloadComplete, c.downloadComplete) << c.name;
    EXPECT_EQ(fields.patchApplicationComplete, c.patchComplete) << c.name;
    EXPECT_EQ(m_looseMade.load(), c.looseRuns) << c.name;
    // The cases reuse the uid "abc", so the finished repair must have left the product before its
    // task and game resource are removed and published again.
    ASSERT_TRUE(WaitUntil([&] { return product->GetRunningKinds() == std::vector<int32_t>{0}; }));
    Call(kMethodDelete, "/repair/abc");
    RemoveGameResource("abc");
  }
  EXPECT_GE(m_stops.load(), 4);
}

// In the network case the impediment comes before a size of 0, and the repair still ends with 803:
// a later report of nothing missing does not cover the error.
TEST_F(RepairTest, FailuresEndTheRepairWithTheirCodes) {
  struct Case {
    const char* name;
    bool streams;
    bool patcher;
    int32_t impediment;
    const char* status;
    bool checkSilent = false;
  } cases[] = {
      {"no streaming storage", false, true, 0,
       "{\n\t\"progress\" : 0.000000,\n\t\"error\" : 2231.000000,\n\t\"state\" : 1200.000000\n}"},
      {"no patcher", true, false, 0,
       "{\n\t\"progress\" : 0.000000,\n\t\"error\" : 2151.000000,\n\t\"state\" : 1200.000000\n}"},
      {"no network during the check", true, true, 803,
       "{\n\t\"progress\" : 0.000000,\n\t\"error\" : 803.000000,\n\t\"state\" : 1100.000000\n}"},
      // Its download removed before it reported: nothing would ever tell the repair its sizes.
      {"the check ends without reporting", true, true, 0,
       "{\n\t\"progress\" : 0.000000,\n\t\"error\" : 2151.000000,\n\t\"state\" : 1200.000000\n}",
       true},
  };
  for (const Case& c : cases) {
    Scoped<Product> product = Published("abc", Record(m_folder, "\"playable\":true"));
    ScriptedComponent::Script check;
    check.impediment = c.impediment;
    check.sizes = {0};
    check.silent = c.checkSilent;
    // The patch check reports one section with 0 bytes missing, so a failure here can't come from
    // the patch sizes.
    Script(check, {{0}}, c.streams);
    // Replaces the parts that Script has just set. Streaming still starts, but no check or patcher
    // can be made.
    if (!c.patcher) {
      RepairParts parts;
      parts.startStreaming = [](Product&) { return true; };
      parts.stopStreaming = [] {};
      SetRepairParts(parts);
    }
    Scoped<IAsyncHandler> handler = Start();
    ASSERT_TRUE(handler) << c.name;
    ASSERT_TRUE(WaitUntil([&] { return handler->IsFinished(); })) << c.name;
    EXPECT_EQ(Status(*handler), c.status) << c.name;
    // A repair that fails before it has a result must leave the product playable as it was.
    EXPECT_TRUE(product->Snapshot().playable) << c.name;
    Call(kMethodDelete, "/repair/abc");
    RemoveGameResource("abc");
  }
}

// The repair's progress follows the engine's snapshots while the torrent checks its files
// (0.01 to 0.9), and no other state of the engine moves it.
TEST_F(RepairTest, TheProgressFollowsTheEnginesCheckOfTheFiles) {
  Published("abc", Record(m_folder, "\"playable\":true"));
  Scoped<IAsyncHandler> handler = StartHolding();
  ASSERT_TRUE(handler);
  // Once both components work, the check has been made and its status handler is stored, so
  // CheckStatus has something to return.
  ASSERT_TRUE(WaitUntil([&] { return m_working.load() >= 2; }));
  Scoped<ValidationStatusInfo> status = CheckStatus();
  ASSERT_TRUE(status);
  // As the downloader fills the snapshot from the session's torrent state.
  auto snapshot = [](int32_t engineState, float progress) {
    Shared::BitTorrent::TorrentStatus made;
    Shared::BitTorrent::EngineStatus& engine = *made.MutableEngineStatus();
    engine.state = engineState;
    engine.progress = progress;
    // The byte counts say 10 of 100 on purpose: progress taken from them would be 0.099, not the
    // value expected from the progress field.
    engine.totalWanted = 100;
    engine.totalWantedDone = 10;
    return made;
  };
  status->OnStatusUpdate(snapshot(Shared::BitTorrent::kCheckingFiles, 0.5f));
  // The engine's 0.5 is scaled into the range of the check: 0.01 + 0.5 * 0.89 = 0.455.
  EXPECT_NE(Status(*handler).find("\"progress\" : 0.455000"), std::string::npos) << Status(*handler);
  for (const int32_t other : {Shared::BitTorrent::kCheckingResumeData,
                              Shared::BitTorrent::kDownloading, Shared::BitTorrent::kSeeding}) {
    // A progress of 1.0 in another state would move the value at once if the state were not looked
    // at.
    status->OnStatusUpdate(snapshot(other, 1.0f));
    EXPECT_NE(Status(*handler).find("\"progress\" : 0.455000"), std::string::npos) << other;
  }
  // The held components end by a cancel alone, so without this delete the repair would not finish.
  EXPECT_EQ(Call(kMethodDelete, "/repair/abc").status, 200);
  ASSERT_TRUE(WaitUntil([&] { return handler->IsFinished(); }));
}

TEST_F(RepairTest, ADeleteDuringTheCheckCancelsBothAndKeepsTheState) {
  Scoped<Product> product = Published("abc", Record(m_folder, "\"playable\":true"));
  Scoped<IAsyncHandler> handler = StartHolding();
  ASSERT_TRUE(handler);
  // The check state shows before the components are made: the delete waits until both work.
  ASSERT_TRUE(WaitUntil([&] { return Status(*handler).find("1001") != std::string::npos; }));
  ASSERT_TRUE(WaitUntil([&] { return m_working.load() >= 2; }));
  EXPECT_EQ(Call(kMethodDelete, "/repair/abc").status, 200);
  ASSERT_TRUE(WaitUntil([&] { return handler->IsFinished(); }));
  // A cancelled repair keeps the state it was in, 1001, and shows no error.
  EXPECT_EQ(Status(*handler), "{\n\t\"progress\" : 0.000000,\n\t\"state\" : 1001.000000\n}");
  EXPECT_GE(m_cancels.load(), 2);  // both components
  EXPECT_TRUE(product->Snapshot().playable);
  // The cancel must also keep the repair from going on to the loose files.
  EXPECT_EQ(m_looseMade.load(), 0);
}

}  // namespace
}  // namespace Vedev::Testing
