#include "agent/products/GameSessionLaunch.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "agent/products/Operation.h"
#include "agent/products/Product.h"
#include "agent/service/base/Log.h"
#include "agent/service/util/Util.h"
#include "core/System/File/File.h"
#include "core/System/Process/Process.h"
#include "core/System/Thread/Thread.h"

namespace Vedev {
namespace {

std::atomic<uint32_t> g_pauseMs{250};

void LogLaunchFailure(int32_t reason, const std::string& path) {
  switch (reason) {
    case Quillmar::Process::kReasonBadArguments:
      LogAndPrint(kLogErrors, "GameSession: A malformed argument was passed to LaunchChildProcess\n");
      break;
    case Quillmar::Process::kReasonStartFailed:
      LogAndPrint(kLogErrors, "GameSession: Failed to launch the binary launch path at \"%s\".\n",
                  path.c_str());
      break;
    case Quillmar::Process::kReasonNotFound:
      LogAndPrint(kLogErrors, "GameSession: Could not find the binary launch path at \"%s\".\n",
                  path.c_str());
      break;
    default:
      LogAndPrint(kLogErrors,
                  "GameSession: An error occurred launching the binary launch path at \"%s\".\n",
                  path.c_str());
      break;
  }
}

// The folder part of the path (up to and including its last separator) when it names an
// existing folder; else "".
std::string WorkingFolder(const std::string& path) {
  const size_t last = path.find_last_of("/\\");
  if (last == std::string::npos) {
    return "";
  }
  const std::string folder = path.substr(0, last + 1);
  return Quillmar::File::IsDirectory(folder.c_str()) ? folder : "";
}

}  // namespace

void GameSession::SetPauseForTesting(uint32_t milliseconds) { g_pauseMs = milliseconds; }

Scoped<GameSession> GameSession::Launch(const std::string& launchPath,
                                        const std::vector<std::string>& arguments,
                                        bool switcher) {
  Quillmar::Process::LaunchParams params;
  params.arguments = arguments;
  const std::string folder = WorkingFolder(launchPath);
  params.workingFolder = folder.empty() ? nullptr : folder.c_str();
  params.elevation = Quillmar::Process::kElevateNever;
  params.options = Quillmar::Process::kOptionPlainTask;
  Quillmar::Process::LaunchResult launched;
  const bool ok = Quillmar::Process::LaunchChildProcess(launchPath.c_str(), &params, &launched);
  const int32_t pid = launched.pid;
  const int32_t reason = launched.reason;
  // The session follows the game through the process table; the launcher only reaps it.
  launched.monitor.Stop();
  if (!ok) {
    LogLaunchFailure(reason, launchPath);
    return nullptr;
  }
  std::string parameters;
  for (size_t i = 0; i < arguments.size(); ++i) {
    parameters += (i == 0 ? "" : "\n") + arguments[i];
  }
  std::erase(parameters, '"');
  LogAndPrint(kLogGeneral, "Launching %s w/ %s\n%s\n", launchPath.c_str(), parameters.c_str(),
              std::string(46, '*').c_str());
  auto session = MakeScoped<GameSession>(parameters, pid);
  session->SetLaunchPath(launchPath);
  session->m_switcher = switcher;
  session->m_frontDone = false;
  if (Quillmar::Thread::Create(&GameSession::FrontThread, session.Get(), &session->m_thread,
                               "BringToFront Thread", false, 0) == 0) {
    session->m_thread = nullptr;
    session->m_frontDone = true;
  }
  return session;
}

GameSession::GameSession(std::string parameters, int32_t pid)
    : m_parameters(std::move(parameters)), m_pid(pid) {}

GameSession::~GameSession() {
  if (m_thread != nullptr) {
    m_stop = true;
    Quillmar::Thread::Join(m_thread);
    Quillmar::Thread::Release(m_thread);
  }
  // The operation goes with the members: its end takes kind 4 off the product.
}

int32_t GameSession::GetPid() {
  const int32_t child = m_childPid;
  return child != 0 ? child : m_pid;
}

bool GameSession::IsRunning() {
  const std::string launchPath = GetLaunchPath();
  if (launchPath.empty()) {
    return false;
  }
  pid_t found = 0;
  if (Quillmar::Process::FindByBundlePath(launchPath.c_str(), &found, false)) {
    return true;
  }
  return m_switcher && m_childLooked && !m_childBundlePath.empty() &&
         Quillmar::Process::FindByBundlePath(m_childBundlePath.c_str(), &found, false);
}

bool GameSession::Terminate() {
  if (!IsRunning()) {
    return false;
  }
  Util::KillProcess(GetPid());
  return true;
}

std::string GameSession::GetLaunchPath() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_launchPath;
}

void GameSession::SetLaunchPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_launchPath = path;
}

void GameSession::SetOperation(Scoped<Operation> operation) {
  Scoped<Operation> old;
  std::lock_guard<std::mutex> lock(m_mutex);
  old = std::move(m_operation);
  m_operation = std::move(operation);
}

bool GameSession::FindChild() {
  if (!m_switcher || m_childPid != 0) {
    return true;
  }
  pid_t child = 0;
  std::string bundle;
  const int found = Util::FindChildProcess(m_pid, &child, &bundle, g_pauseMs);
  if (found < 0) {
    m_childLooked = true;
    return false;
  }
  if (found > 0) {
    m_childBundlePath = bundle;
    m_childPid = child;
  }
  m_childLooked = true;
  return true;
}

uint32_t GameSession::FrontThread(void* session) {
  static_cast<GameSession*>(session)->BringToFront();
  return 0;
}

bool GameSession::PauseOrStop() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_pauseMs.load());
  while (!m_stop && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint32_t>(g_pauseMs, 10)));
  }
  return m_stop;
}

void GameSession::BringToFront() {
  int32_t target = m_childPid != 0 ? m_childPid.load() : m_pid;
  bool stopped = false;
  if (m_switcher && m_childPid == 0) {
    FindChild();
    int32_t round = 0;
    while (m_childPid == 0 && round < kRounds && !(stopped = m_stop)) {
      ++round;
      stopped = PauseOrStop();
      if (stopped) {
        break;
      }
      FindChild();
    }
    if (!stopped && m_childPid == 0) {
      LogAndPrint(kLogErrors, "GameSession: Could not find the child process id for %d\n", m_pid);
      m_frontDone = true;
      return;
    }
    target = m_childPid;
  }
  bool done = false;
  for (int32_t attempt = 0; !stopped && attempt < kRounds; ++attempt) {
    if ((stopped = m_stop)) {
      break;
    }
    if (Util::BringProcessToFront(target)) {
      done = true;
      break;
    }
    if (attempt + 1 < kRounds) {
      stopped = PauseOrStop();
    }
  }
  stopped = stopped || m_stop;
  if (stopped) {
    LogAndPrint(kLogGeneral, "GameSession: Stopped BringToFront thread.");
  } else if (!done) {
    LogAndPrint(kLogErrors,
                "GameSession: Could not set the process of the pid %d/child-pid %d to the "
                "foreground.\n",
                m_pid, target);
  }
  m_frontDone = true;
}

}  // namespace Vedev
