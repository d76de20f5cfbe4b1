// The flow controller's private part: its machine, its engine, the 25 states, the flags of the
// result dispatch and the result thread. Shared by the flow controller's source files only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/System/Thread/Thread.h"
#include "launcher/flow/FiniteStateMachine.h"
#include "launcher/flow/FlowController.h"
#include "launcher/flow/FlowTable.h"

namespace Corvane {

struct FlowControllerPrivate {
  explicit FlowControllerPrivate(FlowController* owner, FlowControllerSettings settings);

  FlowControllerSettings settings;
  FiniteStateMachine machine;
  std::unique_ptr<BackendInterface> engine;
  // Serialises the machine: every action and every look at the current state.
  std::recursive_mutex machineLock;
  // The states of kFlowStates, in their order.
  std::unique_ptr<FSMState> states[Flow::kFlowStateCount];

  std::atomic<int32_t> startMode{kStartModeNone};
  std::atomic<bool> running{false};
  // A game process was found running, and when that was first seen.
  std::atomic<bool> alreadyRunningSeen{false};
  std::atomic<int64_t> alreadyRunningSince{0};
  // Cleared by RequestStartUpdate (GUI thread), set by the dispatch.
  std::atomic<bool> updatingGamePosted{false};
  std::atomic<bool> rebaseDonePosted{false};
  // The failure of the running repair was told (its task answers the polls until it goes).
  std::atomic<bool> repairFailureShown{false};

  Quillmar::Thread::Record* messageThread = nullptr;
  FlowController* owner;

  int64_t Now() const;
  void Pause(uint32_t milliseconds) const;
};

}  // namespace Corvane
