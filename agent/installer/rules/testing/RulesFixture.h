// Test support of the product rules: a fresh folder per test with files and versioned bundles
// in it, and the run's tables, conditions, parameters, state and registry emulation emptied
// before and after.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/state/Conditions.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/SymbolTable.h"
#include "shared/Components/ComponentRegistry.h"
#include "shared/Registry/KRegCompat.h"
#include "platform/Testing/TempFolder.h"

namespace Installer::Testing {

class RulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(Path("config"));
    setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
    Reset();
  }
  void TearDown() override { Reset(); }

  static void Reset() {
    ClearInstallerTablesForTesting();
    ClearConditions();
    ClearInstallerParameters();
    ResetInstallerStateForTesting();
    ResetInstallerPathsForTesting();
    KRegResetForTesting();
    Version::ComponentRegistry::Destroy();
  }

  std::string Path(const std::string& relative) const { return m_temp.Path() + "/" + relative; }
  // A file (its folders made) at the relative path; answers its full path.
  std::string Put(const std::string& relative, const std::string& text = "x") const {
    const std::filesystem::path path = Path(relative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
    return path.string();
  }
  // A bundle folder at the relative path whose version reads `version`.
  std::string Bundle(const std::string& relative, const std::string& version) const {
    Put(relative + "/Contents/Info.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "\t<key>QuillmarFileVersion</key>\n\t<string>" +
            version + "</string>\n</dict>\n</plist>\n");
    return Path(relative);
  }
  static bool IsOn(const char* name) { return ConditionSet::IsSet(name); }

  Quillmar::Testing::TempFolder m_temp{"quillmar-product-rules"};
};

}  // namespace Installer::Testing
