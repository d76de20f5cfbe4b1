// What a player reads while a game installs, in the interface's language: the download's sizes,
// rate and time left, a stall told in words, a full disk told in words. The built Launcher in a
// window of a private X server against the real Vedev and the loopback maker's demo data, once
// for each of en_US, de_DE and zh_CN, with screenshots of each screen kept as artefacts.
//
// The whole test lives in a network namespace of its own with only a loopback device
// (LauncherWindow.h), so that nothing it starts reaches beyond the machine.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "launcher/app/testing/LauncherWindow.h"

// The X client libraries are built without frame pointers: only the slow unwinder finds the
// frames that the leak suppressions name.
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}

namespace Corvane::Testing {
namespace {

using Maker::Testing::TestMaker;

::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new WindowEnvironment());

constexpr uint64_t kDataBytes = 24u << 20;
// Of each of the maker's answers: the direct download asks for many ranges at once, and this
// keeps the whole slow enough to be watched (and held still) for a minute or more.
constexpr uint64_t kSlowBytesPerSecond = 24u << 10;

// What the screens say in each interface language (the catalogues' texts).
struct Words {
  const char* remaining;  // the status line's start while data arrives
  const char* stalled;    // the status line while nothing arrives
  std::regex number;      // a size in the language's form
};

const Words& WordsOf(const std::string& locale) {
  static const std::map<std::string, Words> kWords = {
      {"en_US",
       {"TOTAL DOWNLOAD REMAINING:", "The download has stalled: waiting for the network...",
        std::regex("[0-9]\\.[0-9]")}},
      {"de_DE",
       {"VERBLEIBENDER DOWNLOAD:", "Der Download stockt: Warten auf das Netzwerk ...",
        std::regex("[0-9],[0-9]")}},
      {"zh_CN",
       {"剩余下载量：", "下载已停滞：正在等待网络...", std::regex("[0-9]\\.[0-9]")}},
  };
  return kWords.at(locale);
}

// A text a player must never meet: a key in angle brackets, a log label, empty parentheses or
// a place marker left unfilled.
bool HasRawParts(const std::string& text) {
  static const std::regex kRaw("<[A-Za-z%]+[A-Za-z0-9%]*>|ERROR:|WARNING:|\\(\\s*\\)|%[0-9]");
  return std::regex_search(text, kRaw);
}

class WordsWindowTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!WindowEnvironment::s_isolated) GTEST_SKIP() << "needs a network namespace (root)";
    ASSERT_TRUE(WindowEnvironment::s_display->Running()) << "Xvfb did not start";
  }
  // The maker with the demo's data served at `limitRate` per answer (0: at once), and the
  // player's Vedev configured to it.
  void StartMaker(uint64_t limitRate) {
    Maker::MakerSettings settings;
    settings.dataBytes = kDataBytes;
    settings.limitRate = limitRate;
    m_maker = std::make_unique<TestMaker>(settings);
    ASSERT_MAKER_STARTED(*m_maker);
    Maker::LoopbackMaker& maker = m_maker->Get();
    // What `maker serve` publishes, and nothing more.
    std::string error;
    ASSERT_TRUE(maker.PublishInstructions(1, nullptr, &error)) << error;
    m_vedev = std::make_unique<InstalledVedev>(maker);
    ASSERT_TRUE(m_vedev->Configured());
    m_home = m_maker->Folder("home");
  }
  void TearDown() override {
    m_launcher.reset();
    if (m_vedev) m_vedev->Stop();
    for (pid_t pid : m_stopped) kill(pid, SIGCONT);
    if (!m_mounted.empty()) umount2(m_mounted.c_str(), MNT_DETACH);
  }

  // A Launcher of a fresh player's home whose system language is the test's.
  LauncherProcess& MakeLauncher() {
    m_launcher = std::make_unique<LauncherProcess>(
        LauncherFolderFor(m_maker->Folder("game"), m_vedev->Base()),
        PlayerEnvironment(m_home, std::string(GetParam()) + ".UTF-8"));
    m_launcher->SetWebHost("127.0.0.1:" + std::to_string((*m_maker)->WebPort()));
    return *m_launcher;
  }
  std::string Shot(const std::string& what) const { return std::string(GetParam()) + "-" + what; }

  // From the welcome screen to the accepted licence, in the folder the screen proposes.
  void StartTheInstall(LauncherProcess& launcher) {
    launcher.Start({"--game=qor"});
    ASSERT_TRUE(launcher.Click(Named("installButton"))) << launcher.Log() << launcher.Printed();
    // The proposed folder is a whole path, in the player's home, not the folder's bare name.
    const std::optional<Control> folder = launcher.Await(Named("installLocationLineEdit"));
    ASSERT_TRUE(folder) << launcher.Shown();
    EXPECT_EQ(folder->text, m_home + "/Games/Tales of Emberfal");
    launcher.Screenshot(Shot("options"));
    const std::optional<Control> licence = launcher.Await(Named("eulaBrowser"));
    ASSERT_TRUE(licence);
    for (int turn = 0; turn < 200; ++turn) {
      const std::optional<Control> accept = launcher.Find(Named("acceptEulaButton"));
      if (accept && accept->enabled) break;
      XDoTool({"mousemove", std::to_string(licence->CenterX()),
               std::to_string(licence->CenterY()), "click", "--repeat", "5", "5"});
    }
    ASSERT_TRUE(launcher.Click(Named("acceptEulaButton")));
  }

  std::unique_ptr<TestMaker> m_maker;
  std::unique_ptr<InstalledVedev> m_vedev;
  std::unique_ptr<LauncherProcess> m_launcher;
  std::string m_home;
  std::vector<pid_t> m_stopped;
  std::string m_mounted;
};

