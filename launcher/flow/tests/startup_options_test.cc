// The options the UI controller reads into the registry: the interface locale, the setup file
// beside the install data, its resource bundle, the folders and flags, and the start mode.
#include "launcher/flow/StartupOptions.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "launcher/product/ProductRegistry.h"
#include "launcher/product/ProductSpecific.h"
#include "launcher/product/testing/PlainProduct.h"

namespace Corvane {
namespace {

// A full locale after the first three characters of the code wins: "qorfrfr" on an en_US system
// gives "frFR", whatever the case of the letters. A bare or incomplete one, such as "qor" or
// "qorx", falls back to the system's locale without its underscore, and "enUS" comes last.
TEST(StartupOptions, TheInterfaceLocale) {
  const struct {
    const char* code;
    const char* system;
    const char* locale;
  } cases[] = {
      {"qorenus", "de_DE", "enUS"}, {"qorfrfr", "en_US", "frFR"}, {"qor", "de_DE", "deDE"},
      {"qorx", "fr_FR", "frFR"},    {"", "en_US", "enUS"},        {"kv2deDE", "en_US", "deDE"},
      // No language in the system's locale: the Vedev would be started with "--locale=C".
      {"qor", "C", "enUS"},         {"gm3", "", "enUS"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InterfaceLocaleFor(c.code, c.system), c.locale) << c.code;
  }
}

TEST(StartupOptions, TheSetupFilesExpansionLevel) {
  // The key is matched without regard to case and the last matching line wins, so 1 followed by 2
  // gives 2. No level and level 0 are different answers: an empty value yields nullopt, while
  // "abc" yields 0.
  const struct {
    const char* text;
    std::optional<int32_t> level;
  } cases[] = {
      {"expansion=3\n", 3},
      {"Expansion=abc\n", 0},
      {"EXPANSION=2\r\n", 2},
      {"expansion=\n", std::nullopt},
      {"level=3\nname=x\n", std::nullopt},
      {"a=expansion=4\n", std::nullopt},  // the key runs to the last "="
      {"expansion=1\nexpansion=2", 2},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadExpansionLevel(c.text), c.level) << c.text;
  }
  // The length is given because a plain C string would end at the zero byte. The text is 13 bytes
  // long, and the level is still 7 with a zero and a letter after it.
  EXPECT_EQ(ReadExpansionLevel(std::string("expansion=7\0x", 13)), 7);
}

// The registry is shared by the whole process, so it is reset before and after each test. The
// products are set up after the reset and before the current code is chosen.
class StartupFilesTest : public ::testing::Test {
 protected:
  StartupFilesTest() {
    ProductRegistry::ResetForTesting();
    Testing::UsePlainProducts();
    ProductRegistry::Instance().SetCurrentProductCode("qor");
  }
  ~StartupFilesTest() override { ProductRegistry::ResetForTesting(); }

  // Opening for writing empties an existing file, so a second call replaces the text. The file
  // object closes on return, and the bytes are on disk before a reader opens it. A failed ASSERT
  // leaves only this helper, not the calling test.
  void Write(const QString& name, const QByteArray& bytes) {
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  int argc = 1;
  char program[16] = "launcher";
  char* argv[2] = {program, nullptr};
  QCoreApplication application{argc, argv};
  QTemporaryDir folder;
};

TEST_F(StartupFilesTest, TheSetupFileBesideTheInstallData) {
  Game& entry = CurrentProductEntry();
  // A marker that no setup file here contains: while it stays 9, the reader has not touched the
  // entry. A missing path or file thus keeps the old level and does not reset it to 0.
  entry.expansionLevel = 9;
  entry.tomePath = "";
  ReadSetupDatabase(entry);
  EXPECT_EQ(entry.expansionLevel, 9);
  entry.tomePath = folder.filePath(QStringLiteral("qor.tome")).toStdString();
  ReadSetupDatabase(entry);  // no file yet
  EXPECT_EQ(entry.expansionLevel, 9);
  // Looking for the file must not create it.
  EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("setup.db"))));
  Write(QStringLiteral("setup.db"), "name=Qor\nexpansion=3\n");
  ReadSetupDatabase(entry);
  EXPECT_EQ(entry.expansionLevel, 3);
  // A tome path without a folder part reads from the working folder.
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(folder.path()));
  Write(QStringLiteral("setup.db"), "expansion=4\n");
  entry.tomePath = "qor.tome";
  ReadSetupDatabase(entry);
  EXPECT_EQ(entry.expansionLevel, 4);
  // The working folder belongs to the whole process and here lies in the temporary folder, so it
  // is put back before that folder is deleted.
  QDir::setCurrent(previous);
}

TEST_F(StartupFilesTest, TheResourceBundleAnswersUnderColonPaths) {
  Game& entry = CurrentProductEntry();
  entry.tomePath = folder.filePath(QStringLiteral("qor.tome")).toStdString();
  EXPECT_FALSE(LoadExternalResources(entry));  // missing
  // A file that exists but is no bundle is refused with the same false as a missing one.
  Write(QStringLiteral("external_resources.rcc"), "not a bundle at all");
  EXPECT_FALSE(LoadExternalResources(entry));
  // QFile::copy does not overwrite, so the broken file has to go before the real bundle can take
  // its place.
  QFile::remove(folder.filePath(QStringLiteral("external_resources.rcc")));
  ASSERT_TRUE(QFile::copy(QStringLiteral(TEST_BUNDLE_PATH),
                          folder.filePath(QStringLiteral("external_resources.rcc"))));
  EXPECT_TRUE(LoadExternalResources(entry));
  // The path begins with a colon, so it is looked up among the registered resources and not on
  // disk; it opens only because the bundle was registered.
  QFile caption(QStringLiteral(":/slideshow/caption.txt"));
  ASSERT_TRUE(caption.open(QIODevice::ReadOnly));
  EXPECT_EQ(caption.readAll(), QByteArray("slide one\n"));
}

