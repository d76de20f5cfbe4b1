// The state machine engine: first matching transition, dropped and swallowed actions, chained
// follow-up actions, the hook order and the log lines.
#include "launcher/flow/FiniteStateMachine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/flow/testing/LogCapture.h"

namespace {

using Corvane::Testing::LogCapture;

// Records every hook call into a shared journal; answers the configured texts.
class JournalState : public FSMState {
 public:
  // The journal is only pointed at, so it must outlive the state; several states write to the same
  // one, which is how a test sees the order of hooks across states.
  JournalState(const char* name, std::vector<std::string>* journal) : FSMState(name), m_journal(journal) {}

  // The answer is the follow-up action, with nullptr for none. Reached through OnAction the
  // machine feeds it on at once, while SetStateTo hands it back to its caller.
  FSMAction OnEnter() override {
    m_journal->push_back(std::string("enter ") + Name());
    return m_followUp;
  }
  // The entry is written before any decision, so a swallowed action still shows in the journal.
  // Swallowing wins over a replacement, and with neither set the base class decides.
  FSMAction OnAction(FSMAction action) override {
    m_journal->push_back(std::string("action ") + Name() + " " + action);
    if (m_swallow) return nullptr;
    if (m_replacement != nullptr) return m_replacement;
    return FSMState::OnAction(action);
  }
  void OnExit() override { m_journal->push_back(std::string("exit ") + Name()); }

  FSMAction m_followUp = nullptr;
  FSMAction m_replacement = nullptr;
  bool m_swallow = false;

 private:
  std::vector<std::string>* m_journal;
};

// The journal is declared before the states that point to it, and the states before the machine
// that is given their addresses. Destruction runs the other way round, so no pointer outlives its
// target.
class MachineTest : public ::testing::Test {
 protected:
  std::vector<std::string> journal;
  JournalState a{"A", &journal};
  JournalState b{"B", &journal};
  JournalState c{"C", &journal};
  FiniteStateMachine machine;
  LogCapture log;
};

TEST_F(MachineTest, FirstMatchingRecordWins) {
  machine.AddTransition(&a, &b, "x");
  machine.AddTransition(&a, &c, "x");
  EXPECT_EQ(machine.SetStateTo(&a), nullptr);
  machine.OnAction("x");
  EXPECT_EQ(machine.Current(), &b);
  EXPECT_EQ(machine.Start(), &a);
  const std::vector<std::string> expected = {"enter A", "action A x", "exit A", "enter B"};
  EXPECT_EQ(journal, expected);  // the first SetState calls no OnExit
  const std::vector<std::string> lines = {
      "[FiniteStateMachine] Setting State(): newState: A\n",
      "[FiniteStateMachine] OnAction x\n",
      "[FiniteStateMachine] Setting State(): newState: B\n",
  };
  // SetStateTo logs its state change too, and the line for an action comes before the change it
  // causes.
  EXPECT_EQ(log.Take(), lines);
}

TEST_F(MachineTest, ActionsWithoutTransitionAreDroppedAfterOneLogLine) {
  machine.AddTransition(&a, &b, "exit requested");
  machine.AddTransition(&b, &c, "other");
  machine.SetStateTo(&a);
  // Drops what SetStateTo left in the journal, as the next line does for the log, so the counts of
  // five below belong to the five actions alone.
  journal.clear();
  log.Take();
  // Exact, case-sensitive comparison of the whole text; the table of another state is not
  // looked at.
  for (const char* action : {"Exit requested", "exit", "exit requested ", "other", ""}) {
    machine.OnAction(action);
    EXPECT_EQ(machine.Current(), &a) << action;
  }
  EXPECT_EQ(journal.size(), 5u);  // only the filter ran, no exit or enter hook
  // rfind with position 0 can match only at the start, so this is a prefix test.
  for (const std::string& entry : journal) EXPECT_EQ(entry.rfind("action A", 0), 0u) << entry;
  EXPECT_EQ(log.Take().size(), 5u);
}

TEST_F(MachineTest, FollowUpActionsAreFedInTurn) {
  b.m_followUp = "y";
  machine.AddTransition(&a, &b, "x");
  machine.AddTransition(&b, &c, "y");
  machine.SetStateTo(&a);
  // Throws away the line of the start state, so only lines from the single OnAction call are
  // compared.
  log.Take();
  machine.OnAction("x");
  // One call crosses two transitions: "x" enters B, whose OnEnter answers "y", and "y" leads on to
  // C.
  EXPECT_EQ(machine.Current(), &c);
  const std::vector<std::string> lines = {
      "[FiniteStateMachine] OnAction x\n",
      "[FiniteStateMachine] Setting State(): newState: B\n",
      "[FiniteStateMachine] OnAction y\n",
      "[FiniteStateMachine] Setting State(): newState: C\n",
  };
  EXPECT_EQ(log.Take(), lines);
}

TEST_F(MachineTest, StartStateFollowUpIsAnsweredToTheCaller) {
  a.m_followUp = "go";
  machine.AddTransition(&a, &b, "go");
  // A transition for "go" exists, yet the machine stays in A: SetStateTo does not feed the
  // follow-up itself, so the caller has to pass it to OnAction.
  EXPECT_STREQ(machine.SetStateTo(&a), "go");
  EXPECT_EQ(machine.Current(), &a);
}

TEST_F(MachineTest, FilterSwallowsOrReplacesTheAction) {
  machine.AddTransition(&a, &b, "x");
  machine.AddTransition(&a, &c, "z");
  machine.SetStateTo(&a);
  a.m_swallow = true;
  machine.OnAction("x");
  EXPECT_EQ(machine.Current(), &a);
  a.m_swallow = false;
  a.m_replacement = "z";
  // Unfiltered, "x" would lead to B. Ending in C shows that the lookup uses the text the filter
  // answered, not the one passed in.
  machine.OnAction("x");
  EXPECT_EQ(machine.Current(), &c);
}

TEST_F(MachineTest, TransitionIntoTheSameStateRunsBothHooksAgain) {
  machine.AddTransition(&a, &a, "again");
  machine.SetStateTo(&a);
  journal.clear();
  machine.OnAction("again");
  const std::vector<std::string> expected = {"action A again", "exit A", "enter A"};
  EXPECT_EQ(journal, expected);
}

TEST_F(MachineTest, ActionsBeforeTheStartStateAreRefused) {
  machine.AddTransition(&a, &b, "x");
  // With no current state there is no filter to ask, so the action touches neither the journal nor
  // the state, although a record for "x" exists.
  machine.OnAction("x");
  EXPECT_EQ(machine.Current(), nullptr);
  EXPECT_TRUE(journal.empty());
}

TEST(MachineDump, OneLinePerRecordInOrder) {
  FiniteStateMachine machine;
  // The old text must vanish even when there are no records: Dump replaces the string and does not
  // append to it.
  std::string out = "stale";
  machine.Dump(out);
  EXPECT_EQ(out, "");
  FSMState init("Init");
  FSMState exit("Exit");
  machine.AddTransition(&init, &exit, "go");
  machine.Dump(out);
  EXPECT_EQ(out, "Init\tgo\tExit\n");
  machine.AddTransition(&exit, &init, "back");
  machine.AddTransition(&init, &exit, "go");  // duplicates are kept
  machine.Dump(out);
  EXPECT_EQ(out, "Init\tgo\tExit\nExit\tback\tInit\nInit\tgo\tExit\n");
  EXPECT_EQ(machine.TransitionCount(), 3u);
}

}  // namespace
