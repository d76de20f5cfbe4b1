// The main game's settings files: the reader's scan, the files' order, the defaults, and the
// run-once file byte for byte.
#include "launcher/product/GameConfig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "launcher/product/testing/ProductTestSupport.h"

namespace Corvane {
namespace {

using Testing::Exists;
using Testing::ReadFile;
using Testing::WriteFile;

// Runs GameConfig against real files in the test's own folder: text goes in through ParseText or
// as files in the QTX subfolder, and results are read back from Settings, GetValue or the bytes of
// RunOnce_Launcher.qtx. The fixture does not create QTX itself, so a test can start with the
// folder present, absent, or blocked by a plain file of that name. Most tests go from Make
// straight to GetValue, SetValue or WriteRunOnce and still expect the files and defaults to count,
// so these calls must work without an explicit Load.
class GameConfigTest : public Testing::ProductTest {
 protected:
  std::string Qtx() const { return Folder() + "/QTX"; }
  void MakeQtx() { ASSERT_EQ(mkdir(Qtx().c_str(), 0755), 0); }
  void Write(const std::string& name, const std::string& text) {
    WriteFile(Qtx() + "/" + name, text);
  }
  // The lambda captures the environment by value because the config may ask for it after this call
  // has returned and the parameter is gone.
  std::unique_ptr<GameConfig> Make(GameConfigEnvironment environment = {"enUS", true}) {
    return std::make_unique<GameConfig>(Folder(), [environment] { return environment; });
  }
  std::string Value(GameConfig& config, const std::string& key) {
    std::string value;
    return config.GetValue(key, &value) ? value : "<none>";
  }
  std::string RunOnce() { return ReadFile(Qtx() + "/RunOnce_Launcher.qtx"); }
};

TEST_F(GameConfigTest, ScansKeysAndValuesAsTheGameWritesThem) {
  struct Case {
    const char* text;
    std::map<std::string, std::string> expected;
  };
  // In the fourth text gxApi is the single result: SET joined to its key, or followed by a tab, is
  // not taken as the keyword, though tabs after the keyword's space are skipped. Quotes do not
  // protect a space, so "en US" gives en. A key at the end of the text is kept with an empty
  // value, while a keyword without a key adds nothing.
  const Case cases[] = {
      {"set gxWindow 1", {{"gxWindow", "1"}}},
      {"SET locale \"en US\"\n", {{"locale", "en"}}},
      // The value search crosses the line end; the next keyword is looked for after the value.
      {"SET gxApi\nSET gxWindow \"1\"\n", {{"gxApi", "SET"}}},
      {"# comment\r\nSET \t\"gxApi\" \t \"D3D9\"\r\nSETgxWindow 1\nSET\tgxMaximize 1\n",
       {{"gxApi", "D3D9"}}},
      {"xSET a b", {{"a", "b"}}},  // found anywhere
      {"SET a \"1\"\nSET A \"2\"\n", {{"a", "2"}}},  // a later line wins, under the first spelling
      {"SET a", {{"a", ""}}},
      {"SET   ", {}},
  };
  for (const Case& c : cases) {
    GameConfig config(Folder(), [] { return GameConfigEnvironment{}; });
    // ParseText works on a config that was never loaded, so the expected maps hold the text's own
    // keys and no defaults.
    config.ParseText(c.text, false, "test");
    std::map<std::string, std::string> got;
    // The copy goes into a map that compares case, so the spelling of each stored key is checked
    // as well as its value.
    for (const auto& [key, setting] : config.Settings()) got[key] = setting.value;
    EXPECT_EQ(got, c.expected) << c.text;
    EXPECT_TRUE(config.ReadProblems().empty()) << c.text;
  }
}

TEST_F(GameConfigTest, LongKeysAndValuesAreCutAt199Characters) {
  GameConfig config(Folder(), [] { return GameConfigEnvironment{}; });
  // 205 is 199 + 6: the key takes 199 characters, the remaining 6 become its value without any
  // space between them, and the "v" is left over.
  const std::string longKey(205, 'k');
  config.ParseText("SET " + longKey + " v", false, "test");
  // The rest of the key starts the value.
  ASSERT_EQ(config.Settings().size(), 1u);
  EXPECT_EQ(config.Settings().begin()->first, std::string(199, 'k'));
  EXPECT_EQ(config.Settings().begin()->second.value, std::string(6, 'k'));
}

TEST_F(GameConfigTest, LauncherFileOverridesTheGamesAndIsWrittenBackUnderTheFirstSpelling) {
  MakeQtx();
  Write("Config.qtx", "SET gxWindow \"0\"\nSET gxApi \"D3D9\"\n");
  Write("runonce_b.qtx", "SET zeta \"from-b\"\n");
  Write("RunOnce_Launcher.qtx", "SET GXWINDOW \"1\"\nSET Sound_EnableHardware 1\n");
  Write("RunOnce_a.qtx", "SET zeta \"from-a\"\n");
  Write("Other.qtx", "SET other \"1\"\n");
  // Later files override earlier ones, so this order decides the values below. It ignores case: a
  // plain byte sort would put RunOnce_Launcher.qtx before RunOnce_a.qtx and let the other files
  // override the Launcher's.
  EXPECT_EQ(GameConfig::ListRunOnceFiles(Qtx()),
            (std::vector<std::string>{Qtx() + "/Config.qtx", Qtx() + "/RunOnce_a.qtx",
                                      Qtx() + "/runonce_b.qtx",
                                      Qtx() + "/RunOnce_Launcher.qtx"}));
  auto config = Make();
  EXPECT_EQ(Value(*config, "gxwindow"), "1");
  EXPECT_EQ(Value(*config, "zeta"), "from-b");
  EXPECT_EQ(Value(*config, "other"), "<none>");
  EXPECT_FALSE(config->SetValue("launchThirtyTwoBitClient", "1") == false);  // a default exists
  // False says that the key was new, not that the call failed: locale is stored and appears in the
  // file below.
  EXPECT_FALSE(config->SetValue("locale", "deDE"));
  ASSERT_TRUE(config->WriteRunOnce());
  // The Launcher's own earlier settings are written again even though this run did not touch them;
  // gxApi and zeta came from other files and stay out. Keys are sorted without regard to case,
  // which puts Sound_EnableHardware last.
  EXPECT_EQ(RunOnce(),
            "SET gxWindow \"1\"\n"
            "SET launchThirtyTwoBitClient \"1\"\n"
            "SET locale \"deDE\"\n"
            "SET Sound_EnableHardware \"1\"\n");
  EXPECT_EQ(ReadFile(Qtx() + "/Config.qtx"), "SET gxWindow \"0\"\nSET gxApi \"D3D9\"\n");
}

TEST_F(GameConfigTest, DefaultsFollowTheLocaleAndTheMachine) {
  struct Case {
    GameConfigEnvironment environment;
    std::map<std::string, std::string> expected;
  };
  // The flag turns launchThirtyTwoBitClient to "0" when true and "1" when false. Both CN locales
  // start windowed and maximized and add overridearchive.
  const Case cases[] = {
      {{"enUS", true},
       {{"gxWindow", "0"}, {"gxMaximize", "0"}, {"Sound_EnableHardware", "0"},
        {"gxApi", "D3D11"}, {"launchThirtyTwoBitClient", "0"}}},
      {{"zhCN", false},
       {{"gxWindow", "1"}, {"gxMaximize", "1"}, {"Sound_EnableHardware", "0"},
        {"gxApi", "D3D11"}, {"launchThirtyTwoBitClient", "1"}, {"overridearchive", "1"}}},
      {{"enCN", true},
       {{"gxWindow", "1"}, {"gxMaximize", "1"}, {"Sound_EnableHardware", "0"},
        {"gxApi", "D3D11"}, {"launchThirtyTwoBitClient", "0"}, {"overridearchive", "1"}}},
  };
  for (const Case& c : cases) {
    auto config = Make(c.environment);  // no QTX folder at all
    config->Load();
    std::map<std::string, std::string> got;
    for (const auto& [key, setting] : config->Settings()) {
      got[key] = setting.value;
      // A default marked as changed would be written to the run-once file.
      EXPECT_FALSE(setting.changed) << key;
    }
    EXPECT_EQ(got, c.expected) << c.environment.requestedLocale;
  }
}

TEST_F(GameConfigTest, UnchangedSettingsLeaveNoRunOnceFile) {
  MakeQtx();
  Write("Config.qtx", "SET gxApi \"D3D9\"\n");
  auto config = Make();
  EXPECT_TRUE(config->SetValue("gxApi", "D3D9"));  // the same value: not marked
  // Having nothing to write counts as success.
  ASSERT_TRUE(config->WriteRunOnce());
  EXPECT_FALSE(Exists(Qtx() + "/RunOnce_Launcher.qtx"));
}

TEST_F(GameConfigTest, WritingMakesTheFolderAndValuesComeBackCutToTheBuffer) {
  auto config = Make();
  char buffer[kGameValueBufferSize];
  ASSERT_TRUE(config->GetValue("gxApi", buffer));
  EXPECT_STREQ(buffer, "D3D11");
  EXPECT_FALSE(config->GetValue("missing", buffer));
  EXPECT_STREQ(buffer, "D3D11");  // untouched
  config->SetValue("patchlist", std::string(150, 'p'));
  // An empty value is accepted here but gets no line in the written file.
  config->SetValue("empty", "");
  ASSERT_TRUE(config->GetValue("patchlist", buffer));
  EXPECT_EQ(std::string(buffer), std::string(99, 'p'));
  // A fixed mask makes the modes checked below independent of the shell that runs the test.
  const mode_t mask = umask(022);  // the Launcher's
  ASSERT_TRUE(config->WriteRunOnce());
  umask(mask);
  // Longer than the game's 99-character line: written whole, never cut.
  EXPECT_EQ(RunOnce(), "SET patchlist \"" + std::string(150, 'p') + "\"\n");
  // Written by its user alone, and no program.
  struct stat folder {}, file {};
  ASSERT_EQ(stat(Qtx().c_str(), &folder), 0);
  ASSERT_EQ(stat((Qtx() + "/RunOnce_Launcher.qtx").c_str(), &file), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0755u);
  EXPECT_EQ(file.st_mode & 0777, 0644u);
}

TEST_F(GameConfigTest, AFailedWriteKeepsTheChangesForTheNextOne) {
  // A plain file under the folder's name makes the write fail, whatever rights the test runs with.
  WriteFile(Qtx(), "not a folder");
  auto config = Make();
  config->SetValue("gxApi", "D3D9");
  EXPECT_FALSE(config->WriteRunOnce());
  ASSERT_EQ(unlink(Qtx().c_str()), 0);
  // The change must still be marked after the failure, or this write would succeed without
  // producing a file.
  ASSERT_TRUE(config->WriteRunOnce());
  EXPECT_EQ(RunOnce(), "SET gxApi \"D3D9\"\n");
}

TEST_F(GameConfigTest, ResetDeletesTheGamesAndTheLaunchersFilesOnly) {
  MakeQtx();
  Write("Config.qtx", "SET gxApi \"D3D9\"\n");
  Write("RunOnce_Launcher.qtx", "SET gxWindow \"1\"\n");
  Write("RunOnce_Patch.qtx", "SET locale \"frFR\"\n");
  auto config = Make();
  // This read brings the old values into memory, so the checks after Reset also show that they
  // were dropped there and not just on disk.
  EXPECT_EQ(Value(*config, "gxApi"), "D3D9");
  config->Reset();
  EXPECT_FALSE(Exists(Qtx() + "/Config.qtx"));
  EXPECT_FALSE(Exists(Qtx() + "/RunOnce_Launcher.qtx"));
  EXPECT_EQ(Value(*config, "gxApi"), "D3D11");
  EXPECT_EQ(Value(*config, "gxWindow"), "0");
  // RunOnce_Patch.qtx survives the reset and is read again.
  EXPECT_EQ(Value(*config, "locale"), "frFR");
}

TEST_F(GameConfigTest, ADamagedFileIsReadPastItsJunkAndNothingIsLost) {
  MakeQtx();
  // A cut write left zero bytes and binary junk in the middle of the Launcher's file.
  using namespace std::string_literals;
  // The s suffix keeps the embedded zeros, where a plain C string would end at the first. The
  // first line takes 17 bytes with its newline, hence offset 17 in the message.
  const std::string damaged = "SET gxApi \"D3D9\"\n\0\0\0\xff\xfe"s +
                              "SET locale \"deDE\"\nSET gx\0Window 1\nSET gxMaximize \"1"s;
  Write("RunOnce_Launcher.qtx", damaged);
  auto config = Make();
  config->Load();
  // One problem is reported for the file, although it holds four zero bytes in two places.
  ASSERT_EQ(config->ReadProblems().size(), 1u);
  EXPECT_EQ(config->ReadProblems()[0],
            Qtx() + "/RunOnce_Launcher.qtx: zero byte at offset 17, read on past it");
  EXPECT_EQ(Value(*config, "gxApi"), "D3D9");
  EXPECT_EQ(Value(*config, "locale"), "deDE");
  EXPECT_EQ(Value(*config, "gxMaximize"), "1");
  ASSERT_TRUE(config->WriteRunOnce());
  // The line split by a zero byte leaves nothing here, while the last one, cut before its closing
  // quote, is written back complete.
  EXPECT_EQ(RunOnce(),
            "SET gxApi \"D3D9\"\n"
            "SET gxMaximize \"1\"\n"
            "SET locale \"deDE\"\n");
}

}  // namespace
}  // namespace Corvane
