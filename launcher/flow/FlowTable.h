// The Launcher's flow as data: its 25 states, their classes, the 81 transitions in the order
// they are added, and the 35 action texts.
//
// The flow controller builds one state object per row of kFlowStates (in that order, which is
// also the order of their fields and the reverse order of their destruction) and adds the rows
// of kFlowTransitions to its machine in order; the first matching row wins (FiniteStateMachine.h).
// Two states carry the name "Init": the start state and the state that asks for the client
// information; neither has an entered signal of the flow controller.
#pragma once

#include <cstddef>

#include "launcher/flow/FiniteStateMachine.h"

namespace Corvane::Flow {

// The action texts, as posted by the flow controller, the result dispatch and the UI controller.
namespace Action {
inline constexpr const char* kProcessCommandLine = "process command line";
inline constexpr const char* kClientInfoFound = "client info found";
inline constexpr const char* kExitRequested = "exit requested";
inline constexpr const char* kInstallFound = "install found";
inline constexpr const char* kInstallLocationChanged = "install location changed";
inline constexpr const char* kInstallLocationNeeded = "install location needed";
inline constexpr const char* kInstallNotFound = "install not found";
inline constexpr const char* kAgentConfigReady = "agent config ready";
inline constexpr const char* kAgentReady = "agent ready";
inline constexpr const char* kClientReady = "client ready";
inline constexpr const char* kUpdateNeeded = "update needed";
inline constexpr const char* kRebaseNeeded = "rebase needed";
inline constexpr const char* kNoUpdateNeeded = "no update needed";
inline constexpr const char* kOfflineMode = "offline mode";
inline constexpr const char* kInstallStarted = "install started";
inline constexpr const char* kMigrationInstallStarted = "migration install started";
inline constexpr const char* kInstallRequested = "install requested";
inline constexpr const char* kPlayRequested = "play requested";
inline constexpr const char* kUpdateComplete = "update complete";
inline constexpr const char* kInstallCancelRequested = "install cancel requested";
inline constexpr const char* kRepairRequested = "repair requested";
inline constexpr const char* kRebaseDone = "rebase done";
inline constexpr const char* kGameIsReady = "game is ready";
inline constexpr const char* kLocaleUpdateRequested = "locale update requested";
inline constexpr const char* kUpdatingGame = "updating game";
inline constexpr const char* kStartBgdl = "start BGDL";
inline constexpr const char* kBgdlComplete = "BGDL complete";
inline constexpr const char* kCancelUpdateComplete = "cancel update complete";
inline constexpr const char* kCancelInstallComplete = "cancel install complete";
inline constexpr const char* kRepairGame = "repair game";
inline constexpr const char* kCancelRepair = "cancel repair";
inline constexpr const char* kSkipRepair = "skip repair";
inline constexpr const char* kRepairComplete = "repair complete";
inline constexpr const char* kRepairExitRequested = "repair exit requested";
inline constexpr const char* kGameLaunched = "game launched";
}  // namespace Action

// The states, in the order they are built.
enum StateId : int {
  kStateInitStart,
  kStateConfigAgent,
  kStateInitClient,
  kStateCheckInstalled,
  kStateCheckAgent,
  kStateCheckClient,
  kStateCheckVersion,
  kStateInstallWelcome,
  kStateInstallOptions,
  kStateInstalling,
  kStateInstallingRebase,
  kStateInstallComplete,
  kStateCanceling,
  kStateUpdatingInit,
  kStateUpdating,
  kStateUpdatingRebase,
  kStateUpdateComplete,
  kStateUpdateSkipped,
  kStateRepairingInit,
  kStateRepairing,
  kStateRepairingComplete,
  kStateLaunching,
  kStateGameIsReady,
  kStateBackgroundDL,
  kStateExit,
  kFlowStateCount,
};

// The class each state is made of (FlowStates.h).
enum class StateKind {
  kGeneric,    // GenericState: the entered signal only
  kInit,       // InitState: asks for the client information
  kExit,       // ExitState: the commands that end the application
  kCanceling,  // CancelingState: cancels the running operation
  kLaunching,  // LaunchingState: launches the game
  kUpdating,   // UpdatingState: a running operation
};

struct StateRow {
  const char* name;
  StateKind kind;
};

struct TransitionRow {
  StateId from;
  const char* action;
  StateId to;
};

inline constexpr size_t kTransitionCount = 81;

extern const StateRow kFlowStates[kFlowStateCount];
extern const TransitionRow kFlowTransitions[kTransitionCount];

// Adds the rows of kFlowTransitions to the machine in order; `states[i]` is the object of row i
// of kFlowStates.
void AddFlowTransitions(FiniteStateMachine& machine, FSMState* const (&states)[kFlowStateCount]);

}  // namespace Corvane::Flow
