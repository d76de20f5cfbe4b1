// The run of an install script through the installer's entry, as the command tests use it: the
// script written to a temporary folder and installed into its "Game" folder, with the small
// conflict manager of CommandFakes.h and a log that keeps its messages after the run.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "agent/installer/commands/CommandBase.h"
#include "agent/installer/commands/tests/CommandFakes.h"
#include "agent/installer/run/InstallerEngine.h"
#include "agent/installer/run/InstallerProgress.h"
#include "agent/installer/run/tests/RunFakes.h"
#include "agent/installer/state/Conditions.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/SymbolTable.h"
#include "shared/Testing/TempFolder.h"

namespace Installer::Testing {

class ScriptRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterInstallerCommands();
    m_dataSet.installRoot = m_temp.Path() + "/Game";
    m_dataSet.scriptPath = m_temp.Path() + "/InstallerFileList.xml";
    std::filesystem::create_directories(m_dataSet.installRoot + "/Old/Empty");
    std::ofstream(m_dataSet.installRoot + "/Old/readme.txt") << "x";
    ClearInstallerParameters();
    InstallerProgress::Reset();
    m_conflicts.keepDeclared = true;
  }
  void TearDown() override {
    InstallerProgress::Reset();
    ClearInstallerParameters();
  }

  int32_t Run(const std::string& body) {
    std::ofstream(m_dataSet.scriptPath) << "<?xml version='1.0'?>\n<install>\n<target location='user'>\n"
                                        << body << "\n</target>\n</install>\n";
    m_log.messages.clear();
    m_log.reported.clear();
    m_conflicts.declared.clear();
    return RunInstaller("test_product", nullptr);
  }
  bool Exists(const std::string& name) const {
    return std::filesystem::exists(m_dataSet.installRoot + "/" + name);
  }
  bool Logged(const std::string& line) const {
    for (const std::string& message : m_log.messages) {
      if (message == line) return true;
    }
    return false;
  }
  // What the run reported at its end.
  std::string Error() const {
    std::string text;
    for (const std::string& report : m_log.reported) text += report + "\n";
    return text;
  }

  Shared::Testing::TempFolder m_temp{"quillmar-commands-run"};
  FolderDataSet m_dataSet;
  ScopedDataSet m_scopedDataSet{&m_dataSet};
  PlanConflicts m_conflicts;
  ScopedConflicts m_scopedManager{&m_conflicts};
  ScopedCommandConflicts m_scopedConflicts{&m_conflicts};
  KeepingLog m_log;
  ScopedLog m_scopedLog{&m_log};
  CountingElevatedLink m_elevated;
  ScopedElevatedLink m_scopedElevated{&m_elevated};
};

}  // namespace Installer::Testing
