// The flow's states and transitions as the flow controller's machine holds them: every
// transition walked from its state, every other action dropped in every state, and the
// announcements each state makes.
#include "launcher/flow/FlowTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "launcher/flow/GenericState.h"
#include "launcher/flow/testing/LogCapture.h"

namespace Corvane::Flow {
namespace {

// The states as the tests name them; the two "Init" states are told apart here.
const char* const kLabels[kFlowStateCount] = {
    "Init(start)",     "ConfigAgent",     "Init(client)",      "CheckInstalled",
    "CheckAgent",      "CheckClient",     "CheckVersion",      "InstallWelcome",
    "InstallOptions",  "Installing",      "InstallingRebase",  "InstallComplete",
    "Canceling",       "UpdatingInit",    "Updating",          "UpdatingRebase",
    "UpdateComplete",  "UpdateSkipped",   "RepairingInit",     "Repairing",
    "RepairingComplete", "Launching",     "GameIsReady",       "BackgroundDL",
    "Exit",
};

// One transition, written with the labels of kLabels and not the states' own names. Two states are
// both named "Init", so a name could not say which of them a row means.
struct Row {
  const char* from;
  const char* action;
  const char* to;
};

// The flow, row by row, as it is to be added.
const Row kExpected[] = {
    {"Init(start)", "process command line", "Init(client)"},
    {"Init(client)", "client info found", "CheckInstalled"},
    {"Init(client)", "exit requested", "Exit"},
    {"CheckInstalled", "install found", "CheckAgent"},
    {"CheckInstalled", "install location changed", "ConfigAgent"},
    {"CheckInstalled", "install location needed", "ConfigAgent"},
    {"CheckInstalled", "install not found", "InstallWelcome"},
    {"CheckInstalled", "exit requested", "Exit"},
    {"ConfigAgent", "agent config ready", "CheckInstalled"},
    {"ConfigAgent", "exit requested", "Exit"},
    {"CheckAgent", "agent ready", "CheckClient"},
    {"CheckAgent", "exit requested", "Exit"},
    {"CheckClient", "client ready", "CheckVersion"},
    {"CheckClient", "exit requested", "Exit"},
    {"CheckVersion", "update needed", "UpdatingInit"},
    {"CheckVersion", "rebase needed", "UpdatingRebase"},
    {"CheckVersion", "no update needed", "UpdateSkipped"},
    {"CheckVersion", "offline mode", "UpdateSkipped"},
    {"CheckVersion", "exit requested", "Exit"},
    {"InstallOptions", "install not found", "InstallWelcome"},
    {"InstallOptions", "install started", "Installing"},
    {"InstallOptions", "migration install started", "InstallingRebase"},
    {"InstallOptions", "exit requested", "Exit"},
    {"InstallWelcome", "install requested", "InstallOptions"},
    {"InstallWelcome", "exit requested", "Exit"},
    {"Installing", "play requested", "Launching"},
    {"Installing", "update complete", "InstallComplete"},
    {"Installing", "install cancel requested", "Canceling"},
    {"Installing", "exit requested", "Exit"},
    {"Installing", "repair requested", "RepairingInit"},
    {"InstallingRebase", "rebase done", "Updating"},
    {"InstallingRebase", "install cancel requested", "Canceling"},
    {"InstallingRebase", "exit requested", "Exit"},
    {"InstallComplete", "game is ready", "GameIsReady"},
    {"UpdateComplete", "game is ready", "GameIsReady"},
    {"UpdateSkipped", "game is ready", "GameIsReady"},
    {"GameIsReady", "play requested", "Launching"},
    {"GameIsReady", "locale update requested", "UpdatingInit"},
    {"GameIsReady", "updating game", "UpdatingInit"},
    {"GameIsReady", "start BGDL", "BackgroundDL"},
    {"GameIsReady", "repair requested", "RepairingInit"},
    {"GameIsReady", "exit requested", "Exit"},
    {"BackgroundDL", "play requested", "Launching"},
    {"BackgroundDL", "locale update requested", "UpdatingInit"},
    {"BackgroundDL", "repair requested", "RepairingInit"},
    {"BackgroundDL", "exit requested", "Exit"},
    {"BackgroundDL", "BGDL complete", "GameIsReady"},
    {"Canceling", "exit requested", "Exit"},
    {"Canceling", "cancel update complete", "Exit"},
    {"Canceling", "cancel install complete", "InstallOptions"},
    {"Canceling", "update complete", "InstallComplete"},
    {"UpdatingInit", "play requested", "Launching"},
    {"UpdatingInit", "updating game", "Updating"},
    {"UpdatingInit", "update complete", "UpdateSkipped"},
    {"UpdatingInit", "exit requested", "Exit"},
    {"UpdatingInit", "install cancel requested", "Exit"},
    {"UpdatingRebase", "rebase done", "Updating"},
    {"UpdatingRebase", "exit requested", "Canceling"},
    {"Updating", "play requested", "Launching"},
    {"Updating", "locale update requested", "UpdatingInit"},
    {"Updating", "update complete", "UpdateComplete"},
    {"Updating", "exit requested", "Canceling"},
    {"Updating", "repair requested", "RepairingInit"},
    {"UpdateComplete", "play requested", "Launching"},
    {"UpdateComplete", "locale update requested", "UpdatingInit"},
    {"UpdateComplete", "exit requested", "Exit"},
    {"UpdateComplete", "repair requested", "RepairingInit"},
    {"UpdateSkipped", "play requested", "Launching"},
    {"UpdateSkipped", "locale update requested", "UpdatingInit"},
    {"UpdateSkipped", "exit requested", "Exit"},
    {"UpdateSkipped", "repair requested", "RepairingInit"},
    {"RepairingInit", "repair game", "Repairing"},
    {"RepairingInit", "cancel repair", "RepairingComplete"},
    {"Repairing", "skip repair", "RepairingComplete"},
    {"RepairingInit", "exit requested", "Exit"},
    {"Repairing", "repair complete", "RepairingComplete"},
    {"Repairing", "exit requested", "Exit"},
    {"RepairingComplete", "repair exit requested", "CheckVersion"},
    {"RepairingComplete", "exit requested", "Exit"},
    {"Launching", "game launched", "Exit"},
    {"Launching", "exit requested", "Exit"},
};

// Turns a label into the state's index, which is the same in kLabels, kFlowStates and
// FlowMachine::states. The order of kLabels therefore has to follow the order of the flow's
// states.
int IndexOf(const std::string& label) {
  for (int i = 0; i < kFlowStateCount; ++i) {
    if (label == kLabels[i]) return i;
  }
  // ADD_FAILURE marks the test as failed but does not stop it, so a valid index still has to be
  // returned. A mistyped label is treated as state 0 from here on, and further mismatches may
  // follow from it.
  ADD_FAILURE() << "no state " << label;
  return 0;
}

// Stands in for the flow controller as the owner of the states. It keeps the signatures it is
// asked to emit, in order, so a test can compare the whole sequence.
class Announcements : public IStateOwner {
 public:
  // Stored as a std::string, so the text is copied and the caller's pointer need not stay valid.
  void EmitSignalByName(const char* signature) override { texts.push_back(signature); }
  std::vector<std::string> texts;
};

// The flow's machine over plain states of each row's class family (the work the special states
// start is the flow controller's tests' business).
class FlowMachine {
 public:
  FlowMachine() {
    for (int i = 0; i < kFlowStateCount; ++i) {
      const StateRow& row = kFlowStates[i];
      // Only the updating kind gets its own class. The init, canceling, launching and exit kinds
      // are built as GenericState, which leaves their transitions and announcements to be tested
      // without their work.
      if (row.kind == StateKind::kUpdating) {
        owned[i] = std::make_unique<UpdatingState>(row.name, &owner);
      } else {
        owned[i] = std::make_unique<GenericState>(row.name, &owner);
      }
      // The plain pointers give AddFlowTransitions an array indexed like kFlowStates. All of them
      // have to be set before the call below, since the transitions keep pointers to these states.
      states[i] = owned[i].get();
    }
    AddFlowTransitions(machine, states);
  }

