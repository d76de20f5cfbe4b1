// The conflict and uninstall attributes of script commands, read, validated and consulted as the
// commands and the conflict manager do. The localization table is empty, so keys show as <Key>.
#include "agent/installer/product/Attributes.h"

#include <gtest/gtest.h>

#include "agent/installer/text/SymbolTable.h"

namespace Installer {
namespace {

class AttributesTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearInstallerTablesForTesting(); }
};

TEST_F(AttributesTest, ConflictTextsGiveRuleAndMessage) {
  struct Case {
    const char* text;
    uint32_t rule;
    const char* message;
    bool ok;
  };
  const Case cases[] = {
      {"replace", ConflictResolution::kReplace, "", true},
      {"warn/Keep your saves", ConflictResolution::kWarn, "Keep your saves", true},
      {"already_installed/first/second", ConflictResolution::kAlreadyInstalled, "first", true},
      {"overlay_folders", ConflictResolution::kOverlayFolders, "", true},
      {"Replace/kept anyway", ConflictResolution::kWarn, "kept anyway", false},
      {"", ConflictResolution::kWarn, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ConflictResolution record;
    record.rule = ConflictResolution::kReplace;
    const InstallerStatus status = record.Parse(c.text);
    EXPECT_EQ(record.rule, c.rule);
    EXPECT_EQ(record.message, c.message);
    EXPECT_EQ(status.IsOk(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(status.DetailCode(), kDetailScriptOrArchive);
      EXPECT_EQ(status.Message(), std::string("Unrecognized conflict resolution \"") + c.text +
                                      "\". <ContactTechSupport> (ConflictResolution::Parse)");
    }
  }
}

TEST_F(AttributesTest, VerdictsOnAnExistingFile) {
  GetProductData().Define("DisplayProductName", "The Game");
  struct Case {
    const char* conflict;
    bool readOnly;
    int32_t code;
    int32_t detail;
    const char* message;
  };
  const Case cases[] = {
      {"replace", false, kStatusOk, kDetailNone, ""},
      {"replace", true, kStatusError, kDetailFileProblem, "<FileA/b.txtIsReadOnly>"},
      // The already-installed verdict wins over the read-only one.
      {"already_installed", true, kStatusError, kDetailFileProblem, "<The GameAlreadyInstalled>"},
      {"already_installed/Already there", false, kStatusError, kDetailFileProblem,
       "Already there"},
      {"overlay_folders", false, kStatusError, kDetailScriptOrArchive,
       "Folder-overlay isn't a valid file conflict resolution strategy. <ContactTechSupport> "
       "(ConflictResolution::ReplaceFile)"},
      {"warn", false, kStatusWarning, kDetailNone, "<FileA/b.txtWillBeOverwritten>"},
      {"warn/Your file goes", false, kStatusWarning, kDetailNone, "Your file goes"},
      {"warn", true, kStatusError, kDetailFileProblem, "<FileA/b.txtIsReadOnly>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.conflict) + (c.readOnly ? " read-only" : ""));
    ConflictResolution record;
    ASSERT_TRUE(record.Parse(c.conflict).IsOk());
    const InstallerStatus verdict = record.ReplaceFile("A\\b.txt", c.readOnly);
    EXPECT_EQ(verdict.Code(), c.code);
    EXPECT_EQ(verdict.DetailCode(), c.detail);
    EXPECT_EQ(verdict.Message(), c.message);
  }
}

TEST_F(AttributesTest, UninstallTypesValidateAndGiveTheirAttributeText) {
  struct Case {
    const char* type;
    const char* message;
    bool fileOk;
    bool folderOk;
    const char* attributes;
  };
  const Case cases[] = {
      {"normal", "", true, true, ""},
      {"skip", "", true, true, "type=\"skip\""},
      {"defer", "", true, true, "type=\"defer\""},
      {"defer", "Remove it?", false, false, "type=\"defer\""},
      {"recursive", "", false, true, "type=\"recursive\""},
      {"recursive", "Remove <saves> & \"shots\"?", false, true,
       "type=\"recursive\" option_message=\"Remove &lt;saves&gt; &amp; &quot;shots&quot;?\""},
      {"force_recursive", "Remove it?", false, true, "type=\"force_recursive\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " / " + c.message);
    UninstallInfo info;
    ASSERT_TRUE(info.SetUninstallType(c.type).IsOk());
    info.message = c.message;
    EXPECT_EQ(info.ValidateForFile().IsOk(), c.fileOk);
    EXPECT_EQ(info.ValidateForFolder().IsOk(), c.folderOk);
    EXPECT_EQ(info.AttributeText(), c.attributes);
  }

  UninstallInfo file;
  file.SetUninstallType("recursive");
  EXPECT_EQ(file.ValidateForFile().Message(),
            "You can only use recursive uninstallation on folders. <ContactTechSupport> "
            "(UninstallInfo::ValidateForFile)");
  file.SetUninstallType("skip");
  EXPECT_FALSE(file.IsNotSkipped());
  file.message = "Sure?";
  EXPECT_EQ(file.ValidateForFolder().Message(),
            "You can only assign a message (such as \"Sure?\") to a recursively uninstalled "
            "folder. <ContactTechSupport> (UninstallInfo::ValidateForFolder)");

  UninstallInfo unknown;
  unknown.type = UninstallInfo::kDefer;
  const InstallerStatus refused = unknown.SetUninstallType("recursively");
  EXPECT_EQ(unknown.type, UninstallInfo::kNormal);
  EXPECT_EQ(refused.DetailCode(), kDetailScriptOrArchive);
  EXPECT_EQ(refused.Message(), "Unrecognized uninstall type \"recursively\". <ContactTechSupport> "
                               "(UninstallInfo::SetUninstallType)");
}

}  // namespace
}  // namespace Installer
