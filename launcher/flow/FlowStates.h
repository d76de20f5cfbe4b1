// The flow's four states that start work on the Vedev when they are entered.
//
// Each announces itself like every GenericState (after its work). The work is queued on the
// engine and returns at once; its results come back through the flow controller's dispatch.
// The states read the registry's current entry when they are entered.
//
// Threads: the hooks run on the thread that fed the action (the GUI thread or the flow's result
// thread); the engine's operations may be called from either.
#pragma once

#include "launcher/flow/GenericState.h"

namespace Corvane {

class BackendInterface;

// A state that queues work on the engine when it is entered.
class EngineState : public GenericState {
 public:
  EngineState(const char* name, IStateOwner* owner, BackendInterface* engine)
      : GenericState(name, owner), m_engine(engine) {}

 protected:
  BackendInterface& Engine() const { return *m_engine; }

 private:
  BackendInterface* m_engine;
};

// Asks for the client information (command 15).
class InitState : public EngineState {
 public:
  using EngineState::EngineState;
  FSMAction OnEnter() override;
};

// Ends the application: stops the Launcher's own update, cancels the product's running
// operation, signs off from the Vedev, and then waits for the queue, whose result ends the
// event loop (commands 30, 26, 4 and 42 in this order).
class ExitState : public EngineState {
 public:
  using EngineState::EngineState;
  FSMAction OnEnter() override;
};

// Cancels the product's running operation (command 26).
class CancelingState : public EngineState {
 public:
  using EngineState::EngineState;
  FSMAction OnEnter() override;
};

// Applies the product's pre-launch setting and launches the game (command 21), 64-bit when the
// product says so.
class LaunchingState : public EngineState {
 public:
  using EngineState::EngineState;
  FSMAction OnEnter() override;
};

}  // namespace Corvane
