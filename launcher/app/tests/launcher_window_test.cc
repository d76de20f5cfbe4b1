// The Launcher takes a player from a fresh home folder to a running game, against the real
// Vedev and the demo game of the loopback maker: the built Launcher in a window of a private X
// server, every click made by the real mouse, screenshots of each screen kept as artefacts.
//
// The whole test lives in a network namespace of its own with only a loopback device
// (LauncherWindow.h), so that nothing it starts reaches beyond the machine.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <chrono>
#include <memory>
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

// The demo game's data, served slowly so that a player can watch the bar move (and a test can
// stop the Vedev on the way).
constexpr uint64_t kDataBytes = 24u << 20;
constexpr uint64_t kBytesPerSecond = 1u << 20;

class LauncherWindowTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!WindowEnvironment::s_isolated) GTEST_SKIP() << "needs a network namespace (root)";
    if (const char* tool = MissingWindowTool()) GTEST_SKIP() << tool << " is not installed";
    ASSERT_TRUE(WindowEnvironment::s_display->Running()) << "Xvfb did not start";
    Maker::MakerSettings settings;
    settings.dataBytes = kDataBytes;
    settings.limitRate = BytesPerSecond();
    m_maker = std::make_unique<TestMaker>(settings);
    ASSERT_MAKER_STARTED(*m_maker);
    Maker::LoopbackMaker& maker = m_maker->Get();
    // What `maker serve` publishes, and nothing more.
    std::string error;
    ASSERT_TRUE(maker.PublishInstructions(1, nullptr, &error)) << error;
    m_vedev = std::make_unique<InstalledVedev>(maker);
    ASSERT_TRUE(m_vedev->Configured());
    m_home = m_maker->Folder("home");
    m_games = m_maker->Folder("Games");
  }
  void TearDown() override {
    m_launcher.reset();
    if (m_vedev) m_vedev->Stop();
  }

  // A Launcher of a fresh player's home: its override file names the installed Vedev.
  // `environment`: more of the player's "NAME=value" entries.
  LauncherProcess& MakeLauncher(const std::string& folder = "game",
                                const std::vector<std::string>& environment = {}) {
    std::vector<std::string> player = PlayerEnvironment(m_home, "C");
    player.insert(player.end(), environment.begin(), environment.end());
    m_launcher = std::make_unique<LauncherProcess>(
        LauncherFolderFor(m_maker->Folder(folder), m_vedev->Base()), std::move(player));
    m_launcher->SetWebHost("127.0.0.1:" + std::to_string((*m_maker)->WebPort()));
    return *m_launcher;
  }
  std::string Shot(const std::string& what) const { return std::string(GetParam()) + "-" + what; }
  // The rate of each of the maker's answers.
  virtual uint64_t BytesPerSecond() const { return kBytesPerSecond; }

  std::unique_ptr<TestMaker> m_maker;
  std::unique_ptr<InstalledVedev> m_vedev;
  std::unique_ptr<LauncherProcess> m_launcher;
  std::string m_home;
  std::string m_games;
};

// Change on the options screen: the folder typed into the folder dialog, taken with its Choose
// button; true once the options screen shows it.
bool ChooseFolder(LauncherProcess& launcher, const std::string& folder, const std::string& shot) {
  fs::create_directories(folder);
  if (!launcher.Click(Named("changeFolderButton")) || !launcher.Click(Named("fileNameEdit"))) {
    return false;
  }
  XDoTool({"key", "ctrl+a"});
  XDoTool({"type", "--delay", "20", folder});
  launcher.Screenshot(shot);
  const auto shown = [&](const Control& c) {
    return c.name == "installLocationLineEdit" && c.text.find(folder) == 0;
  };
  // The first click may only close the folder names the dialog offers.
  return launcher.ClickUntil(ButtonWithText("Choose"),
                             [&] { return launcher.Find(shown).has_value(); });
}

