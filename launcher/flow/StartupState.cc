/*
 * Holds what the start-up shares with the rest of the process: an atomic relaunch flag and the
 * product code of another running Launcher, where an empty code means none. The code is a plain
 * string without a lock.
 */
#include "launcher/flow/StartupState.h"

#include <atomic>

namespace Corvane {
namespace {

struct StartupState {
  std::atomic<bool> relaunch{false};
  std::string otherLauncher;
};

StartupState& State() {
  static StartupState* state = new StartupState();
  return *state;
}

}  // namespace

bool StartupFlag() { return State().relaunch.load(); }

bool StartupFlag(bool value) {
  State().relaunch.store(value);
  return value;
}

bool AnotherLauncherRunning() { return !State().otherLauncher.empty(); }

// Refers to the shared string itself, so a later set or reset changes what the caller sees.
const std::string& AnotherLauncherProductCode() { return State().otherLauncher; }

void SetAnotherLauncherProductCode(const std::string& code) { State().otherLauncher = code; }

void ResetStartupStateForTesting() {
  State().relaunch.store(false);
  State().otherLauncher.clear();
}

}  // namespace Corvane
