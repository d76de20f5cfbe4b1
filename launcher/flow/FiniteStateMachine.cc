/*
 * Keeps the transitions in one vector and moves between states by a linear search through it.
 * OnAction loops over Dispatch, Dispatch goes through SetState, and the entered state's answer
 * comes back up the same way to become the loop's next action, so a chain runs as a loop and not
 * as recursion.
 */
#include "launcher/flow/FiniteStateMachine.h"

#include <cstring>
#include <vector>

#include "launcher/product/LauncherLog.h"

FSMState::FSMState(const char* name) : m_name(name != nullptr ? name : "") {}

FSMState::~FSMState() = default;

FSMAction FSMState::OnEnter() { return nullptr; }

FSMAction FSMState::OnAction(FSMAction action) { return action; }

void FSMState::OnExit() {}

struct FiniteStateMachine::Private {
  std::vector<Transition> transitions;
  FSMState* current = nullptr;
  FSMState* start = nullptr;
};

FiniteStateMachine::FiniteStateMachine() : m_private(std::make_unique<Private>()) {}

FiniteStateMachine::~FiniteStateMachine() = default;

void FiniteStateMachine::AddTransition(FSMState* from, FSMState* to, const char* action) {
  // A null action is stored as empty text, because a std::string cannot be built from null.
  PushTransition(Transition{from, to, action != nullptr ? action : ""});
}

void FiniteStateMachine::PushTransition(const Transition& transition) {
  m_private->transitions.push_back(transition);
}

FSMAction FiniteStateMachine::SetState(FSMState* state) {
  // The old state's exit hook runs while it is still current; on the first call there is no state
  // to leave. `state` itself must not be null, as its name is read below.
  if (m_private->current != nullptr) m_private->current->OnExit();
  m_private->current = state;
  Corvane::LogPrintf("[FiniteStateMachine] Setting State(): newState: %s\n", state->Name());
  return state->OnEnter();
}

FSMAction FiniteStateMachine::SetStateTo(FSMState* state) {
  m_private->start = state;
  return EnterCurrent();
}

FSMAction FiniteStateMachine::EnterCurrent() { return SetState(m_private->start); }

FSMAction FiniteStateMachine::Dispatch(FSMAction action) {
  FSMState* current = m_private->current;
  const FSMAction filtered = current->OnAction(action);
  if (filtered == nullptr) return nullptr;
  for (const Transition& transition : m_private->transitions) {
    // Comparing a std::string with a char pointer compares the text, so an equal action held at
    // another address matches too.
    if (transition.from == current && transition.action == filtered) {
      return SetState(transition.to);
    }
  }
  return nullptr;
}

void FiniteStateMachine::OnAction(FSMAction action) {
  if (m_private->current == nullptr) return;
  // Only a null answer ends the chain, so enter hooks must not answer each other's actions in a
  // circle.
  while (action != nullptr) {
    Corvane::LogPrintf("[FiniteStateMachine] OnAction %s\n", action);
    action = Dispatch(action);
  }
}

void FiniteStateMachine::Dump(std::string& out) const {
  out.clear();
  for (const Transition& transition : m_private->transitions) {
    out += transition.from->Name();
    out += '\t';
    out += transition.action;
    out += '\t';
    out += transition.to->Name();
    out += '\n';
  }
}

FSMState* FiniteStateMachine::Current() const { return m_private->current; }

FSMState* FiniteStateMachine::Start() const { return m_private->start; }

size_t FiniteStateMachine::TransitionCount() const { return m_private->transitions.size(); }

const FiniteStateMachine::Transition& FiniteStateMachine::TransitionAt(size_t index) const {
  // at() throws std::out_of_range for an index past the end.
  return m_private->transitions.at(index);
}
