// The install folder search that every product's rules share.
#include <gtest/gtest.h>

#include "agent/installer/rules/BaseProductRules.h"
#include "agent/installer/rules/testing/RulesFixture.h"
#include "agent/installer/text/TextHelpers.h"

namespace Installer {
namespace {

// Exercises FindInstalledProduct through a small concrete rules class that fixes the bundle name
// and lets a test choose the streaming answer. Both string arguments carry values in and out: the
// caller's folder guess goes in, and the folder found comes back in backslash form. The cases
// cover the run's parameter, the guess and the data path as sources of that folder, then the
// errors when none serves. Parameters, data path and texts are process-wide, so the fixture's
// reset separates the tests.
class Rules final : public BaseProductSpecific {
 public:
  explicit Rules(bool streaming) : m_streaming(streaming) { SetAppBundleName("Grimor III.app"); }
  bool UsesInstallerStreaming() override { return m_streaming; }

 private:
  bool m_streaming;
};

class BaseRulesTest : public Testing::RulesTest {
 protected:
  void SetUp() override {
    // The base set-up resets the installer paths, so the data path has to be set after it.
    RulesTest::SetUp();
    SetInstallerDataPath(ToBackslashPath(Path("data/")));
  }
};

TEST_F(BaseRulesTest, TheInstalledFolderGivenToTheRunWins) {
  SetInstallerParameter("/Applications/Game/", kParamInstalledProductFolder);
  Rules rules(false);
  std::string folder = ToBackslashPath(Path("elsewhere/"));
  // An optional search must leave this marker as it is.
  std::string uninstall = "untouched";
  ASSERT_TRUE(rules.FindInstalledProduct(&folder, &uninstall, false).IsOk());
  EXPECT_EQ(folder, "\\Applications\\Game\\");
  EXPECT_EQ(uninstall, "untouched");
}

TEST_F(BaseRulesTest, TheGuessStandsOnlyWhenTheBundleFollowsItDirectly) {
  Bundle("xGrimor III.app", "1.0.0.1");
  Rules rules(false);
  std::string folder = Path("x");  // no separator: the bundle is probed at "xGrimor III.app"
  std::string uninstall;
  ASSERT_TRUE(rules.FindInstalledProduct(&folder, &uninstall, false).IsOk());
  // The separator is added to the answer even though the guess had none.
  EXPECT_EQ(folder, ToBackslashPath(Path("x")) + "\\");

  folder = Path("missing/");
  ASSERT_TRUE(rules.FindInstalledProduct(&folder, &uninstall, false).IsOk());
  EXPECT_EQ(folder, ToBackslashPath(Path("data/")));
}

TEST_F(BaseRulesTest, RequiredSearchTakesTheUninstallFolderFromItsParameter) {
  SetInstallerParameter(Path("game/"), kParamInstalledProductFolder);
  // The parameter names a file, while the answer is the folder holding it, with its trailing
  // separator.
  SetInstallerParameter(Path("game/Uninstall.xml"), kParamUninstallPath);
  Rules rules(false);
  std::string folder;
  std::string uninstall;
  ASSERT_TRUE(rules.FindInstalledProduct(&folder, &uninstall, true).IsOk());
  EXPECT_EQ(uninstall, ToBackslashPath(Path("game/")));
}

TEST_F(BaseRulesTest, NothingFoundIsAnErrorThatNamesTheBundleWhenRequired) {
  // Emptying the data path takes away the last fallback, so the search has nothing to answer.
  SetInstallerDataPath("");
  Rules streaming(true);
  std::string folder;
  std::string uninstall;
  const InstallerStatus optional = streaming.FindInstalledProduct(&folder, &uninstall, false);
  EXPECT_EQ(optional.Code(), kStatusError);
  EXPECT_EQ(optional.DetailCode(), kDetailNone);
  EXPECT_EQ(optional.Message(), "Unable to find installed product.");
  GetLocalizationTable().Define("File%sNotFound", "%s is missing.");
  GetLocalizationTable().Define("ContactTechSupport", "Ask for help.");
  EXPECT_EQ(streaming.FindInstalledProduct(&folder, &uninstall, true).Message(),
            "Grimor III.app is missing. Ask for help.");
}

}  // namespace
}  // namespace Installer
