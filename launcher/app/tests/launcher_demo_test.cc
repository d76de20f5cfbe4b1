// The README's first command as a user without a display runs it: `tools/demo --game=<product>`
// itself, with the programs of this build, starts the maker, the Vedev and the Launcher, walks
// the Launcher in a private X server with the real mouse from INSTALL to the running game, and
// ends with 0. Its folder (the pictures of every screen among it) stays in the build tree as an
// artefact: <test folder>/demo/<product>.
//
// The test lives in a network namespace of its own with only a loopback device, so that nothing
// the demo starts reaches beyond the machine.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "launcher/app/testing/LoopbackNetwork.h"
#include "tools/maker/testing/MakerFixture.h"

namespace Corvane::Testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Maker::Testing::FileBytes;
using Maker::Testing::FilesBelow;

// The demo's own waits end a failing step well before this.
constexpr auto kDemoPatience = std::chrono::seconds(280);

bool Installed(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

class DemoEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    s_isolated = EnterLoopbackOnlyNetwork();
    // What the demo leaves behind when it is killed is ours to reap.
    if (s_isolated) prctl(PR_SET_CHILD_SUBREAPER, 1);
  }
  static bool s_isolated;
};
bool DemoEnvironment::s_isolated = false;
::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new DemoEnvironment());

// Runs tools/demo with `arguments` and no display; its output goes to `output`. The exit
// status, or -1 when it had to be killed after the patience.
int RunDemo(const std::vector<std::string>& arguments, const fs::path& folder,
            const fs::path& output) {
  std::vector<std::string> texts{"/bin/bash", QM_SOURCE_DIR "/tools/demo"};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  const pid_t pid = fork();
  if (pid < 0) return -2;
  if (pid == 0) {
    setpgid(0, 0);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    // The most careless umask there is: what the demo installs must still be its user's alone.
    umask(0);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("QM_DEMO_FOLDER", folder.c_str(), 1);
    setenv("QM_DEMO_BUILD", QM_BUILD_DIR, 1);
    setenv("QM_DEMO_PATIENCE", "120", 1);
    setenv("LANG", "C", 1);
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  const auto deadline = Clock::now() + kDemoPatience;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      // Its trap ends what it started; the group's rest goes after a moment.
      kill(pid, SIGTERM);
      std::this_thread::sleep_for(std::chrono::seconds(5));
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

class DemoCommandTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!DemoEnvironment::s_isolated) GTEST_SKIP() << "needs a network namespace (root)";
    for (const char* tool : {"Xvfb", "xdotool", "nginx"}) {
      if (!Installed(tool) && !fs::exists(std::string("/usr/sbin/") + tool)) {
        GTEST_SKIP() << "needs " << tool;
      }
    }
    m_folder = fs::current_path() / "demo" / GetParam();
    fs::create_directories(m_folder.parent_path());
    m_output = m_folder.parent_path() / (std::string(GetParam()) + "-output.txt");
  }

  fs::path m_folder;
  fs::path m_output;
};

