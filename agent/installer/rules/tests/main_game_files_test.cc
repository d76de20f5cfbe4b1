// What the main game's folder holds as its rules ask it: the expansion archives under either of
// their names, the speech and locale archives of a language, the cinematic sets, and the level a
// product code names.
#include <gtest/gtest.h>

#include <functional>

#include "agent/installer/rules/MainGameFiles.h"
#include "agent/installer/rules/testing/RulesFixture.h"
#include "agent/installer/text/TextHelpers.h"

namespace Installer {
namespace {

class MainGameFilesTest : public Testing::RulesTest {
 protected:
  std::string Folder() const { return ToBackslashPath(Path("Game")) + "\\"; }
  void Movies(std::initializer_list<const char*> names) {
    for (const char* name : names) Put(std::string("Game/Data/frFR/Interface/Cinematics/") + name);
  }
};

TEST_F(MainGameFilesTest, ArchivesCountUnderEitherOfTheirNames) {
  struct Case {
    const char* file;
    // Holds plain one-argument functions as well as the adapter below, so archive and language
    // checks share one table.
    std::function<bool(const std::string&)> test;
  };
  // Fixes the locale to frFR, turning a test of locale and folder into one of the folder alone.
  const auto speech = [](bool (*test)(const std::string&, const std::string&)) {
    return [test](const std::string& folder) { return test("frFR", folder); };
  };
  const Case cases[] = {
      {"Data/expansion.KVX", HasFirstExpansionArchives},
      {"Data/expansion1.KVX", HasFirstExpansionArchives},
      {"Data/thornreach.KVX", HasSecondExpansionArchives},
      {"Data/expansion2.KVX", HasSecondExpansionArchives},
      {"Data/expansion3.KVX", HasThirdExpansionArchives},
      {"Data/expansion4.KVX", HasFourthExpansionArchives},
      {"Data/frFR/expansion-speech-frFR.KVX", speech(HasFirstExpansionSpeech)},
      {"Data/frFR/expansion1-speech-frFR.KVX", speech(HasFirstExpansionSpeech)},
      {"Data/frFR/thornreach-locale-frFR.KVX", speech(HasSecondExpansionLocale)},
      {"Data/frFR/expansion2-speech-frFR.KVX", speech(HasSecondExpansionLocale)},
      {"Data/frFR/expansion3-speech-frFR.KVX", speech(HasThirdExpansionSpeech)},
      {"Data/frFR/expansion4-speech-frFR.KVX", speech(HasFourthExpansionSpeech)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Must be false before the file exists, which shows that the file itself brings the answer
    // about.
    EXPECT_FALSE(c.test(Folder()));
    Put(std::string("Game/") + c.file);
    EXPECT_TRUE(c.test(Folder()));
    // Neighbouring rows ask the same function under another name. If expansion.KVX stayed, the
    // check before expansion1.KVX is written would already be true.
    std::filesystem::remove(Path(std::string("Game/") + c.file));
  }
  // The archive tests add the folder's backslash themselves; the language tests need a folder
  // and a locale.
  Put("Game/Data/expansion3.KVX");
  Put("Game/Data/frFR/expansion3-speech-frFR.KVX");
  EXPECT_TRUE(HasThirdExpansionArchives(ToBackslashPath(Path("Game"))));
  EXPECT_FALSE(HasThirdExpansionSpeech("", Folder()));
  EXPECT_FALSE(HasThirdExpansionSpeech("frFR", ""));
}

TEST_F(MainGameFilesTest, TheAlternateArchiveNeedsAFolder) {
  Put("Game/Data/alternate.KVX");
  EXPECT_TRUE(HasAlternateArchive(Folder()));
  // Nothing of the working folder counts for an empty folder.
  Put("Data/alternate.KVX");
  const std::filesystem::path previous = std::filesystem::current_path();
  // An empty folder joined to the relative name would reach the file just written, but only from
  // this directory. The current directory belongs to the whole process, so it is put back below;
  // EXPECT rather than ASSERT lets a failure still get there.
  std::filesystem::current_path(Path(""));
  EXPECT_FALSE(HasAlternateArchive(""));
  std::filesystem::current_path(previous);
}

TEST_F(MainGameFilesTest, CinematicSetsNeedEveryFileOfTheirWidths) {
  // Width 1024 has its Intro but no Second. That half pair fails kSecond1024 and
  // kSecond800And1024, yet does not spoil kSecondPresent.
  Movies({"Expansion2Intro_800.avi", "Expansion2Second_800.avi", "Expansion2Intro_1280.avi",
          "Expansion2Second_1280.avi", "Expansion2Intro_1024.avi"});
  const std::pair<Cinematics, bool> cases[] = {
      {Cinematics::kSecond800, true},        {Cinematics::kSecond1024, false},
      {Cinematics::kSecond1280, true},       {Cinematics::kSecond800And1024, false},
      {Cinematics::kSecond800And1280, true}, {Cinematics::kSecondPresent, true},
      {Cinematics::kSecondPatched, false},   {Cinematics::kClassicLowRes, false},
  };
  for (const auto& [set, present] : cases) {
    EXPECT_EQ(present, HasCinematics(set, "frFR", Folder())) << static_cast<int>(set);
  }

  // The third expansion's set is three videos, each with its subtitles and audio.
  for (const char* video : {"Expansion3Intro", "Expansion3Second", "Expansion3Third"}) {
    // Asked before each video is added, so the set is shown to fail with none, one and two
    // complete videos.
    EXPECT_FALSE(HasCinematics(Cinematics::kThirdPresent, "frFR", Folder())) << video;
    for (const char* kind : {"_800.avi", "_1280.avi", ".sbt", ".mp3"}) {
      // The temporary string lives until the call ends, which is long enough because Movies writes
      // the file before returning.
      Movies({(std::string(video) + kind).c_str()});
    }
  }
  EXPECT_TRUE(HasCinematics(Cinematics::kThirdPresent, "frFR", Folder()));
}

TEST_F(MainGameFilesTest, ProductCodesNameTheLevelsInstalledAtTheOriginalFolder) {
  // Without the OriginalInstallPath symbol even the base game counts as not installed.
  EXPECT_FALSE(QorInstalledByProductCode(kMainGameCode));
  GetScriptSymbols().Define("OriginalInstallPath", ToBackslashPath(Path("Game")));
  EXPECT_TRUE(QorInstalledByProductCode(kMainGameCode)) << "no file needed for the base game";
  EXPECT_TRUE(QorInstalledByProductCode(kMainGameSecondCode));
  EXPECT_FALSE(QorInstalledByProductCode(kSecondExpansionCode));
  Put("Game/Data/expansion2.KVX");
  EXPECT_TRUE(QorInstalledByProductCode(kSecondExpansionCode));
  // Levels are looked up separately: the second expansion's archive does not imply the first.
  EXPECT_FALSE(QorInstalledByProductCode(kFirstExpansionSecondCode));
  EXPECT_FALSE(QorInstalledByProductCode("qor")) << "codes match exactly";
}

}  // namespace
}  // namespace Installer
