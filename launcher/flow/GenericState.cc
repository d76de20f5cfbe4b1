/*
 * Both signature texts are built once in the constructor, so a transition only passes stored text
 * to the owner; a state named "Exit" announces "enteredExitState()".
 */
#include "launcher/flow/GenericState.h"

namespace Corvane {

GenericState::GenericState(const char* name, IStateOwner* owner)
    : FSMState(name),
      m_owner(owner),
      m_entered(std::string("entered") + Name() + "State()"),
      m_exited(std::string("exited") + Name() + "State()") {}

FSMAction GenericState::OnEnter() {
  m_owner->EmitSignalByName(m_entered.c_str());
  return nullptr;
}

void GenericState::OnExit() { m_owner->EmitSignalByName(m_exited.c_str()); }

FSMAction UpdatingState::OnAction(FSMAction action) { return action; }

}  // namespace Corvane