TEST_P(DemoCommandTest, InstallsAndPlaysTheGameWithoutADisplay) {
  const int status = RunDemo({std::string("--game=") + GetParam(), "--size=2"}, m_folder, m_output);
  const std::string printed = FileBytes(m_output.string());
  const std::string launcher = FileBytes((m_folder / "launcher.log").string());
  ASSERT_EQ(status, 0) << printed << "\n--- Launcher:\n" << launcher;
  EXPECT_NE(printed.find("no display"), std::string::npos) << printed;
  EXPECT_NE(printed.find("demo: the game ran"), std::string::npos) << printed;
  // The options screen tells the space the game needs in gigabytes, rounded up: a game of a few
  // megabytes needs "0.01GB", never "0.00GB".
  EXPECT_NE(printed.find("demo: the options say 0.01GB required\n"), std::string::npos) << printed;

  // The game the maker made, in the product's own layout, is in the folder the demo chose, and it
  // ran from there.
  const Maker::DemoLayout layout = Maker::LayoutFor(GetParam(), 1);
  const fs::path installed = m_folder / "Games" / GetParam() / layout.folderName;
  const std::map<std::string, std::string> files = FilesBelow(installed.string());
  const fs::path played = fs::path(layout.program).parent_path() / "played.txt";
  EXPECT_TRUE(fs::exists(installed / played)) << printed;
  const fs::path made = m_folder / "maker" / "game" /
                        (layout.product == Maker::kDemoProduct ? "" : layout.product) / "1";
  const std::map<std::string, std::string> wanted = FilesBelow(made.string());
  EXPECT_TRUE(wanted.count(layout.program)) << layout.program;
  for (const auto& [path, bytes] : wanted) {
    const auto found = files.find(path);
    EXPECT_TRUE(found != files.end() && found->second == bytes) << path << " differs or is missing";
  }

  // Nothing the demo, the Vedev, the installer and the Launcher wrote may be changed by another
  // user: no file or folder below the demo's folder is writable by its group or by others.
  std::vector<std::string> writable;
  for (auto it = fs::recursive_directory_iterator(m_folder); it != fs::recursive_directory_iterator();
       ++it) {
    struct stat status {};
    if (lstat(it->path().c_str(), &status) == 0 && !S_ISLNK(status.st_mode) &&
        (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      writable.push_back(it->path().string());
    }
  }
  EXPECT_TRUE(writable.empty()) << writable.size() << " writable by others, first " << writable[0];

  // The Launcher's web links went to the maker, not to a host beyond the machine: its news page
  // was asked of the maker's server.
  const std::string served = FileBytes((m_folder / "maker" / "nginx" / "access.log").string());
  EXPECT_NE(served.find("/news?type=retail"), std::string::npos) << served;
  // ... and answered with a page, which the progress screen shows in place of its "cannot be
  // shown" text.
  const size_t asked = served.find("/news?type=retail");
  const size_t answered = served.find("\" 200 ", asked);
  EXPECT_TRUE(asked != std::string::npos && answered < served.find('\n', asked)) << served;

  // A picture of every screen: at least the welcome, the options, the progress and the ready
  // screen, each one different from the one before.
  size_t pictures = 0;
  for (const auto& entry : fs::directory_iterator(m_folder / "screens")) {
    pictures += entry.path().extension() == ".png";
  }
  EXPECT_GE(pictures, 4u) << "pictures in " << (m_folder / "screens");
}

INSTANTIATE_TEST_SUITE_P(EveryProduct, DemoCommandTest, ::testing::Values("qor", "gm3", "kv2"));

TEST(DemoCommand, SaysWhyItCannotStart) {
  if (!DemoEnvironment::s_isolated) GTEST_SKIP() << "needs a network namespace (root)";
  const fs::path base = fs::current_path() / "demo";
  fs::create_directories(base);
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string said;
  } const cases[] = {
      {{"--game=nosuch"}, 2, "demo: no game \"nosuch\": the games are qor, gm3 and kv2"},
      {{"--size=2", "--sise=3"}, 2, "demo: unknown argument \"--sise=3\"\nusage: tools/demo"},
      {{"--size=big"}, 2, "the size is a whole number of MiB, not \"big\""},
      // The notes on top of the script, every option and setting with them, and nothing run.
      {{"--help"}, 0, "  QM_DEMO_PATIENCE  the longest wait"},
      {{"--build=" + base.string()}, 1, "is not built"},
  };
  for (const Case& c : cases) {
    const fs::path output = base / "refused-output.txt";
    EXPECT_EQ(RunDemo(c.arguments, base / "refused", output), c.status) << c.arguments[0];
    EXPECT_NE(FileBytes(output.string()).find(c.said), std::string::npos)
        << FileBytes(output.string());
  }
}

}  // namespace
}  // namespace Corvane::Testing
