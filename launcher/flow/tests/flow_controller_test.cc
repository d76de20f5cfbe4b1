// The flow controller end to end over the scripted engine, with a stand-in UI controller that
// answers each state as the Launcher's does: the roads of an update and of an install to the
// end of the event loop, the exit sequence, the entered signals, the posting operations and the
// result thread.
#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QTimer>

#include "launcher/flow/tests/FlowFixture.h"

namespace Corvane {
namespace {

using namespace Flow;
using Testing::FlowFixture;
using Testing::WaitUntil;

// Answers the flow's states as the UI controller does, and plays the engine's trackers: the
// progress that a running operation would report.
class StandInUI : public QObject {
 public:
  // Each connection answers one entered signal, so the flow moves from state to state without the
  // test's help. Where a state waits for an answer of the engine, the slot makes the request first
  // and then posts the progress that lets the state end.
  StandInUI(FlowController& flow, Testing::RecordingEngine& engine) : m_flow(flow) {
    MockEngine& script = engine.script();
    On(&FlowController::enteredCheckInstalledState, [this] { m_flow.RequestGamePresent(); });
    On(&FlowController::enteredConfigAgentState, [this] { m_flow.RequestConfigAgent(); });
    On(&FlowController::enteredCheckAgentState, [this, &script] {
      m_flow.RequestAgentInfo();
      script.PostZededUduvevProgress(1.0, true);
    });
    On(&FlowController::enteredCheckClientState, [this, &script] {
      m_flow.RequestCorvaneUpdate();
      script.PostCorvaneUpdateProgress(1.0, true, false, false);
    });
    On(&FlowController::corvaneIsReady, [this] { m_flow.PostClientReady(); });
    On(&FlowController::enteredCheckVersionState, [this] { m_flow.CheckOfflineMode(); });
    On(&FlowController::enteredInstallWelcomeState, [this] { m_flow.PostInstallRequested(); });
    On(&FlowController::enteredInstallOptionsState, [this] { m_flow.RequestInstallSetup(); });
    On(&FlowController::installSetupAcquired, [this] {
      m_flow.SubmitInstallTicket({{"target_dir", CurrentProductEntry().installFolder}});
    });
    // The report with 1004 comes last: the same report alone carries Updating on to UpdateComplete
    // below, and here the two before it climb from 0.3 to 0.9 first.
    On(&FlowController::enteredInstallingState, [&script] {
      script.PostDownloadProgress(1001, 0.3, 0.0, 0.3, false, 100, 10, {});
      script.PostDownloadProgress(1003, 0.9, 0.5, 1.0, true, 100, 10, {});
      script.PostDownloadProgress(1004, 1.0, 1.0, 1.0, true, 100, 10, {});
    });
    // This report stays at 0.5, so it moves the flow to Updating and not to the end; the 1.0 that
    // completes the update is posted when Updating is entered. The update test finds the pair in
    // progress as 0.5 and 1.0.
    On(&FlowController::enteredUpdatingInitState, [this, &script] {
      m_flow.RequestStartUpdate();
      script.PostDownloadProgress(1003, 0.5, 0.5, 1.0, true, 100, 10, {});
    });
    On(&FlowController::enteredUpdatingState, [&script] {
      script.PostDownloadProgress(1004, 1.0, 1.0, 1.0, true, 100, 10, {});
    });
    for (auto done : {&FlowController::enteredInstallCompleteState,
                      &FlowController::enteredUpdateCompleteState,
                      &FlowController::enteredUpdateSkippedState}) {
      On(done, [this] { m_flow.PostGameIsReady(); });
    }
    On(&FlowController::enteredGameIsReadyState, [this] {
      if (playWhenReady) {
        m_flow.PostPlayRequested();
      } else {
        m_flow.PostExitRequested();
      }
    });
    // Signals with arguments cross from the result thread as copies.
    On(&FlowController::gameUpdateProgressed,
       [this](const UpdateProgressData& data) { progress.push_back(data.Progress()); });
    On(&FlowController::requestLoadLocalization,
       [this](const std::string& locale, const std::string&, const std::string& region) {
         localizations.push_back(locale + "/" + region);
       });
    // A fatal error is kept and the exit requested, so the event loop ends soon and the test can
    // print the text instead of waiting for its ten-second timer.
    connect(&flow, &FlowController::fatalErrorOccurred, this, [this](const QString& text) {
      fatal << text;
      m_flow.PostExitRequested();
    });
  }

