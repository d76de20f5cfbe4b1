#include "agent/service/core/AgentState.h"

#include <utility>

namespace Vedev {

void AgentState::SetRelaunch(std::string program, std::string arguments) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_cancelled) return;
  m_relaunch.program = std::move(program);
  m_relaunch.arguments = std::move(arguments);
}

void AgentState::CancelRelaunch() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_cancelled = true;
  m_relaunch.program.clear();
}

AgentState::Relaunch AgentState::GetRelaunch() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_relaunch;
}

void AgentState::ResetForTesting() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_exit.store(false);
  m_relaunch = Relaunch();
  m_cancelled = false;
  GetExitCode()->store(kExitCodeRunning);
  GetAgentPort()->store(0);
  GetAgentVersion()->clear();
  GetAgentChannel()->clear();
}

// Each record is made on first use and never destroyed: detached threads may still read it
// while the process exits.
AgentState* GetAgentState() {
  static AgentState* const state = new AgentState();
  return state;
}

std::atomic<int32_t>* GetExitCode() {
  static std::atomic<int32_t> exitCode{kExitCodeRunning};
  return &exitCode;
}

std::atomic<int32_t>* GetAgentPort() {
  static std::atomic<int32_t> port{0};
  return &port;
}

std::string* GetAgentVersion() {
  static std::string* const version = new std::string();
  return version;
}

std::string* GetAgentChannel() {
  static std::string* const channel = new std::string();
  return channel;
}

}  // namespace Vedev
