/*
 * Tests the numbered text slots that hold the installer parameters, and the typed views built on
 * them. The slots outlive a single test, so the fixture clears them before and after each one. The
 * tests write text with SetInstallerParameter and read it back raw, as a list of fields, as a
 * number or as the yes-or-no shortcut answer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/installer/state/InstallerParameters.h"

namespace Installer {
namespace {

class InstallerParametersTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearInstallerParameters(); }
  void TearDown() override { ClearInstallerParameters(); }
};

TEST_F(InstallerParametersTest, EverySlotKeepsItsOwnTextUntilTheClear) {
  for (int slot = 0; slot < kInstallerParameterCount; ++slot) {
    EXPECT_EQ(GetInstallerParameter(slot), "") << slot;
    EXPECT_FALSE(IsInstallerParameterSet(slot));
  }
  // All slots are filled before the first is read back, so a write that spilled into another slot
  // would show up.
  for (int slot = 0; slot < kInstallerParameterCount; ++slot) {
    ASSERT_TRUE(SetInstallerParameter("value " + std::to_string(slot), slot));
  }
  for (int slot = 0; slot < kInstallerParameterCount; ++slot) {
    EXPECT_EQ(GetInstallerParameter(slot), "value " + std::to_string(slot));
  }
  // Values written from a borrowed text are copies.
  std::string borrowed = "C:\\Games\\";
  SetInstallerParameter(borrowed, kParamInstallFolder);
  borrowed[0] = 'D';
  EXPECT_EQ(GetInstallerParameter(kParamInstallFolder), "C:\\Games\\");

  // For an index below or above the slots, the write reports false and the read gives empty text.
  for (const int outside : {-1, 43, 1000}) {
    EXPECT_FALSE(SetInstallerParameter("x", outside));
    EXPECT_EQ(GetInstallerParameter(outside), "");
  }
  ClearInstallerParameters();
  for (int slot = 0; slot < kInstallerParameterCount; ++slot) {
    EXPECT_FALSE(IsInstallerParameterSet(slot)) << slot;
  }
}

TEST_F(InstallerParametersTest, Slot20KeepsEveryValueInOrder) {
  SetInstallerParameter("patch-a.KVX", kParamPatchArchives);
  SetInstallerParameter("patch-b.KVX", kParamPatchArchives);
  SetInstallerParameter("other", kParamStreamingManifest);
  // The slot itself reads as its last value, while the list keeps both; the write to another slot
  // adds nothing to the list.
  EXPECT_EQ(GetInstallerParameter(kParamPatchArchives), "patch-b.KVX");
  EXPECT_EQ(GetInstallerParameterList(), (std::vector<std::string>{"patch-a.KVX", "patch-b.KVX"}));
  // The getter hands out the stored list itself, so a caller's push_back lasts: two values become
  // three.
  GetInstallerParameterList().push_back("Installer.KVX");
  EXPECT_EQ(GetInstallerParameterList().size(), 3u);
  ClearInstallerParameters();
  EXPECT_TRUE(GetInstallerParameterList().empty());
}

TEST_F(InstallerParametersTest, ListsNumbersAndTheShortcutScope) {
  struct ListCase {
    const char* text;
    std::vector<std::string> fields;
  };
  // Splitting stops at the first empty field, so "Fast,,Repair" gives only "Fast" and ",Fast"
  // gives nothing. Blanks around a field are kept.
  const ListCase lists[] = {
      {"Fast,Repair", {"Fast", "Repair"}},
      {"Fast,,Repair", {"Fast"}},
      {",Fast", {}},
      {"Fast, Repair", {"Fast", " Repair"}},
      {"", {}},
  };
  for (const ListCase& c : lists) {
    SetInstallerParameter(c.text, kParamConditionList);
    EXPECT_EQ(InstallerParameterFields(kParamConditionList), c.fields) << c.text;
  }

  struct NumberCase {
    const char* text;
    int32_t number;
  };
  // A leading blank is skipped and reading ends at the first character that is no digit, so "50%"
  // is 50. Text without digits gives 0.
  for (const NumberCase& c : {NumberCase{"0", 0}, NumberCase{"100", 100}, NumberCase{"abc", 0},
                              NumberCase{"50%", 50}, NumberCase{" 7", 7}, NumberCase{"", 0}}) {
    SetInstallerParameter(c.text, kParamExecuteStopPercent);
    EXPECT_EQ(InstallerParameterNumber(kParamExecuteStopPercent), c.number) << c.text;
  }

  struct ScopeCase {
    const char* text;
    bool shortcut;
  };
  // Letter case does not matter for "all", but a trailing blank is not trimmed, so "all " does not
  // match.
  for (const ScopeCase& c : {ScopeCase{"all", true}, ScopeCase{"ALL", true},
                             ScopeCase{"User", true}, ScopeCase{"none", false},
                             ScopeCase{"", false}, ScopeCase{"all ", false}}) {
    SetInstallerParameter(c.text, kParamShortcutScope);
    EXPECT_EQ(DesktopShortcutRequested(), c.shortcut) << c.text;
  }
}

}  // namespace
}  // namespace Installer