// The options screen's licence must have been read to its end before it can be accepted: the
// wheel scrolls it until the accept button comes alive.
bool ReadTheLicence(LauncherProcess& launcher) {
  const std::optional<Control> licence = launcher.Await(Named("eulaBrowser"));
  if (!licence) return false;
  for (int turn = 0; turn < 200; ++turn) {
    const std::optional<Control> accept = launcher.Find(Named("acceptEulaButton"));
    if (accept && accept->enabled) return true;
    XDoTool({"mousemove", std::to_string(licence->CenterX()), std::to_string(licence->CenterY()),
             "click", "--repeat", "5", "5"});
  }
  return false;
}

// The welcome screen's manual button opens the product's manual in the player's browser, and
// the maker serves it. The browser is curl (the player's choice in BROWSER, which the system's
// URL opener follows where no desktop names another): the maker's log shows what it asked.
TEST_P(LauncherWindowTest, TheManualButtonOpensTheMakersManualInThePlayersBrowser) {
  LauncherProcess& launcher = MakeLauncher("game", {"BROWSER=/usr/bin/curl", "no_proxy=*"});
  launcher.Start({std::string("--game=") + GetParam()});
  ASSERT_TRUE(launcher.Await(Named("installButton"))) << launcher.Log() << launcher.Printed();
  const std::string product = GetParam();
  const std::string page = product == "qor"   ? "/QOR/enUS/launcher/manual"
                           : product == "gm3" ? "/Gm3/enUS/launcher/manual"
                                              : "/K2/enUS/installer/manual";
  const std::string log = (*m_maker)->Settings().root + "/nginx/access.log";
  const auto answered = [&] {
    const std::string served = Maker::Testing::FileBytes(log);
    const size_t asked = served.find("\"GET " + page + " ");
    return asked != std::string::npos &&
           served.find("\" 200 ", asked) < served.find('\n', asked);
  };
  ASSERT_TRUE(launcher.ClickUntil(Named("manualButton"), answered))
      << Maker::Testing::FileBytes(log) << launcher.Log() << launcher.Printed();
  launcher.Screenshot(Shot("manual-opened"));
  EXPECT_TRUE(launcher.Running());
}

