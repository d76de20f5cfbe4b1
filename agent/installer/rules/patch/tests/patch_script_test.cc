// The writers of the patch install script's head, left-over file removal, post-patch actions and
// end, read back from the file the engine would load.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "agent/installer/rules/patch/PatchScript.h"
#include "agent/installer/rules/patch/SecondGameRules.h"
#include "agent/installer/rules/testing/RulesFixture.h"
#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/text/SymbolTable.h"
#include "platform/KnownFolders.h"

namespace Installer {
namespace {

using Quillmar::Platform::KnownFolder;

// The lines written, without their line ends.
class Lines final : public LineWriter {
 public:
  InstallerStatus WriteLine(std::string_view text) override {
    lines.emplace_back(text);
    return {};
  }
  std::vector<std::string> lines;
};

class PatchScriptTest : public Testing::RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    std::filesystem::create_directories(Path("items"));
    Quillmar::Platform::SetKnownFolderForTesting(KnownFolder::kTemporaryItems, Path("items"));
  }
  void TearDown() override {
    Quillmar::Platform::SetKnownFolderForTesting(KnownFolder::kTemporaryItems, "");
    SetPatchPublicKey("");
    RulesTest::TearDown();
  }
  std::string Script() {
    std::ifstream in(ToSlashPath(GetInstallerTempData().path) + kPatchScriptName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(PatchScriptTest, TheHeadAndTheEndFrameTheScriptFile) {
  SetPatchPublicKey("AB/00010001/QMPATCH");
  PatchCmdRecord info;
  info.patchVersion = "1.2 <beta> & \"more\"";
  TextFileWriter writer;
  ASSERT_TRUE(WriteScriptHeader(writer, info, "C:\\Game & Co\\").IsOk());
  ASSERT_TRUE(WriteScriptEndSection(writer, 3).IsOk());
  const std::string rule = std::string(kRuleLine) + "\r\n";
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<install>\r\n\r\n" + rule +
                "  <!-- Setup -->\r\n" + rule +
                "  <pad_install_size megabytes=\"50\" />\r\n"
                "  <log message=\"1.2 &lt;beta&gt; &amp; &quot;more&quot;\" />\r\n"
                "  <replace symbol=\"PublicKey\" with=\"AB/00010001/QMPATCH\" />\r\n"
                "  <replace symbol=\"OriginalInstallPath\" with=\"C:\\Game &amp; Co\\\" />\r\n"
                "  </archive>\r\n  </archive>\r\n  </archive>\r\n\r\n</install>\r\n",
            Script());
}

TEST_F(PatchScriptTest, TheDefaultKeyIsThePublishersKeyInThreeFields) {
  const std::string key = GetPatchPublicKey();
  EXPECT_EQ(529u, key.size());
  EXPECT_EQ('/', key[512]);
  EXPECT_EQ("/QMPATCH", key.substr(521));
  EXPECT_EQ(std::string::npos, key.substr(0, 512).find_first_not_of("0123456789ABCDEF"));
}

TEST_F(PatchScriptTest, LeftOverTemporaryFilesBelowTheInstallFolderAreDeleted) {
  Put("Game/a.Temporary", "12345");
  Put("Game/Sub/b.TRASH", "1");
  Put("Game/Sub/keep.dat");
  Put("Game/c.Trash.bak");
  Lines lines;
  ASSERT_TRUE(WriteTempCleanupSection(lines, ToBackslashPath(Path("Game")) + "\\").IsOk());
  ASSERT_EQ(5u, lines.lines.size());
  EXPECT_EQ("  <!-- deleting left-over temporary files -->", lines.lines[0]);
  EXPECT_EQ("  <target location=\"root\">", lines.lines[1]);
  EXPECT_EQ("  </target>", lines.lines[4]);
  // In the order the folder lists them; the full path is not written.
  std::vector<std::string> deletes(lines.lines.begin() + 2, lines.lines.end() - 1);
  std::sort(deletes.begin(), deletes.end());
  EXPECT_EQ((std::vector<std::string>{"   <delete path=\"Sub\\b.TRASH\" /><!--  1 -->",
                                      "   <delete path=\"a.Temporary\" /><!--  5 -->"}),
            deletes);

  Lines none;
  ASSERT_TRUE(WriteTempCleanupSection(none, Path("Gone") + "\\").IsOk());
  ASSERT_TRUE(WriteTempCleanupSection(none, Path("Game/a.Temporary")).IsOk());
  EXPECT_TRUE(none.lines.empty());
}

TEST_F(PatchScriptTest, PostPatchActionsStartTheLauncherOnlyWhenThePatchNamesOne) {
  PatchCmdRecord info;
  Lines without;
  ASSERT_TRUE(WritePostPatchSection(without, info).IsOk());
  EXPECT_EQ(
      (std::vector<std::string>{"", kRuleLine3, "   <!-- Post-patch actions -->", kRuleLine3}),
      without.lines);
  info.launcher = "Tools\\A&B.app";
  Lines with;
  ASSERT_TRUE(WritePostPatchSection(with, info).IsOk());
  ASSERT_EQ(5u, with.lines.size());
  EXPECT_EQ("    <launch_on_shutdown path=\"Tools\\A&amp;B.app\" />", with.lines[4]);
}

TEST_F(PatchScriptTest, ThePatchesDisplayNameShowsItsVersions) {
  GetScriptSymbols().Define("ProductName", "Grimor III");
  SimplePatcherSpecific patcher;
  patcher.Settings().sourceVersion = "1.0";
  patcher.Settings().targetVersion = "1.1";
  EXPECT_EQ("Grimor III (<span class=\"ver\">1.0</span> - <span class=\"ver\">1.1</span>)",
            patcher.DisplayName());
  patcher.Settings().tools = true;
  EXPECT_EQ("Grimor III Tools (<span class=\"ver\">1.1</span>)", patcher.DisplayName());
}

}  // namespace
}  // namespace Installer