  QStringList fatal;
  std::vector<double> progress;
  std::vector<std::string> localizations;
  bool playWhenReady = true;

 private:
  template <class Signal, class Slot>
  void On(Signal signal, Slot slot) {
    connect(&m_flow, signal, this, slot);
  }
  FlowController& m_flow;
};

class FlowControllerTest : public FlowFixture {
 protected:
  // Records the order of the entered signals.
  void RecordEntered(std::vector<std::string>* out) {
    // The spies are found through the meta object, so a new entered signal is picked up without a
    // change here. Starting at methodOffset leaves out what is inherited from the base class.
    const QMetaObject* meta = flow->metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
      const QMetaMethod method = meta->method(i);
      const QByteArray name = method.name();
      if (method.methodType() != QMetaMethod::Signal || !name.startsWith("entered")) continue;
      // The name loses "entered" (7 characters) in front and "State" (5) at the end, hence 12:
      // enteredUpdatingState has 20, so 8 are taken from position 7, giving Updating.
      const std::string state = name.mid(7, name.size() - 12).toStdString();
      // QSignalSpy takes a signal as the SIGNAL macro writes it, which is the signature with a 2
      // in front.
      auto spy = std::make_unique<QSignalSpy>(flow.get(),
                                              ("2" + method.methodSignature()).constData());
      m_spies.emplace_back(state, std::move(spy));
    }
    // The pointer alone is kept, so the vector must live until CollectEntered has written to it.
    m_out = out;
  }
  // Moves what the spies caught into the record (in signal order per state; the roads below
  // enter each state at most once).
  void CollectEntered(const std::vector<std::string>& order) {
    // The expected names lead the walk, and a name is recorded when its spy has caught something.
    // A state that was missed is therefore absent from the record, and the comparison with the
    // road fails.
    for (const std::string& state : order) {
      for (auto& [name, spy] : m_spies) {
        if (name == state && !spy->isEmpty()) {
          m_out->push_back(name);
          spy->clear();
        }
      }
    }
  }
  int EnteredCount() {
    int count = 0;
    for (auto& [name, spy] : m_spies) count += spy->count();
    return count;
  }
  // A QSignalSpy can be neither copied nor moved, so the vector holds pointers.
  std::vector<std::pair<std::string, std::unique_ptr<QSignalSpy>>> m_spies;
  std::vector<std::string>* m_out = nullptr;
};

TEST_F(FlowControllerTest, EveryStateButTheTwoInitsAnnouncesItselfOnce) {
  std::vector<std::string> unused;
  RecordEntered(&unused);
  EXPECT_EQ(m_spies.size(), 23u);
  for (int state = 0; state < kFlowStateCount; ++state) {
    // The spies start empty for each state, so the total of 1 and the 1 of the state's own spy
    // together mean that no other state announced itself.
    for (auto& [name, spy] : m_spies) spy->clear();
    flow->EnterStateForTesting(static_cast<StateId>(state));
    const std::string name = kFlowStates[state].name;
    // Two states carry the name Init, so the name and not the index decides, and both must stay
    // silent.
    if (name == "Init") {
      EXPECT_EQ(EnteredCount(), 0) << state;
      continue;
    }
    EXPECT_EQ(EnteredCount(), 1) << name;
    for (auto& [spyName, spy] : m_spies) {
      if (spyName == name) {
        EXPECT_EQ(spy->count(), 1) << name;
      }
    }
  }
}

TEST_F(FlowControllerTest, StartPostsTheFirstActionOnce) {
  flow->Start();
  // Start passes through two states that both log as Init, hence two lines, while the command line
  // is processed once.
  EXPECT_EQ(log.Matching("[FiniteStateMachine] Setting State(): newState: Init\n").size(), 2u);
  EXPECT_EQ(log.Matching("[FiniteStateMachine] OnAction process command line\n").size(), 1u);
  EXPECT_EQ(engine->Calls().front(), "GetClientInfo");
  // The result thread takes the client information: the presence check follows.
  EXPECT_TRUE(WaitUntil([&] { return State() == "CheckInstalled"; }));
  EXPECT_EQ(crashSetups, 1);
}

TEST_F(FlowControllerTest, TheStatesThatStartWork) {
  // The fixture's EnterState leaves the call list empty, whereas EnterStateForTesting runs the
  // state's entry work: the same state then sends Command26.
  EnterState(kStateCanceling);
  EXPECT_EQ(engine->Calls(), std::vector<std::string>{});
  flow->EnterStateForTesting(kStateCanceling);
  EXPECT_EQ(engine->Calls(), std::vector<std::string>{"Command26"});
  engine->ClearCalls();
  // The 1 in LaunchGame 1 comes from run64Bit; the update road below runs without it and gets
  // LaunchGame 0.
  rules.run64Bit = true;
  flow->EnterStateForTesting(kStateLaunching);
  EXPECT_EQ(engine->Calls(), std::vector<std::string>{"LaunchGame 1"});
  EXPECT_EQ(patchListSettings, 1);
  engine->ClearCalls();
  flow->EnterStateForTesting(kStateExit);
  EXPECT_EQ(engine->Calls(), (std::vector<std::string>{"CancelUpdate", "Command26", "StopAgent",
                                                       "WaitForQueue"}));
  engine->ClearCalls();
  flow->EnterStateForTesting(kStateInitClient);
  EXPECT_EQ(engine->Calls(), std::vector<std::string>{"GetClientInfo"});
}

TEST_F(FlowControllerTest, PostingOperations) {
  EnterState(kStateRepairingInit);
  // Both spies live through the two posts below, so each count of 2 means one signal per post,
  // also from the post that the state machine dropped.
  QSignalSpy shown(flow.get(), &FlowController::showUI);
  QSignalSpy completed(flow.get(), &FlowController::repairCompleted);
  flow->PostSkipRepair();  // dropped in RepairingInit; "repair complete" too
  EXPECT_EQ(State(), "RepairingInit");
  flow->PostCancelRepair();
  EXPECT_EQ(State(), "RepairingComplete");
  EXPECT_EQ(shown.count(), 2);
  EXPECT_EQ(completed.count(), 2);
  EnterState(kStateRepairing);
  flow->PostSkipRepair();
  EXPECT_EQ(State(), "RepairingComplete");
  flow->PostRepairExitRequested();
  EXPECT_EQ(State(), "CheckVersion");

  // EnterState also empties the recorded calls, which is why each comparison after it lists a
  // single call.
  EnterState(kStateGameIsReady);
  flow->RequestRepair();
  EXPECT_EQ(State(), "RepairingInit");
  EXPECT_EQ(engine->Calls(), std::vector<std::string>{"StartRepair"});
  EnterState(kStateGameIsReady);
  flow->StartBackgroundDownload();
  EXPECT_EQ(State(), "BackgroundDL");
  EXPECT_EQ(engine->Calls(), std::vector<std::string>{"StartBackfill"});

  for (bool installed : {false, true}) {
    Entry().installed = installed;
    EnterState(kStateInstalling);
    flow->RequestCancelInstall();
    EXPECT_EQ(State(), installed ? "Exit" : "Canceling");
  }

  EnterState(kStateCheckVersion);
  flow->CheckOfflineMode();
  EXPECT_EQ(State(), "CheckVersion");
  EXPECT_EQ(engine->Calls(), std::vector<std::string>{"PostVersion"});

  // RequestConfigAgent hands the folder over and clears it. A folder that stayed and differed from
  // the installed one would make the next presence check lead to ConfigAgent again, and the flow
  // would go round in circles.
  Entry().gamePath = "/Games/Moved";
  flow->RequestConfigAgent();
  EXPECT_TRUE(HasCall("ConfigAgent /Games/Moved"));
  EXPECT_EQ(Entry().gamePath, "");
  EXPECT_TRUE(flow->RequestResetGamePreferences());
}

class OfflineTest : public FlowFixture {
 protected:
  OfflineTest() : FlowFixture({"/Apps/L.app", "--game=qor", "--OFFLINE=yes"}) {}
};

TEST_F(OfflineTest, TheOfflineOptionSkipsTheVersionCheck) {
  EnterState(kStateCheckVersion);
  flow->CheckOfflineMode();
  EXPECT_EQ(State(), "UpdateSkipped");
  EXPECT_TRUE(engine->Calls().empty());
}

TEST_F(FlowControllerTest, NoResultIsDispatchedAfterTheExit) {
  QSignalSpy fatal(flow.get(), &FlowController::fatalErrorOccurred);
  flow->Start();
  ASSERT_TRUE(WaitUntil([&] { return State() == "CheckInstalled"; }));
  // Quiet: the thread waits out its waits without dispatching.
  QThread::msleep(100);
  EXPECT_EQ(State(), "CheckInstalled");
  // From here on the result thread must leave results alone. The failure injected next carries
  // code 16, and a failed result of that code raises a fatal error in the dispatch tests.
  flow->onFSMExit();
  ByteBuffer failure;
  auto* result = ErrorResult::Create(CommandRecord(16, "qor"), failure);
  result->failed = true;
  engine->Inject(failure);
  // The wait gives the thread time to take the failure, and processEvents delivers what might have
  // been queued, so that the count of 0 is not just a matter of looking too early.
  QThread::msleep(100);
  QCoreApplication::processEvents();
  EXPECT_EQ(fatal.count(), 0);
}

TEST_F(FlowControllerTest, TheRoadOfAnUpdateEndsTheEventLoop) {
  engine->script().SetGameInstalled(true);
  std::vector<std::string> entered;
  RecordEntered(&entered);
  StandInUI ui(*flow, *engine);
  // Start runs from inside the event loop, since an exit requested before exec would be lost. The
  // ten-second timer ends a stuck run with 9, which fails the comparison with 0.
  QTimer::singleShot(0, [&] { flow->Start(); });
  QTimer::singleShot(10000, [] { QCoreApplication::exit(9); });
  EXPECT_EQ(application->exec(), 0);
  EXPECT_TRUE(ui.fatal.isEmpty()) << ui.fatal.join(' ').toStdString();
  const std::vector<std::string> road = {"CheckInstalled", "CheckAgent",     "CheckClient",
                                         "CheckVersion",   "UpdatingInit",   "Updating",
                                         "UpdateComplete", "GameIsReady",    "Launching",
                                         "Exit"};
  CollectEntered(road);
  EXPECT_EQ(entered, road);
  const std::vector<std::string> calls = engine->Calls();
  ASSERT_GE(calls.size(), 4u);
  // Comparing from the end leaves the number of earlier calls open, and the size check above keeps
  // the iterator inside the vector.
  EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
            (std::vector<std::string>{"CancelUpdate", "Command26", "StopAgent", "WaitForQueue"}));
  EXPECT_TRUE(HasCall("LaunchGame 0"));
  EXPECT_EQ(claims, std::vector<std::string>{"C:/Program Files/qor"});
  EXPECT_EQ(ui.progress, (std::vector<double>{0.5, 1.0}));
  EXPECT_EQ(ui.localizations, std::vector<std::string>{"/enUS"});
  EXPECT_TRUE(log.Contains("[FlowController] Game Launched Successfully\n"));
}