// There is no application member here, unlike in the fixture above: each test builds its own with
// its own arguments, and only one may exist at a time. The start mode is remembered between calls,
// so it is reset too.
class OptionsTest : public ::testing::Test {
 protected:
  OptionsTest() {
    ProductRegistry::ResetForTesting();
    Testing::UsePlainProducts();
    ResetStartModeForTesting();
  }
  ~OptionsTest() override { ProductRegistry::ResetForTesting(); }
};

TEST_F(OptionsTest, TheOptionsReachTheEntry) {
  int argc = 6;
  // The arguments are arrays and not literals because argv needs writable text.
  char a0[] = "launcher";
  char a1[] = "--game=qorfrfr";
  char a2[] = "--gamePath=C:\\Games\\Qor";
  char a3[] = "--migrate=/Games/Old";
  char a4[] = "--DiskInstall";
  char a5[] = "--install";
  char* argv[] = {a0, a1, a2, a3, a4, a5, nullptr};
  QCoreApplication application(argc, argv);
  std::vector<std::string> loaded;
  // The callback receives three locale texts, and with this code all three are the one taken from
  // "qorfrfr".
  ParseCommandLine([&](const std::string& a, const std::string& b, const std::string& c) {
    loaded = {a, b, c};
  });
  EXPECT_EQ(ProductRegistry::Instance().CurrentProductCode(), "qorfrfr");
  const Game& entry = CurrentProductEntry();
  EXPECT_EQ(entry.uid, "qorfrfr");
  EXPECT_EQ(entry.locale, "frFR");
  EXPECT_EQ(loaded, (std::vector<std::string>{"frFR", "frFR", "frFR"}));
  // Backslashes become slashes, and the drive letter is kept.
  EXPECT_EQ(entry.gamePath, "C:/Games/Qor");
  EXPECT_TRUE(entry.diskInstall);
  EXPECT_FALSE(entry.encrypted);
  EXPECT_TRUE(entry.migrate);
  // Migration also sets the flag it shares with repair, while the flag for repair alone stays
  // false.
  EXPECT_TRUE(entry.inGameRepairOrMigrate);
  EXPECT_FALSE(entry.inGameRepair);
  EXPECT_EQ(DetectStartMode(), 2);
}

// The web links' hosts are settings of the command line, so that a test's or the demo's Launcher
// reaches only the loopback; a value that is not a host leaves the default, so that no option can
// turn a link into another URL.
TEST_F(OptionsTest, TheHostOptionsNameTheLinksHosts) {
  const ProductHosts defaults;
  // Every case lists all three hosts, so an option that changed a neighbour's host would fail.
  // Option names ignore case. Refused are an empty value, a path, a user part, a leading hyphen
  // and a port of six digits; a port such as 8080 is accepted.
  struct Case {
    const char* argument;
    std::string linkHost, versionHost, webSiteHost;
  } const cases[] = {
      {"--linkhost=127.0.0.1:8080", "127.0.0.1:8080", defaults.versionHost, defaults.webSiteHost},
      {"--VersionHost=version.test", defaults.linkHost, "version.test", defaults.webSiteHost},
      {"--websitehost=site-1.test:80", defaults.linkHost, defaults.versionHost, "site-1.test:80"},
      {"--linkhost=", defaults.linkHost, defaults.versionHost, defaults.webSiteHost},
      {"--linkhost=evil.test/path?x=", defaults.linkHost, defaults.versionHost, defaults.webSiteHost},
      {"--versionhost=user@evil.test", defaults.linkHost, defaults.versionHost, defaults.webSiteHost},
      {"--websitehost=-site.test", defaults.linkHost, defaults.versionHost, defaults.webSiteHost},
      {"--linkhost=links.test:123456", defaults.linkHost, defaults.versionHost, defaults.webSiteHost},
  };
  for (const Case& c : cases) {
    // Each case starts from the defaults; otherwise a host accepted earlier would still be there
    // when a refused value is expected to change nothing.
    SetProductHosts(defaults);
    int argc = 2;
    char a0[] = "launcher";
    // A copy of its own gives writable text that lives longer than the application made from it.
    std::string argument = c.argument;
    char* argv[] = {a0, argument.data(), nullptr};
    QCoreApplication application(argc, argv);
    // No callback is passed; the hosts are read all the same.
    ParseCommandLine({});
    const ProductHosts& hosts = GetProductHosts();
    EXPECT_EQ(hosts.linkHost, c.linkHost) << c.argument;
    EXPECT_EQ(hosts.versionHost, c.versionHost) << c.argument;
    EXPECT_EQ(hosts.webSiteHost, c.webSiteHost) << c.argument;
  }
  // Puts the hosts back for the tests that follow.
  SetProductHosts(defaults);
}

TEST_F(OptionsTest, TheStartModeIsKept) {
  int argc = 1;
  char a0[] = "launcher";
  char* argv[] = {a0, nullptr};
  {
    // The inner block ends this application before the second one is made, as two must not exist
    // together.
    QCoreApplication application(argc, argv);
    EXPECT_EQ(DetectStartMode(), 1);
  }
  int argc2 = 2;
  char a1[] = "--installer";
  char* argv2[] = {a0, a1, nullptr};
  QCoreApplication application(argc2, argv2);
  // The new command line would give 2, but the first answer is kept until the reset below.
  EXPECT_EQ(DetectStartMode(), 1);  // computed once
  ResetStartModeForTesting();
  EXPECT_EQ(DetectStartMode(), 2);
}

}  // namespace
}  // namespace Corvane