  // The order of the members matters. The states hold the address of owner, and the machine holds
  // pointers to the states. Members are destroyed from last to first, so the machine goes before
  // the states and the states before their owner.
  Announcements owner;
  std::unique_ptr<FSMState> owned[kFlowStateCount];
  FSMState* states[kFlowStateCount] = {};
  FiniteStateMachine machine;
};

// The set drops repeats: "exit requested" stands in many rows but is one action. The 81 rows come
// down to 35 actions.
std::set<std::string> AllActions() {
  std::set<std::string> actions;
  for (const Row& row : kExpected) actions.insert(row.action);
  return actions;
}

// Checks names and kinds by position. Positions 0 and 2 are both named "Init" and differ in kind:
// the first is generic, the second is the init kind.
TEST(FlowTable, TwentyFiveStatesOfTheirClasses) {
  const struct {
    const char* name;
    StateKind kind;
  } expected[kFlowStateCount] = {
      {"Init", StateKind::kGeneric},      {"ConfigAgent", StateKind::kGeneric},
      {"Init", StateKind::kInit},         {"CheckInstalled", StateKind::kGeneric},
      {"CheckAgent", StateKind::kGeneric}, {"CheckClient", StateKind::kGeneric},
      {"CheckVersion", StateKind::kGeneric}, {"InstallWelcome", StateKind::kGeneric},
      {"InstallOptions", StateKind::kGeneric}, {"Installing", StateKind::kUpdating},
      {"InstallingRebase", StateKind::kUpdating}, {"InstallComplete", StateKind::kGeneric},
      {"Canceling", StateKind::kCanceling}, {"UpdatingInit", StateKind::kGeneric},
      {"Updating", StateKind::kUpdating}, {"UpdatingRebase", StateKind::kUpdating},
      {"UpdateComplete", StateKind::kGeneric}, {"UpdateSkipped", StateKind::kGeneric},
      {"RepairingInit", StateKind::kGeneric}, {"Repairing", StateKind::kUpdating},
      {"RepairingComplete", StateKind::kGeneric}, {"Launching", StateKind::kLaunching},
      {"GameIsReady", StateKind::kGeneric}, {"BackgroundDL", StateKind::kUpdating},
      {"Exit", StateKind::kExit},
  };
  for (int i = 0; i < kFlowStateCount; ++i) {
    // The names are C strings, so EXPECT_STREQ is needed to compare their characters; EXPECT_EQ
    // would compare the pointers.
    EXPECT_STREQ(kFlowStates[i].name, expected[i].name) << i;
    EXPECT_EQ(kFlowStates[i].kind, expected[i].kind) << i;
  }
}

// Compares the machine's records one by one with kExpected, so moving a row in either place fails
// the test even if the flow would behave the same. A new transition has to be added at the same
// position in both, and the totals in these tests changed with it.
TEST(FlowTable, TransitionsAreAddedInTheirOrder) {
  FlowMachine flow;
  ASSERT_EQ(std::size(kExpected), 81u);
  // An ASSERT, so that the loop below does not run with a different count and ask for a record
  // that is not there.
  ASSERT_EQ(flow.machine.TransitionCount(), std::size(kExpected));
  for (size_t i = 0; i < std::size(kExpected); ++i) {
    const auto& record = flow.machine.TransitionAt(i);
    // States are compared by pointer because the two "Init" states share a name. The messages
    // count rows from 1.
    EXPECT_EQ(record.from, flow.states[IndexOf(kExpected[i].from)]) << "row " << i + 1;
    EXPECT_EQ(record.action, kExpected[i].action) << "row " << i + 1;
    EXPECT_EQ(record.to, flow.states[IndexOf(kExpected[i].to)]) << "row " << i + 1;
  }
  EXPECT_EQ(AllActions().size(), 35u);
  std::string dump;
  flow.machine.Dump(dump);
  // rfind with position 0 can match only at the start of the text, so a result of 0 means that the
  // dump begins with these two lines. The dump uses names and not labels, which is why the first
  // line reads as going from Init to Init.
  EXPECT_EQ(dump.rfind("Init\tprocess command line\tInit\nInit\tclient info found\tCheckInstalled\n", 0),
            0u);
}

// Walks each row on a machine of its own, placed directly in the row's starting state. No row
// relies on another having worked.
TEST(FlowTable, EveryTransitionLeadsToItsStateAndAnnouncesIt) {
  Testing::LogCapture log;
  for (const Row& row : kExpected) {
    FlowMachine flow;
    flow.machine.SetStateTo(flow.states[IndexOf(row.from)]);
    // Forgets whatever placing the machine announced, so that the list holds the announcements of
    // the one transition under test.
    flow.owner.texts.clear();
    flow.machine.OnAction(row.action);
    FSMState* to = flow.states[IndexOf(row.to)];
    EXPECT_EQ(flow.machine.Current(), to) << row.from << " / " << row.action;
    // The expected list is complete and in order: the old state's exit, then the new state's
    // entry, and nothing else. For the first row that is exitedInitState() and then
    // enteredInitState(), so the texts alone cannot show which "Init" was reached; the pointer
    // check above does.
    const std::vector<std::string> texts = {
        std::string("exited") + flow.states[IndexOf(row.from)]->Name() + "State()",
        std::string("entered") + to->Name() + "State()"};
    EXPECT_EQ(flow.owner.texts, texts) << row.from << " / " << row.action;
  }
}

// The counterpart of the walk above: each pairing of state and action without a row must leave the
// state as it is and announce nothing. InstallComplete is a strict case, as it takes only "game is
// ready" and drops even "exit requested".
TEST(FlowTable, EveryOtherActionIsDroppedInEveryState) {
  Testing::LogCapture log;
  FlowMachine flow;
  int dropped = 0;
  for (int state = 0; state < kFlowStateCount; ++state) {
    // Gathers the actions this state has rows for. Matching goes by index, so the two "Init"
    // states keep separate sets. Exit has no rows, so its set is empty and all 35 actions are
    // tried on it.
    std::set<std::string> accepted;
    for (const Row& row : kExpected) {
      if (IndexOf(row.from) == state) accepted.insert(row.action);
    }
    for (const std::string& action : AllActions()) {
      if (accepted.count(action) != 0) continue;
      // One machine serves the whole test, so it is put back into the state before each action. A
      // transition taken by mistake then shows up at its own pairing and does not spoil the ones
      // that follow.
      flow.machine.SetStateTo(flow.states[state]);
      flow.owner.texts.clear();
      flow.machine.OnAction(action.c_str());
      EXPECT_EQ(flow.machine.Current(), flow.states[state]) << kLabels[state] << " / " << action;
      EXPECT_TRUE(flow.owner.texts.empty()) << kLabels[state] << " / " << action;
      ++dropped;
    }
  }
  // 25 states times 35 actions make 875 pairings; less the 81 rows, 794 must be dropped. The sum
  // holds only while no state lists the same action twice, so it also guards against a doubled
  // row.
  EXPECT_EQ(dropped, kFlowStateCount * 35 - 81);
}

TEST(FlowTable, RoadsThroughTheFlow) {
  Testing::LogCapture log;
  // A whole path through the flow: actions sent in order from the first state, and the name of the
  // state it should end in.
  struct Road {
    const char* name;
    std::vector<const char*> actions;
    const char* end;
  };
  // Some roads hold actions that must be dropped on the way. In "repair", "skip repair" comes
  // while still in RepairingInit, which ignores it. In "exit while updating", the second "rebase
  // done" is ignored in Updating, the exit request leads to Canceling, and the update completing
  // there goes on through InstallComplete to GameIsReady. In "exit is final", nothing sent after
  // Exit has an effect.
  const Road roads[] = {
      {"update", {"process command line", "client info found", "install found", "agent ready",
                  "client ready", "update needed", "updating game", "update complete",
                  "game is ready", "play requested", "game launched"},
       "Exit"},
      {"install", {"process command line", "client info found", "install not found",
                   "install requested", "install started", "update complete", "game is ready",
                   "start BGDL", "BGDL complete"},
       "GameIsReady"},
      {"moved game", {"process command line", "client info found", "install location changed",
                      "agent config ready", "install found"},
       "CheckAgent"},
      {"repair", {"process command line", "client info found", "install found", "agent ready",
                  "client ready", "offline mode", "repair requested", "skip repair",
                  "repair game", "repair complete", "repair exit requested"},
       "CheckVersion"},
      {"cancel an install", {"process command line", "client info found", "install not found",
                             "install requested", "migration install started",
                             "install cancel requested", "cancel install complete"},
       "InstallOptions"},
      {"exit while updating", {"process command line", "client info found", "install found",
                               "agent ready", "client ready", "rebase needed", "rebase done",
                               "rebase done", "exit requested", "update complete",
                               "game is ready"},
       "GameIsReady"},
      {"exit is final", {"process command line", "exit requested", "exit requested",
                         "process command line", "client info found"},
       "Exit"},
  };
  for (const Road& road : roads) {
    FlowMachine flow;
    flow.machine.SetStateTo(flow.states[kStateInitStart]);
    // The steps between are not checked, so a wrong turn shows only if the road ends elsewhere.
    // The walk over single rows finds the exact transition.
    for (const char* action : road.actions) flow.machine.OnAction(action);
    // Comparing names is enough here, because no road ends in one of the two "Init" states.
    EXPECT_STREQ(flow.machine.Current()->Name(), road.end) << road.name;
  }
}

}  // namespace
}  // namespace Corvane::Flow
