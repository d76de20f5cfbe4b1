// The switcher as the tests run it: the real switcher with the platform's elevation service
// replaced by a fake, chosen by QM_FAKE_ELEVATION ("grant", "refuse", "cancel" or "fail"), which
// starts the Vedev without any rights. QM_FAKE_START_TIMEOUT_MS shortens the wait for the
// started Vedev. Built for the tests only.
//
// Installed set-user-ID root (owned by root, mode 4750) and started by another user, it also
// plays the desktop's privilege helper: the Vedev it starts runs wholly as root and finds the user who asked in PKEXEC_UID, as the helper leaves them. A test
// of an unprivileged Vedev gets its elevated instance this way, without any prompt.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent/service/admin/switcher/Switcher.h"
#include "core/System/File/Bundle.h"
#include "platform/Elevation.h"

namespace {

Quillmar::Platform::ElevationAnswer AnswerFromEnvironment() {
  const char* text = getenv("QM_FAKE_ELEVATION");
  const std::string answer = text != nullptr ? text : "grant";
  if (answer == "refuse") return Quillmar::Platform::ElevationAnswer::kRefused;
  if (answer == "cancel") return Quillmar::Platform::ElevationAnswer::kCancelled;
  if (answer == "fail") return Quillmar::Platform::ElevationAnswer::kFailed;
  return Quillmar::Platform::ElevationAnswer::kGranted;
}

// Run set-user-ID root: becomes root wholly and names the user who started it, as the helper
// does for the program it starts. False when that fails.
bool BecomeRootForTheCaller() {
  const uid_t caller = getuid();
  if (geteuid() != 0 || caller == 0) return true;
  return setenv("PKEXEC_UID", std::to_string(caller).c_str(), 1) == 0 && setgid(0) == 0 &&
         setuid(0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!BecomeRootForTheCaller()) return Vedev::Switcher::kStartFailed;
  Quillmar::Platform::FakeElevation elevation(AnswerFromEnvironment());
  Quillmar::Platform::ScopedElevationForTesting installed(&elevation);
  Vedev::Switcher::Settings settings;
  if (const char* timeout = getenv("QM_FAKE_START_TIMEOUT_MS")) {
    settings.startTimeoutMs = static_cast<uint32_t>(strtoul(timeout, nullptr, 10));
  }
  char folder[1024];
  if (!Quillmar::Process::GetBundleFolder(folder, sizeof folder)) return Vedev::Switcher::kNoAgent;
  return Vedev::Switcher::Run(std::vector<std::string>(argv + 1, argv + argc), folder, settings);
}
