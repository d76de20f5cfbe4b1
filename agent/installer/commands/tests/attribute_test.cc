// How commands are made from their elements: through the command registry the script parser
// uses, with the attribute lists expat hands over.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/installer/commands/CommandBase.h"
#include "agent/installer/commands/testing/CommandFakes.h"
#include "agent/installer/script/CommandFactory.h"
#include "agent/installer/script/FileListParser.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/SymbolTable.h"

namespace Installer {
namespace {

// Tests how an element's attribute list becomes a command, and which lists are refused. A test has
// Make build the command through the registry, then reads either the returned status or what the
// command declares to the recording conflict manager when DeclaredFolder runs its conflict check.
// Both work on the one m_command, so Make has to come before DeclaredFolder. Symbols that a test
// defines must be in place before Make, since values are expanded while the command is made.
class AttributeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterInstallerCommands();
    ClearInstallerTablesForTesting();
    ResetInstallerStateForTesting();
    GetInstallerState().targetPath = "/game/";
  }
  void TearDown() override { ClearInstallerTablesForTesting(); }

  // Makes the command of `className` from name/value pairs.
  InstallerStatus Make(const char* className, std::vector<const char*> attributes) {
    // The registry takes expat's form, names and values in turn with a null pointer at the end.
    // The vector is a copy, so the caller's list stays as it was.
    attributes.push_back(nullptr);
    // Emptied first, so that a null m_command afterwards means this call made none, not that an
    // older command was left standing.
    m_command.reset();
    return GetCommandRegistry().Create(className, attributes.data(), &m_command);
  }
  // The folder a create_folder declares, after its conflict check.
  const Testing::PlanConflicts::Declared& DeclaredFolder() {
    // Forgets the folder of the call before. Without it the second round of a loop would find two
    // declarations and fail the count below.
    m_conflicts.Reset();
    EXPECT_TRUE(m_command->ConflictCheck().IsOk());
    EXPECT_EQ(m_conflicts.declared.size(), 1u);
    return m_conflicts.declared.back();
  }

  std::unique_ptr<FileOperation> m_command;
  Testing::PlanConflicts m_conflicts;
  // Declared after m_conflicts, so it is destroyed first and the service slot never points at a
  // dead manager.
  Testing::ScopedCommandConflicts m_scoped{&m_conflicts};
};

// The bad attribute stands before the path on purpose: the path is still applied, so reading goes
// on after an error and the error is returned at the end.
TEST_F(AttributeTest, ARejectedAttributeLeavesTheCommandWithTheOthersApplied) {
  const InstallerStatus status = Make("CreateFolder", {"colour", "red", "path", "Data"});
  EXPECT_EQ(status.Code(), kStatusError);
  EXPECT_EQ(status.Message(), "Unrecognized attribute \"colour\". (AttributeParser::Parse)");
  EXPECT_EQ(status.DetailCode(), kDetailScriptOrArchive);
  ASSERT_NE(m_command, nullptr);
  EXPECT_EQ(DeclaredFolder().path, "/game/Data");

  // Names match exactly, and of two rejected attributes the later one is reported.
  EXPECT_EQ(Make("CreateFolder", {"PATH", "Data", "Optional", "1"}).Message(),
            "Unrecognized attribute \"Optional\". (AttributeParser::Parse)");
  ASSERT_NE(m_command, nullptr);
}

TEST_F(AttributeTest, ElementsThatTakeNoAttributeMakeNoCommandWithOne) {
  for (const char* className : {"BeginInstall", "BeginNonfatal"}) {
    SCOPED_TRACE(className);
    const InstallerStatus status = Make(className, {"name", "x"});
    EXPECT_EQ(status.Code(), kStatusError);
    EXPECT_EQ(status.Message(), std::string("Unrecognized attribute. <ContactTechSupport> (") +
                                    className + "::Create)");
    EXPECT_EQ(m_command, nullptr);
    // With no attributes the list is just the closing null pointer.
    EXPECT_TRUE(Make(className, {}).IsOk());
    EXPECT_NE(m_command, nullptr);
  }
}

