// Test support of the install-script runs: a fixture that writes a script and runs it through
// the installer's entry into a folder of a temporary folder, with the install data and the log of
// CommandFakes.h. Which conflict manager the run uses is the test's choice.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "agent/installer/commands/CommandBase.h"
#include "agent/installer/commands/testing/CommandFakes.h"
#include "agent/installer/progress/InstallerProgress.h"
#include "agent/installer/run/InstallerEngine.h"
#include "agent/installer/run/testing/RunFakes.h"
#include "agent/installer/state/Conditions.h"
#include "agent/installer/state/InstallerParameters.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/SymbolTable.h"
#include "platform/Testing/TempFolder.h"

namespace Installer::Testing {

class ScriptRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterInstallerCommands();
    m_dataSet.installRoot = m_temp.Path() + "/Game";
    m_dataSet.scriptPath = m_temp.Path() + "/InstallerFileList.xml";
    std::filesystem::create_directories(m_dataSet.installRoot);
    ClearInstallerParameters();
    InstallerProgress::Reset();
  }
  void TearDown() override {
    InstallerProgress::Reset();
    ClearInstallerParameters();
  }

  // Runs the body inside the install folder's target element.
  int32_t Run(const std::string& body) {
    std::ofstream(m_dataSet.scriptPath) << "<?xml version='1.0'?>\n<install>\n<target location='user'>\n"
                                        << body << "\n</target>\n</install>\n";
    m_log.messages.clear();
    m_log.reported.clear();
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

  Quillmar::Testing::TempFolder m_temp{"quillmar-commands-run"};
  FolderDataSet m_dataSet;
  ScopedDataSet m_scopedDataSet{&m_dataSet};
  KeepingLog m_log;
  ScopedLog m_scopedLog{&m_log};
  CountingElevatedLink m_elevated;
  ScopedElevatedLink m_scopedElevated{&m_elevated};
};

// A script run whose file changes go to the small conflict manager of CommandFakes.h, which
// records what the commands declare, over an install folder that holds an old folder with a
// file and an empty folder.
class FakeConflictsRunTest : public ScriptRunTest {
 protected:
  void SetUp() override {
    ScriptRunTest::SetUp();
    std::filesystem::create_directories(m_dataSet.installRoot + "/Old/Empty");
    std::ofstream(m_dataSet.installRoot + "/Old/readme.txt") << "x";
    m_conflicts.keepDeclared = true;
  }
  int32_t Run(const std::string& body) {
    m_conflicts.declared.clear();
    return ScriptRunTest::Run(body);
  }

  PlanConflicts m_conflicts;
  ScopedConflicts m_scopedManager{&m_conflicts};
  ScopedCommandConflicts m_scopedConflicts{&m_conflicts};
};

}  // namespace Installer::Testing
