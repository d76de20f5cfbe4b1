// The main of every test program: GoogleTest's, run with a home folder of the program's own.
//
// The programs under test keep the user's settings and data in the user's folders (HOME and the
// XDG folders under it: the Launcher's preference files, the settings store, the installer's
// error log, desktop shortcuts). A test that does not point them elsewhere itself would write
// into the home of whoever runs the suite, and tests running side by side would share one
// settings file. So each test program runs with a fresh folder as HOME, the XDG folders inside
// it, and removes it with everything in it once its tests have run; the programs a test starts
// inherit it. The temporary folders (TMPDIR, XDG_RUNTIME_DIR) are left as they are.
//
// A test program started by another one (or a death test's child) finds QM_TEST_HOME set to its
// HOME and keeps that folder: its parent removes it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr const char* kOwnHome = "QM_TEST_HOME";

bool InOwnHome() {
  const char* own = getenv(kOwnHome);
  const char* home = getenv("HOME");
  return own != nullptr && home != nullptr && std::string(own) == home;
}

// Makes the home folder and points the environment at it; "" when it could not be made.
std::string MakeOwnHome() {
  const char* temporary = getenv("TMPDIR");
  std::string pattern = std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") +
                        "/quillmar-test-home-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("quillmar-test-home");
    return std::string();
  }
  setenv("HOME", pattern.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (pattern + "/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (pattern + "/.local/share").c_str(), 1);
  setenv("XDG_STATE_HOME", (pattern + "/.local/state").c_str(), 1);
  setenv("XDG_CACHE_HOME", (pattern + "/.cache").c_str(), 1);
  setenv(kOwnHome, pattern.c_str(), 1);
  return pattern;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const std::string home = InOwnHome() ? std::string() : MakeOwnHome();
  const pid_t owner = getpid();
  const int result = RUN_ALL_TESTS();
  // Only the process that made it: a forked child that returns here leaves it to its parent.
  if (!home.empty() && getpid() == owner) {
    std::error_code error;
    std::filesystem::remove_all(home, error);
    if (error) std::fprintf(stderr, "cannot remove %s: %s\n", home.c_str(), error.message().c_str());
  }
  return result;
}
