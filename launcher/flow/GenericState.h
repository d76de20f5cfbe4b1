// The flow's state class: entering or leaving a state is announced to the machine's owner by the
// signature text of a signal, "entered<Name>State()" and "exited<Name>State()".
//
// The owner (the flow controller) emits its signal of that signature, or nothing when it has
// none: no "exited..." signal exists, and neither does "enteredInitState()". All states of one
// machine share the owner, which outlives them.
//
// Threads: the hooks run on the thread that fed the action; the owner's callback must be safe
// there (the flow controller's is).
#pragma once

#include <string>

#include "launcher/flow/FiniteStateMachine.h"

namespace Corvane {

// What a state asks of the machine's owner.
class IStateOwner {
 public:
  virtual ~IStateOwner() = default;
  // Emits the owner's signal of that signature, without arguments, if the owner has one.
  virtual void EmitSignalByName(const char* signature) = 0;
};

class GenericState : public FSMState {
 public:
  GenericState(const char* name, IStateOwner* owner);

  // Announces the entered text; answers no follow-up action.
  FSMAction OnEnter() override;
  // Announces the exited text.
  void OnExit() override;

  const std::string& EnteredSignature() const { return m_entered; }
  const std::string& ExitedSignature() const { return m_exited; }

 protected:
  IStateOwner* Owner() const { return m_owner; }

 private:
  IStateOwner* m_owner;
  std::string m_entered;
  std::string m_exited;
};

// A state in which an operation of the Vedev runs and its progress arrives. It accepts every
// action as it is, like every other state.
class UpdatingState : public GenericState {
 public:
  using GenericState::GenericState;
  FSMAction OnAction(FSMAction action) override;
};

}  // namespace Corvane
