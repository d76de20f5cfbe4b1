// Start-up steps: their order, what a failing, throwing or exit-requesting step leaves stopped.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "agent/service/core/ServiceSteps.h"
#include "agent/service/core/testing/AgentTestSupport.h"

namespace Vedev {
namespace {

// Steps that record their calls and end in a chosen way. The tests read the order of starts and
// stops from m_calls.
class ServiceStepsTest : public Testing::AgentTest {
 protected:
  // kFails returns false and kThrows leaves the start by an exception. kRequestsExit succeeds but
  // asks the agent to end.
  enum Outcome { kStarts, kFails, kThrows, kRequestsExit };

  void AddStep(StepPhase phase, const char* name, Outcome outcome = kStarts) {
    AddStep(m_steps, phase, name, outcome);
  }
  void AddStep(ServiceSteps& steps, StepPhase phase, const char* name, Outcome outcome = kStarts) {
    steps.Add(
        phase, name,
        [this, name, outcome] {
          // Recorded before the outcome is acted on, so a start that throws is listed too.
          m_calls.push_back(std::string("start ") + name);
          if (outcome == kThrows) throw std::runtime_error("no disk");
          if (outcome == kRequestsExit) GetAgentState()->RequestExit();
          return outcome != kFails;
        },
        [this, name] { m_calls.push_back(std::string("stop ") + name); });
  }

  ServiceSteps m_steps;
  std::vector<std::string> m_calls;
};

// The database is added before the engine but starts after it: the phase decides first, then the
// order of adding. The second Stop of the same phase must find nothing left to stop.
TEST_F(ServiceStepsTest, StartInOrderAndStopInReverseOnce) {
  AddStep(StepPhase::kInitialize, "database");
  AddStep(StepPhase::kPrepare, "engine");
  AddStep(StepPhase::kInitialize, "server");
  EXPECT_TRUE(m_steps.Start(StepPhase::kPrepare));
  EXPECT_TRUE(m_steps.Start(StepPhase::kInitialize));
  m_steps.Stop(StepPhase::kInitialize);
  m_steps.Stop(StepPhase::kInitialize);
  m_steps.Stop(StepPhase::kPrepare);
  EXPECT_EQ(m_calls, (std::vector<std::string>{"start engine", "start database", "start server",
                                               "stop server", "stop database", "stop engine"}));
}

// The failing step is stopped as well, so a stop function must cope with a start that got only
// part of the way. "pipe" comes after the failure and is neither started nor stopped.
TEST_F(ServiceStepsTest, AFailedStartEndsTheStartUpAndIsStoppedWithTheOthers) {
  for (Outcome outcome : {kFails, kThrows}) {
    ServiceSteps steps;
    m_calls.clear();
    AddStep(steps, StepPhase::kInitialize, "database");
    AddStep(steps, StepPhase::kInitialize, "server", outcome);
    AddStep(steps, StepPhase::kInitialize, "pipe");
    EXPECT_FALSE(steps.Start(StepPhase::kInitialize));
    steps.Stop(StepPhase::kInitialize);
    EXPECT_EQ(m_calls, (std::vector<std::string>{"start database", "start server", "stop server",
                                                 "stop database"}));
  }
  // Only the throwing round writes this line, with the exception's text as the reason.
  EXPECT_NE(ReadLog(kLogErrors).find("Start of \"server\" failed: no disk\n"), std::string::npos);
}

// An exit request cuts short the initializing phase but not the preparing one, where "engine"
// still starts after "collector" has asked.
TEST_F(ServiceStepsTest, AnExitRequestEndsTheInitializingStartUpAsDone) {
  AddStep(StepPhase::kPrepare, "collector", kRequestsExit);
  AddStep(StepPhase::kPrepare, "engine");
  AddStep(StepPhase::kInitialize, "instance check", kRequestsExit);
  AddStep(StepPhase::kInitialize, "server");
  EXPECT_TRUE(m_steps.Start(StepPhase::kPrepare)) << "preparation runs whole";
  // Clears the collector's request. Otherwise it would still stand when the next phase begins, and
  // the test could not show that the instance check's own request ends it.
  GetAgentState()->ResetForTesting();
  // True although "server" was skipped: a requested exit is a success, unlike a failed step.
  EXPECT_TRUE(m_steps.Start(StepPhase::kInitialize));
  m_steps.Stop(StepPhase::kInitialize);
  EXPECT_EQ(m_calls, (std::vector<std::string>{"start collector", "start engine",
                                               "start instance check", "stop instance check"}));
}

}  // namespace
}  // namespace Vedev