TEST_F(FlowControllerTest, TheRoadOfAnInstall) {
  flow->SetStartMode(kStartModeInstaller);
  std::vector<std::string> entered;
  RecordEntered(&entered);
  StandInUI ui(*flow, *engine);
  // Without a play request GameIsReady leads straight to Exit, so Launching is missing from this
  // road.
  ui.playWhenReady = false;
  QSignalSpy installed(flow.get(), &FlowController::installCompleted);
  QTimer::singleShot(0, [&] { flow->Start(); });
  QTimer::singleShot(10000, [] { QCoreApplication::exit(9); });
  EXPECT_EQ(application->exec(), 0);
  EXPECT_TRUE(ui.fatal.isEmpty()) << ui.fatal.join(' ').toStdString();
  const std::vector<std::string> road = {"CheckInstalled", "InstallWelcome", "InstallOptions",
                                         "Installing",     "InstallComplete", "GameIsReady",
                                         "Exit"};
  CollectEntered(road);
  EXPECT_EQ(entered, road);
  EXPECT_EQ(installed.count(), 1);
  EXPECT_TRUE(Entry().installed);
  EXPECT_EQ(Entry().installFolder, "C:\\Program Files\\qor");
  EXPECT_TRUE(HasCall("SubmitInstallTicket"));
}

}  // namespace
}  // namespace Corvane