TEST_F(AttributeTest, FlagsReadTheExpandedValueAsANumber) {
  GetScriptSymbols().Define("Yes", "1");
  const struct {
    const char* value;
    bool set;
  } cases[] = {{"1", true}, {"2", true}, {"7 apples", true}, {"{Yes}", true},
               {"0", false}, {"", false}, {"yes", false},   {"{Missing}", false}};
  // The value is expanded before it is read: {Yes} becomes 1 and sets the flag, while the
  // undefined {Missing} keeps its braces and counts as zero. Leading digits are enough, so "7
  // apples" reads as 7.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_TRUE(Make("CreateFolder", {"path", "D", "grant_everyone", c.value}).IsOk());
    EXPECT_EQ(DeclaredFolder().grantEveryone, c.set);
  }
}

TEST_F(AttributeTest, RulesAndUninstallTypesAreReadFromTheirWords) {
  GetScriptSymbols().Define("Rule", "overlay_folders");
  ASSERT_TRUE(Make("CreateFolder", {"path", "D", "conflict", "replace/Keep {Name} out",
                                    "uninstall", "force_recursive"})
                  .IsOk());
  // Refers into the manager's list, so it must be read before the next DeclaredFolder call clears
  // that list.
  const auto& replaced = DeclaredFolder();
  EXPECT_EQ(replaced.rule.rule, ConflictResolution::kReplace);
  EXPECT_EQ(replaced.rule.message, "Keep {Name} out");
  EXPECT_EQ(replaced.uninstall.type, UninstallInfo::kForceRecursive);

  ASSERT_TRUE(Make("CreateFolder", {"path", "D", "conflict", "{Rule}"}).IsOk());
  EXPECT_EQ(DeclaredFolder().rule.rule, ConflictResolution::kOverlayFolders);

  // The words are matched with their letter case: "replace" was accepted above, "Replace" is not.
  EXPECT_EQ(Make("CreateFolder", {"conflict", "Replace"}).Message(),
            "Unrecognized conflict resolution \"Replace\". <ContactTechSupport> "
            "(ConflictResolution::Parse)");
  EXPECT_EQ(Make("CreateFolder", {"uninstall", "never"}).Message(),
            "Unrecognized uninstall type \"never\". <ContactTechSupport> "
            "(UninstallInfo::SetUninstallType)");
}

TEST_F(AttributeTest, AValueThatExpandsPastTheScriptLimitIsRefused) {
  // With the limit of 1048576 bytes, Big is 524289 long. Two of them make 1048578 and are refused,
  // one alone passes below, so it is the expanded length that counts.
  GetScriptSymbols().Define("Big", std::string(kMaxScriptText / 2 + 1, 'x'));
  const InstallerStatus status = Make("CreateFolder", {"path", "{Big}{Big}"});
  EXPECT_EQ(status.Code(), kStatusError);
  EXPECT_NE(status.Message().find("expands to more than 1048576 bytes"), std::string::npos)
      << status.Message();
  EXPECT_TRUE(Make("CreateFolder", {"path", "{Big}"}).IsOk());
}

TEST_F(AttributeTest, RelativePathsMayNotLeaveTheirFolder) {
  const struct {
    const char* path;
    bool leaves;
  } cases[] = {{"", false},          {"Data", false},      {"a/b\\c", false},
               {"..a/b..", false},   {"a/./b", false},     {"..", true},
               {"../Outside", true}, {"a/../../b", true},  {"a\\..\\b", true},
               {"a/..", true},       {"/etc", true},       {"\\Windows", true}};
  // The check goes by path parts, not by where the path ends up: "a/.." is refused although it
  // leads back to the folder itself, while "..a" and "b.." are ordinary names. Both slash forms
  // separate parts, and either one in front makes the path absolute.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const InstallerStatus status = CheckRelativePath(c.path, "Here::Validate");
    EXPECT_EQ(status.IsFailure(), c.leaves);
    if (c.leaves) {
      EXPECT_EQ(status.Message(), std::string("The path \"") + c.path +
                                      "\" leaves its folder. <ContactTechSupport> "
                                      "(Here::Validate)");
    }
  }
}

}  // namespace
}  // namespace Installer
