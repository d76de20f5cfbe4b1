// The table-driven state machine of the Launcher's flow.
//
// States are named objects with three hooks (enter, filter an action, exit); actions are plain
// texts; a transition is the triple (from, action, to). The machine walks its transition list in
// the order the transitions were added and takes the first record whose from state is the
// current state and whose action text equals the action exactly (byte for byte, case
// included). An action without such a record is dropped: only the "OnAction" log line shows it.
// A state whose enter hook answers an action chains it: OnAction feeds it as if posted.
//
// Calling order: build the states, add every transition, SetStateTo the start state, then feed
// actions with OnAction. OnAction before the first SetStateTo is refused (nothing happens).
//
// Ownership: the machine owns its transition records and their texts, not its states; whoever
// built the states outlives the machine's use of them and destroys them.
//
// Threads: the machine holds no lock. The flow feeds it from two threads and serialises the
// calls itself (FlowController.h); hooks run on the thread that fed the action.
#pragma once

#include <memory>
#include <string>

// An action text. Actions are the flow's constants (FlowTable.h) and the texts states answer;
// the machine never keeps the pointer beyond one OnAction call.
using FSMAction = const char*;

class FSMState {
 public:
  explicit FSMState(const char* name);
  virtual ~FSMState();
  FSMState(const FSMState&) = delete;
  FSMState& operator=(const FSMState&) = delete;

  // Called when the machine enters the state; a non-null answer is fed as the next action.
  virtual FSMAction OnEnter();
  // Filters an action fed in this state: the answer is looked up instead (null swallows it).
  // The base accepts every action unchanged.
  virtual FSMAction OnAction(FSMAction action);
  // Called when the machine leaves the state (also for a transition back into the same state).
  virtual void OnExit();

  const char* Name() const { return m_name.c_str(); }

 private:
  std::string m_name;
};

class FiniteStateMachine {
 public:
  struct Transition {
    FSMState* from;
    FSMState* to;
    std::string action;
  };

  FiniteStateMachine();
  ~FiniteStateMachine();
  FiniteStateMachine(const FiniteStateMachine&) = delete;
  FiniteStateMachine& operator=(const FiniteStateMachine&) = delete;

  // Appends a record; duplicates and states never entered are not checked (the first matching
  // record wins, so a later duplicate is never used).
  void AddTransition(FSMState* from, FSMState* to, const char* action);
  void PushTransition(const Transition& transition);

  // Exits the current state (if any), makes `state` current, logs
  // "[FiniteStateMachine] Setting State(): newState: <name>" and answers the state's OnEnter.
  FSMAction SetState(FSMState* state);
  // Stores the start state and enters it; answers its follow-up action (which the caller
  // usually feeds to OnAction).
  FSMAction SetStateTo(FSMState* state);
  FSMAction EnterCurrent();
  // One step: the current state's filter, then the first matching transition. Answers the
  // follow-up action of the entered state, or null (swallowed, no transition, or nothing
  // follows).
  FSMAction Dispatch(FSMAction action);
  // Logs "[FiniteStateMachine] OnAction <action>" and dispatches, for the action and every
  // follow-up action in turn.
  void OnAction(FSMAction action);

  // The transition list as text: "<from>\t<action>\t<to>\n" per record, in order.
  void Dump(std::string& out) const;

  // Null until the first SetStateTo.
  FSMState* Current() const;
  FSMState* Start() const;
  size_t TransitionCount() const;
  const Transition& TransitionAt(size_t index) const;

 private:
  struct Private;
  std::unique_ptr<Private> m_private;
};
