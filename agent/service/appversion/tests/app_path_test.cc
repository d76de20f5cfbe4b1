// The application version record over bundles the tests write (Info.plist versions): the cache
// and forced reads, bundles without a version, and the numbered copies of each kind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "agent/service/appversion/AppPath.h"
#include "agent/service/appversion/AppVersionFinder.h"
#include "shared/Components/testing/InstallTreeTest.h"

namespace Vedev {
namespace {

class AppVersion : public Version::Testing::InstallTreeTest {
 protected:
  // A bundle whose Info.plist gives the version.
  std::string Bundle(const std::string& name, const std::string& version) {
    return PlistBundle(name, "QuillmarFileVersion", version);
  }
};

TEST_F(AppVersion, ANewRecordHoldsNothing) {
  const AppPath empty;
  EXPECT_EQ(empty.path, "");
  EXPECT_EQ(empty.secondText, "");
  EXPECT_FALSE(empty.downloadComplete || empty.patchApplicationComplete ||
               empty.backgroundDownloadAvailable || empty.backgroundDownloadComplete ||
               empty.lastFlag);
  EXPECT_EQ(empty.version.ToString(), "-1.-1.-1.-1");
  EXPECT_EQ(AppPath("/Games/Kv2.app").path, "/Games/Kv2.app");
  AppPath none;
  EXPECT_FALSE(none.Resolve(true, 0).IsValid());
  EXPECT_FALSE(none.Resolve(true, kAppRetail).IsValid());
}

TEST_F(AppVersion, TheVersionIsCachedUntilAForcedRead) {
  AppPath app(Bundle("Games/Emberfal.app", "4.3.0.12340"));
  const Version::Quad& version = app.Resolve(false, 0);
  EXPECT_EQ(&version, &app.version);
  EXPECT_EQ(version.ToString(), "4.3.0.12340");

  // Without force the disk is not read again: a bundle gone or replaced is not seen.
  std::filesystem::remove_all(Path("Games/Emberfal.app"));
  EXPECT_EQ(app.Resolve(false, 0).ToString(), "4.3.0.12340");
  Bundle("Games/Emberfal.app", "4.3.1.12400");
  EXPECT_EQ(app.Resolve(false, 0).ToString(), "4.3.0.12340");
  // A forced read takes the new build and keeps it.
  EXPECT_EQ(app.Resolve(true, 0).Part(3), 12400);
  std::filesystem::remove_all(Path("Games/Emberfal.app"));
  EXPECT_EQ(app.Resolve(false, 0).Part(3), 12400);
  // A forced read of a bundle without a version keeps what was cached.
  EXPECT_EQ(app.Resolve(true, 0).Part(3), 12400);
  File("Games/Emberfal.app/Contents/Info.plist", "<plist><dict><key>x</key>");
  EXPECT_EQ(app.Resolve(true, 0).Part(3), 12400);
}

TEST_F(AppVersion, ABundleNeverReadIsReadAgainAtTheNextCall) {
  AppPath app(Path("Games/Late.app"));
  EXPECT_FALSE(app.Resolve(false, 0).IsValid());
  File("Games/Late.app/Contents/Info.plist",
       "<plist><dict><key>QuillmarFileVersion</key><string>1.2</string></dict></plist>");
  EXPECT_FALSE(app.Resolve(false, 0).IsValid());  // two numbers are no version
  Bundle("Games/Late.app", "1.2.0.5");
  EXPECT_EQ(app.Resolve(false, 0).ToString(), "1.2.0.5");
}

TEST_F(AppVersion, KindBitsChooseTheNumberedCopy) {
  const std::string bundle = Bundle("Games/Emberfal.app", "4.0.0.1");
  Bundle("Games/Emberfal.1234/Emberfal.app", "4.0.0.1234");
  Bundle("Games/Emberfal.beta.1240/Emberfal.app", "4.1.0.1240");
  Bundle("Games/emberfal.ptr.1300/Emberfal.app", "4.2.0.1300");
  struct Case {
    int32_t kinds;
    int32_t build;
  };
  const Case cases[] = {
      {0, 1},           {kAppRetail, 1234},
      {kAppBeta, 1240}, {kAppRetail | kAppBeta, 1240},
      {kAppPtr, 1300},  {kAppRetail | kAppBeta | kAppPtr, 1300},
  };
  for (const Case& c : cases) {
    AppPath app(bundle);
    EXPECT_EQ(app.Resolve(true, c.kinds).Part(3), c.build) << c.kinds;
  }
  // Kind bits but no copy of those kinds: the bundle itself.
  std::filesystem::remove_all(Path("Games/emberfal.ptr.1300"));
  AppPath app(bundle);
  EXPECT_EQ(app.Resolve(true, kAppPtr).Part(3), 1);
}

TEST_F(AppVersion, WhichFoldersCountAsNumberedCopies) {
  struct Case {
    const char* folder;  // beside Games/Name.app, holding Name.app unless said
    int32_t kinds;
    int32_t number;  // -1: not found
  };
  const Case cases[] = {
      {"Name.foo.1300", kAppRetail, 1300},  // any word but beta and ptr is retail
      {"Name.beta.1240", kAppRetail, -1},
      {"Name.beta", kAppRetail | kAppBeta, -1},  // no number after the word
      {"Name.", kAppRetail, 0},
      {"name.1234", kAppRetail, 1234},  // case is ignored
      {"NAME.PTR.77", kAppPtr, 77},
      {"Name.1.2.3", kAppRetail, -1},
      {"Name.x-y.3", kAppRetail, -1},
      {"Name.99999999999", kAppRetail, -1},
      {"Named.5", kAppRetail, -1},
      {"Other.5", kAppRetail, -1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string games = "Games" + std::to_string(n++);
    Folder(games + "/Name.app");
    Folder(games + "/" + c.folder + "/Name.app");
    AppVersionFinder finder(c.kinds);
    finder.Search(Path(games + "/Name.app"));
    EXPECT_EQ(finder.Found() ? finder.GetBestNumber() : -1, c.number);
    EXPECT_EQ(finder.GetBestPath(), c.number < 0 ? "" : Path(games + "/" + c.folder + "/Name.app"));
  }

  // A copy without the bundle inside, or a plain file, does not count; a name with pattern
  // characters is taken as it stands.
  Folder("Plain/Name.app");
  Folder("Plain/Name.50");
  File("Plain/Name.60", "x");
  Folder("Plain/C++ (Test).7/C++ (Test).app");
  AppVersionFinder finder(kAppRetail);
  finder.Search(Path("Plain/Name.app"));
  EXPECT_FALSE(finder.Found());
  finder.Search(nullptr);
  EXPECT_FALSE(finder.Found());
  AppVersionFinder special(kAppRetail);
  special.Search(Path("Plain/C++ (Test).app"));
  EXPECT_EQ(special.GetBestPath(), Path("Plain/C++ (Test).7/C++ (Test).app"));
}

}  // namespace
}  // namespace Vedev