TEST_P(WordsWindowTest, TheInstallTellsSizesRateAndTimeLeftAndAStallInWords) {
  const Words& words = WordsOf(GetParam());
  StartMaker(kSlowBytesPerSecond);
  if (HasFatalFailure()) return;
  LauncherProcess& launcher = MakeLauncher();
  StartTheInstall(launcher);
  if (HasFatalFailure()) return;

  // The download's own figures: what is left, the rate and the time left, numbers written the
  // language's way; the bar far from full while most of the data is still to come.
  static const std::regex kTimeLeft("[0-9]+:[0-9][0-9]");
  const auto telling = [&](const Control& c) {
    return c.name == "statusText" && c.text.find(words.remaining) != std::string::npos &&
           c.text.find("/s") != std::string::npos && std::regex_search(c.text, kTimeLeft);
  };
  const std::optional<Control> status = launcher.Await(telling);
  ASSERT_TRUE(status) << launcher.Shown() << Tail(launcher.ClientLog());
  EXPECT_TRUE(std::regex_search(status->text, words.number)) << status->text;
  const std::optional<Control> bar = launcher.Find(Named("progressBar"));
  ASSERT_TRUE(bar);
  EXPECT_LT(bar->Value(), 700) << "the bar ran ahead of the data: " << status->text;
  launcher.Screenshot(Shot("progress-sizes"));

  // The maker holds still: the screen says so in words within half a minute.
  const std::vector<pid_t> web = StartedProcesses("nginx");
  ASSERT_FALSE(web.empty());
  for (pid_t pid : web) {
    if (pid > 0 && kill(pid, SIGSTOP) == 0) m_stopped.push_back(pid);
  }
  const auto held = Clock::now();
  const std::optional<Control> stalled = launcher.Await(
      [&](const Control& c) { return c.name == "statusText" && c.text == words.stalled; },
      std::chrono::seconds(45));
  const auto waited = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - held);
  ASSERT_TRUE(stalled) << launcher.Shown();
  std::printf("[ figure   ] %s: the stall told %lld s after the maker stopped\n", GetParam(),
              static_cast<long long>(waited.count()));
  EXPECT_LE(waited, std::chrono::seconds(30));
  launcher.Screenshot(Shot("stalled"));

  // The data comes again (once the download's next try reaches the maker): the words go, the
  // figures are back.
  for (pid_t pid : m_stopped) kill(pid, SIGCONT);
  m_stopped.clear();
  const auto again = [&](const Control& c) {
    return c.name == "statusText" && c.text.find(words.remaining) != std::string::npos;
  };
  ASSERT_TRUE(launcher.Await(again, std::chrono::seconds(120))) << launcher.Shown();
  launcher.Screenshot(Shot("progress-again"));
}

// A disk without room for the game: the player reads why in the interface's language, never a
// key of the installer's texts, a log label or empty parentheses.
TEST_P(WordsWindowTest, AFullDiskIsToldInTheInterfacesLanguage) {
  StartMaker(0);
  if (HasFatalFailure()) return;
  // The player's games folder is a small volume of its own: the data fits the download's
  // folder, the installed game does not fit there.
  const fs::path games = fs::path(m_home) / "Games";
  fs::create_directories(games);
  ASSERT_EQ(mount("tmpfs", games.c_str(), "tmpfs", 0, "size=4m,mode=0755"), 0)
      << std::strerror(errno);
  m_mounted = games.string();
  LauncherProcess& launcher = MakeLauncher();
  StartTheInstall(launcher);
  if (HasFatalFailure()) return;
  const std::optional<Control> said =
      launcher.Await(Named("textBrowser"), std::chrono::seconds(180));
  ASSERT_TRUE(said) << launcher.Shown() << launcher.Log();
  launcher.Screenshot(Shot("disk-full"));
  std::printf("[ said     ] %s: %s\n", GetParam(), said->text.c_str());
  EXPECT_FALSE(HasRawParts(said->text)) << said->text;
  // Told by the Launcher's own check of the folder against the space the install data names, or
  // by the installer once it finds the volume full: either way in the player's language.
  const auto says = [&](std::initializer_list<const char*> words) {
    for (const char* word : words) {
      if (said->text.find(word) != std::string::npos) return true;
    }
    return false;
  };
  if (std::string(GetParam()) == "de_DE") {
    EXPECT_TRUE(says({"Datenträger", "Festplatte"})) << said->text;
  } else if (std::string(GetParam()) == "zh_CN") {
    EXPECT_TRUE(says({"磁盘", "硬盘"})) << said->text;
  } else {
    EXPECT_TRUE(says({"disk", "hard drive"})) << said->text;
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, WordsWindowTest,
                         ::testing::Values("en_US", "de_DE", "zh_CN"));

}  // namespace
}  // namespace Corvane::Testing