TEST_P(LauncherWindowTest, AFreshPlayerInstallsAndPlaysTheDemoByMouse) {
  LauncherProcess& launcher = MakeLauncher();
  launcher.Start({std::string("--game=") + GetParam()});

  // The Vedev installed but not running: the Launcher starts it through the switcher, and the
  // welcome screen shows without waiting on it.
  ASSERT_TRUE(launcher.Await(Named("installButton"))) << launcher.Log() << launcher.Printed();
  std::printf("[ figure   ] %s: welcome screen %lld ms after the start\n", GetParam(),
              static_cast<long long>(launcher.SinceStart().count()));
  EXPECT_LT(launcher.SinceStart(), std::chrono::seconds(20)) << "the window waited for the Vedev";
  EXPECT_GT(m_vedev->ServingPid(), 0);
  launcher.Screenshot(Shot("welcome"));

  ASSERT_TRUE(launcher.Click(Named("installButton")));
  ASSERT_TRUE(launcher.Await(Named("installLocationLineEdit"))) << launcher.Log();
  launcher.Screenshot(Shot("options"));

  // Change: the folder, in the folder dialog.
  const std::string target = m_games + "/" + GetParam();
  ASSERT_TRUE(ChooseFolder(launcher, target, Shot("folder-dialog"))) << launcher.Log();

  // Change: the languages, in the language dialog: German added, then taken away again (the
  // main game's screen offers them; the other products install the languages they are).
  const bool languages = launcher.Find(Named("changeLanguagesButton")).has_value();
  for (int round = 0; languages && round < 2; ++round) {
    ASSERT_TRUE(launcher.Click(Named("changeLanguagesButton")));
    const auto german = ButtonWithText("Deutsch");
    const std::string wanted = round == 0 ? "checked" : "-";
    ASSERT_TRUE(launcher.ClickUntil(german,
                                    [&] {
                                      const std::optional<Control> box = launcher.Find(german);
                                      return box && box->state == wanted;
                                    }))
        << "no language dialog, or its box did not change:\n"
        << launcher.Shown();
    if (round == 0) launcher.Screenshot(Shot("languages"));
    ASSERT_TRUE(launcher.Click(Named("okButton")));
    const auto languagesShown = [&](const Control& c) {
      return c.name == "installLanguagesLineEdit" &&
             (c.text.find("Deutsch") != std::string::npos) == (round == 0);
    };
    ASSERT_TRUE(launcher.Await(languagesShown)) << launcher.Shown() << launcher.ClientLog();
  }

  // Agree: the install starts, and its bar moves. The bar's total is what the install goes
  // through (the download, then the files written): the first time it reads full, the game's
  // files (in the product's own layout) are in place, not just the first of the data.
  const Maker::DemoDataSet& made = m_maker->Get().ProductDataSet(GetParam());
  const fs::path installed = fs::path(target) / made.Layout().folderName;
  std::optional<std::vector<std::string>> missingWhenFull;
  const auto watched = [&](const ControlTest& test) {
    return [&, test](const Control& c) {
      if (!missingWhenFull && c.name == "progressBar" && c.Maximum() > 0 &&
          c.Value() >= c.Maximum()) {
        missingWhenFull = Maker::Testing::DifferingFiles(made, installed.string());
      }
      return test(c);
    };
  };
  ASSERT_TRUE(ReadTheLicence(launcher)) << "the licence never let the accept button live";
  ASSERT_TRUE(launcher.Click(Named("acceptEulaButton")));
  const std::optional<Control> early = launcher.Await(
      watched([](const Control& c) { return c.name == "progressBar" && c.Value() > 0; }));
  ASSERT_TRUE(early) << launcher.Log();
  launcher.Screenshot(Shot("progress-early"));
  // A fast install may show the bar full at its first reading; otherwise it moves on, or the
  // install ends and Play comes alive.
  const auto playable = [](const Control& c) { return c.name == "playButton" && c.enabled; };
  const std::optional<Control> later =
      early->Value() >= early->Maximum()
          ? early
          : launcher.Await(watched([&](const Control& c) {
              return (c.name == "progressBar" && c.Value() > early->Value()) || playable(c);
            }));
  ASSERT_TRUE(later) << "the bar did not move: " << launcher.Log();
  launcher.Screenshot(Shot("progress-later"));

  // Ready: Play starts the demo game in the folder the player chose.
  ASSERT_TRUE(launcher.Await(watched(playable), std::chrono::seconds(180))) << launcher.Log();
  launcher.Screenshot(Shot("ready"));
  EXPECT_EQ(Maker::Testing::DifferingFiles(made, installed.string()), std::vector<std::string>{});
  if (missingWhenFull) {
    EXPECT_EQ(*missingWhenFull, std::vector<std::string>{}) << "the bar was full before the data";
  }
  ASSERT_TRUE(launcher.Click(playable));
  const fs::path played = (installed / made.Layout().program).parent_path() / "played.txt";
  const auto deadline = Clock::now() + kWindowPatience;
  while (!fs::exists(played) && Clock::now() < deadline) {
    // The hardware check may ask first; going on is the player's answer.
    if (const std::optional<Control> yes = launcher.Find(Named("yesButton"))) {
      launcher.Click(Named("yesButton"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(fs::exists(played)) << launcher.Log() << m_vedev->Log("Logs/ZozuvEzaroz-");
  EXPECT_EQ(launcher.AwaitExit(), 0) << launcher.Log() << launcher.Printed();

  // The next start finds the game installed and ready: Play starts it again.
  fs::remove(played);
  launcher.Start({std::string("--game=") + GetParam()});
  ASSERT_TRUE(launcher.Await(playable)) << launcher.Log() << launcher.Shown();
  launcher.Screenshot(Shot("ready-again"));
  ASSERT_TRUE(launcher.Click(playable));
  for (auto again = Clock::now() + kWindowPatience; !fs::exists(played) && Clock::now() < again;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(fs::exists(played)) << launcher.Log();
  EXPECT_EQ(launcher.AwaitExit(), 0) << launcher.Log() << launcher.Printed();

  // Nothing the Launcher wrote is open to other users.
  for (const auto& entry : fs::recursive_directory_iterator(launcher.LogFolder())) {
    const fs::perms perms = fs::status(entry.path()).permissions();
    EXPECT_EQ(perms & (fs::perms::group_write | fs::perms::others_write), fs::perms::none)
        << entry.path();
  }
  EXPECT_EQ(fs::status(launcher.LogFolder()).permissions() &
                (fs::perms::group_write | fs::perms::others_write),
            fs::perms::none);
}

// The flows that are the same for every product, shown with the main game's Launcher alone.
class OneProductWindowTest : public LauncherWindowTest {};

// The bytes of the files below `folder` whose names begin with `prefix` (the folders searched
// too).
uint64_t BytesBelow(const fs::path& folder, const std::string& prefix) {
  uint64_t bytes = 0;
  std::error_code missing;
  for (const auto& top : fs::directory_iterator(folder, missing)) {
    if (top.path().filename().string().rfind(prefix, 0) != 0) continue;
    for (const auto& entry : fs::recursive_directory_iterator(top.path(), missing)) {
      if (entry.is_regular_file(missing)) bytes += entry.file_size(missing);
    }
  }
  return bytes;
}

// The install's data served slowly, so that the Vedev dies with part of it on the disk.
class SlowDataWindowTest : public LauncherWindowTest {
 protected:
  uint64_t BytesPerSecond() const override { return 512u << 10; }
};

TEST_P(SlowDataWindowTest, AVedevKilledMidDownloadIsStartedAgainAndTheInstallGoesOnFromTheDisk) {
  LauncherProcess& launcher = MakeLauncher();
  launcher.Start({"--game=qor"});
  ASSERT_TRUE(launcher.Click(Named("installButton"))) << launcher.Log() << launcher.Printed();
  const std::string target = m_games + "/killed";
  ASSERT_TRUE(ChooseFolder(launcher, target, Shot("killed-folder")));
  ASSERT_TRUE(ReadTheLicence(launcher));
  ASSERT_TRUE(launcher.Click(Named("acceptEulaButton")));
  ASSERT_TRUE(launcher.Await(Named("progressBar"))) << launcher.Log();

  // The Vedev dies by SIGKILL once a third of the install data lies in its download folder.
  const fs::path downloads = fs::path(m_home) / "run" / "Quillmar";
  const auto onDisk = [&] { return BytesBelow(downloads, "VaroZavuvad"); };
  for (auto deadline = Clock::now() + kWindowPatience;
       onDisk() < kDataBytes / 3 && Clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const pid_t first = m_vedev->ServingPid();
  ASSERT_GT(first, 0);
  ASSERT_EQ(kill(first, SIGKILL), 0);
  waitpid(first, nullptr, 0);
  const uint64_t left = onDisk();
  std::printf("[ figure   ] the Vedev killed with %llu of %llu bytes of the data on the disk\n",
              static_cast<unsigned long long>(left), static_cast<unsigned long long>(kDataBytes));
  ASSERT_GE(left, kDataBytes / 3);
  const auto playable = [](const Control& c) { return c.name == "playButton" && c.enabled; };
  ASSERT_FALSE(launcher.Find(playable)) << "the install was over before the kill";
  launcher.Screenshot(Shot("vedev-killed"));

  // The next poll finds no Vedev: the Launcher starts one, which takes the install up from the
  // data on the disk; the Launcher never tells the player that anything was lost.
  const std::optional<Control> outcome =
      launcher.Await([&](const Control& c) { return playable(c) || c.name == "textBrowser"; },
                     std::chrono::seconds(180));
  ASSERT_TRUE(outcome) << launcher.Log();
  launcher.Screenshot(Shot("after-restart"));
  ASSERT_EQ(outcome->name, "playButton")
      << outcome->text << "\n" << launcher.Log() << m_vedev->Log("Logs/Vedev-");
  const pid_t second = m_vedev->ServingPid();
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);
  const Maker::DemoDataSet& made = m_maker->Get().ProductDataSet("qor");
  const fs::path installed = fs::path(target) / made.Layout().folderName;
  EXPECT_EQ(Maker::Testing::DifferingFiles(made, installed.string()), std::vector<std::string>{});
  // What was on the disk was not fetched again: the data went out once, and a little more for the
  // blocks that were on the way when the Vedev died.
  const uint64_t served =
      Maker::Testing::BytesServed(m_maker->Get(), made.VersionPath() + "Installer%20Tome.kvx");
  std::printf("[ figure   ] the maker served %llu bytes of the data\n",
              static_cast<unsigned long long>(served));
  EXPECT_GE(served, kDataBytes);
  EXPECT_LT(served, kDataBytes + kDataBytes / 4);
  // The download folder went with the install's end.
  EXPECT_EQ(onDisk(), 0u);

  // And the game plays.
  ASSERT_TRUE(launcher.Click(playable));
  const fs::path played = (installed / made.Layout().program).parent_path() / "played.txt";
  for (auto deadline = Clock::now() + kWindowPatience;
       !fs::exists(played) && Clock::now() < deadline;) {
    if (launcher.Find(Named("yesButton"))) launcher.Click(Named("yesButton"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(fs::exists(played)) << launcher.Log();
  EXPECT_EQ(launcher.AwaitExit(), 0) << launcher.Log() << launcher.Printed();
}

// Help, Repair Tool on the installed game, by mouse: the repair ends on its outcome in words. A
// repair the Vedev fails is told in a window (never the bar at 0.0 % for good), and the game is
// never called up to date after it.
TEST_P(OneProductWindowTest, TheRepairToolEndsOnItsOutcomeInWords) {
  LauncherProcess& launcher = MakeLauncher();
  launcher.Start({"--game=qor"});
  ASSERT_TRUE(launcher.Click(Named("installButton"))) << launcher.Log() << launcher.Printed();
  ASSERT_TRUE(ChooseFolder(launcher, m_games + "/repaired", Shot("repair-folder")));
  ASSERT_TRUE(ReadTheLicence(launcher));
  ASSERT_TRUE(launcher.Click(Named("acceptEulaButton")));
  const auto playable = [](const Control& c) { return c.name == "playButton" && c.enabled; };
  ASSERT_TRUE(launcher.Await(playable, std::chrono::seconds(180))) << launcher.Log();
  // The tools of an installed game open on the next start of the Launcher, as a player finds it.
  // A click that comes as the window settles may be lost: clicked again until the Launcher
  // takes it, then its end awaited (a loaded machine makes it slow).
  // Play comes alive once the game is playable, which may be before the install has ended; an
  // exit then asks whether to cancel the install. The install's end is awaited first.
  for (auto deadline = Clock::now() + kWindowPatience;
       launcher.Log().find("newState: GameIsReady") == std::string::npos && Clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const bool exited = launcher.ClickUntil(Named("osxExitButton"), [&] {
    return !launcher.Running() || launcher.Log().find("OnAction exit requested") != std::string::npos;
  });
  if (!exited) launcher.Screenshot(Shot("repair-exit-refused"));
  ASSERT_TRUE(exited) << launcher.Log() << launcher.Shown();
  ASSERT_EQ(launcher.AwaitExit(), 0) << launcher.Log() << launcher.Printed();
  launcher.Start({"--game=qor"});
  ASSERT_TRUE(launcher.Await(playable)) << launcher.Log() << launcher.Shown();

  const auto entry = [](const std::string& text) {
    return [text](const Control& c) { return c.kind == "menu" && c.text == text; };
  };
  ASSERT_TRUE(launcher.ClickUntil(entry("Help"), [&] {
    return launcher.Find(entry("Repair Tool")).has_value();
  })) << launcher.Shown();
  launcher.Screenshot(Shot("repair-menu"));
  ASSERT_TRUE(launcher.Click(entry("Repair Tool"))) << launcher.Shown();

  const auto told = [](const Control& c) {
    return c.name == "textBrowser" || (c.kind == "label" && c.text == "Repair complete.");
  };
  const std::optional<Control> outcome = launcher.Await(told, std::chrono::seconds(120));
  ASSERT_TRUE(outcome) << "the repair never told its end:\n" << launcher.Shown() << launcher.Log();
  // The outcome's window is mapped before it is drawn: a moment for the screenshot.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  launcher.Screenshot(Shot("repair-outcome"));
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // The whole screen: the outcome's window beside the main window.
    screen->grabWindow(0).save(ScreenshotFolder() + QStringLiteral("/") +
                               QString::fromStdString(Shot("repair-outcome-screen")) +
                               QStringLiteral(".png"));
  }
  std::printf("[ outcome  ] the repair ended with: %s\n", outcome->text.c_str());
  if (outcome->name == "textBrowser") {
    EXPECT_GT(outcome->text.size(), 20u) << outcome->text;
    EXPECT_EQ(outcome->text.find("()"), std::string::npos) << outcome->text;
    const std::string shown = launcher.Shown();
    EXPECT_EQ(shown.find("Game is up to date"), std::string::npos) << shown;
  }
}

TEST_P(OneProductWindowTest, ASecondLauncherWakesTheFirstAndAnotherUsersStartsOnItsOwn) {
  LauncherProcess& first = MakeLauncher();
  first.Start({"--game=qor"});
  ASSERT_TRUE(first.Await(Named("installButton"))) << first.Log();

  // A window of the test's own covers the first Launcher's.
  std::optional<Control> frame = first.Find([](const Control& c) { return c.kind == "window"; });
  ASSERT_TRUE(frame) << first.Shown();
  constexpr QRgb kCover = 0x808080;
  QWidget cover;
  cover.setWindowFlags(Qt::X11BypassWindowManagerHint);
  cover.setGeometry(frame->x, frame->y, frame->width, frame->height);
  cover.setStyleSheet(QStringLiteral("background: #808080"));
  cover.show();
  cover.raise();
  const auto settle = [&](const std::function<bool()>& done) {
    for (auto until = Clock::now() + kWindowPatience; !done() && Clock::now() < until;) {
      QApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
  };
  ASSERT_TRUE(settle([&] { return first.ShareShowing(kCover) > 0.99; }))
      << "the test's window did not cover the Launcher's";
  first.Screenshot(Shot("covered"));

  // The same user's second Launcher hands over to the first, which comes to the front, and ends
  // without a window.
  LauncherProcess second(
      fs::path(m_maker->Folder("second")) / "bin",
      {"HOME=" + m_home, "XDG_CONFIG_HOME=" + m_home + "/config",
       "XDG_DATA_HOME=" + m_home + "/data", "XDG_RUNTIME_DIR=" + m_home + "/run", "LANG=C"});
  // Started with the most careless mask there is, it still writes files no other user may change.
  const mode_t mask = umask(0);
  second.Start({"--game=qor"});
  umask(mask);
  EXPECT_EQ(second.AwaitExit(), 0) << second.Printed();
  EXPECT_TRUE(second.Map().empty()) << "the second Launcher showed a window";
  EXPECT_NE(Maker::Testing::FileBytes((second.LogFolder() / "Launcher.log").string())
                .find("Another instance is already running."),
            std::string::npos);
  for (const auto& [path, wanted] : {std::pair{second.LogFolder(), 0755u},
                                     std::pair{second.LogFolder() / "Launcher.log", 0644u}}) {
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0) << path;
    EXPECT_EQ(status.st_mode & 0777, wanted) << path;
  }
  EXPECT_TRUE(first.Running());
  EXPECT_TRUE(settle([&] { return first.ShareShowing(kCover) < 0.5; }))
      << "the first Launcher did not come to the front";
  first.Screenshot(Shot("woken"));
  cover.hide();
  QApplication::processEvents();

  // Another user's Launcher, with a home of its own, is not held back by this user's lock: it
  // shows its window (and, without a Vedev of its own, says so).
  char pattern[] = "/tmp/quillmar-other-user-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path other = pattern;
  chmod(other.c_str(), 0755);
  LauncherProcess third(other / "bin",
                        {"HOME=" + other.string(), "XDG_CONFIG_HOME=" + (other / "config").string(),
                         "XDG_DATA_HOME=" + (other / "data").string(), "LANG=C"});
  for (const auto& entry : fs::recursive_directory_iterator(other)) {
    lchown(entry.path().c_str(), 65534, 65534);
  }
  lchown(other.c_str(), 65534, 65534);
  third.Start({"--game=qor"}, 65534);
  const std::optional<Control> said = third.Await([](const Control& c) {
    return c.name == "textBrowser" && c.text.find("could not be started") != std::string::npos;
  });
  EXPECT_TRUE(said) << third.Printed();
  third.Screenshot(Shot("other-user"));
  EXPECT_TRUE(first.Running());
  fs::remove_all(other);
}

INSTANTIATE_TEST_SUITE_P(EveryProduct, LauncherWindowTest, ::testing::Values("qor", "gm3", "kv2"));
INSTANTIATE_TEST_SUITE_P(MainGame, OneProductWindowTest, ::testing::Values("qor"));
INSTANTIATE_TEST_SUITE_P(MainGame, SlowDataWindowTest, ::testing::Values("qor"));

TEST(LauncherWindow, AProductItDoesNotKnowIsToldInAWindow) {
  if (!WindowEnvironment::s_isolated) GTEST_SKIP() << "needs a network namespace (root)";
  Quillmar::Testing::TempFolder folder("quillmar-launcher");
  // The box speaks the system's language: no product names one yet.
  const struct {
    const char* game;
    const char* lang;
    const char* said;
    const char* shot;
  } cases[] = {
      {"--game=nosuch", "C", "Product code (nosuch) not recognized.", "unknown-product"},
      {"", "C", "Please run the game launcher from your game directory.", "no-product"},
      {"--game=nosuch", "de_DE.UTF-8", "Produktcode (nosuch) nicht erkannt.",
       "de_DE-unknown-product"},
  };
  for (const auto& c : cases) {
    const std::string game = c.game;
    LauncherProcess launcher(fs::path(folder.Path()) / "bin",
                             {"HOME=" + folder.Path(), "XDG_CONFIG_HOME=" + folder.Path() + "/c",
                              "XDG_DATA_HOME=" + folder.Path() + "/d",
                              std::string("LANG=") + c.lang});
    std::vector<std::string> arguments;
    if (!game.empty()) arguments.push_back(game);
    launcher.Start(arguments);
    const std::string said = c.said;
    ASSERT_TRUE(launcher.Await([&](const Control& control) { return control.text == said; }))
        << launcher.Printed() << launcher.Shown();
    launcher.Screenshot(c.shot);
    ASSERT_TRUE(launcher.Click(ButtonWithText("OK")));
    EXPECT_EQ(launcher.AwaitExit(), 0) << launcher.Printed();
  }
}

}  // namespace
}  // namespace Corvane::Testing
