// Test support: a parse with a recording command factory and recorded script services.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/installer/script/FileListParser.h"
#include "agent/installer/script/ScriptServices.h"
#include "agent/installer/script/testing/RecordingCommands.h"
#include "agent/installer/state/Conditions.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/SymbolTable.h"

namespace Installer::Testing {

class RecordedScriptServices : public IScriptServices {
 public:
  bool IsDatasetSelected(const std::vector<std::string>& names) override {
    asked.push_back(names);
    for (const std::string& name : names) {
      if (name == refused) return false;
    }
    return true;
  }
  std::string InstallerDataPath() override { return dataPath; }
  void AppendMessage(const std::string& text) override { messages.push_back(text); }
  InstallerStatus ReadPatchList(uint64_t archive, PatchListTable& table) override {
    ++patchListReads;
    return patchListStatus;
  }

  std::vector<std::vector<std::string>> asked;
  std::string refused;  // a dataset name the product rules do not select
  std::string dataPath;
  std::vector<std::string> messages;
  int patchListReads = 0;
  InstallerStatus patchListStatus;
};

using ScopedScriptServices =
    Quillmar::Platform::ScopedServiceForTesting<IScriptServices, &SetScriptServices>;

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearInstallerTablesForTesting();
    ClearConditions();
    ResetInstallerStateForTesting();
  }
  void TearDown() override {
    m_list.Clear();
    ResetInstallerStateForTesting();
    ClearConditions();
    ClearInstallerTablesForTesting();
  }

  InstallerStatus Parse(const std::string& script) {
    return LoadFileListFromMemory(script, m_list);
  }
  std::vector<std::string> Commands() const { return m_list.ClassNames(); }

  RecordingFactory m_factory;
  ScopedCommandFactory m_scopedFactory{&m_factory};
  RecordedScriptServices m_services;
  ScopedScriptServices m_scopedServices{&m_services};
  OperationList m_list;
};

}  // namespace Installer::Testing
