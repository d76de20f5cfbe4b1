// Test support of the conflict manager's tests: a fresh folder per test standing in for the
// install folder, files written and read back, a snapshot of a folder tree, localized texts for
// the keys the tests read, and hooks that record the run's message log.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "agent/installer/conflicts/ConflictManager.h"
#include "agent/installer/conflicts/RunHooks.h"
#include "agent/installer/text/SymbolTable.h"
#include "platform/Testing/TempFolder.h"

namespace Installer::Testing {

class RecordingHooks : public RunHooksBase {
 public:
  void AppendMessage(const std::string& text) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    lines.push_back(text);
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return lines;
  }

  std::vector<std::string> lines;

 private:
  std::mutex m_mutex;
};

// Path (relative to the root, '/' separated) to contents; a folder shows as "<dir>".
using Tree = std::map<std::string, std::string>;

inline Tree Snapshot(const std::string& root) {
  Tree tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string relative = std::filesystem::relative(entry.path(), root).generic_string();
    if (entry.is_directory()) {
      tree[relative] = "<dir>";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      tree[relative] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return tree;
}

class ConflictTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConflictManager::Instance().Reset();
    ConflictManager::Instance().SetJournalPath({});
    ConflictManager::SetRetrySleepForTesting([](uint32_t) {});
    m_previousHooks = SetRunHooks(&hooks);
    InstallerLocalization& texts = GetLocalizationTable();
    texts.Define("File%sWillBeOverwritten", "overwrite %s");
    texts.Define("Folder%sAlreadyExists", "folder %s exists");
    texts.Define("FolderContentsWillBeErased", "erased");
    texts.Define("PathTooLong", "too long");
    texts.Define("CouldntCreateFolder%s", "no folder %s");
    texts.Define("File%sAlreadyExists", "file %s exists");
    texts.Define("CouldntRename%sTo%s", "no rename %s to %s");
    texts.Define("InstalledFile%s", "installed file %s");
    texts.Define("InstalledFolder%s", "installed folder %s");
    texts.Define("DeletedFile%s", "deleted file %s");
    texts.Define("DeletedFolder%s", "deleted folder %s");
  }
  void TearDown() override {
    SetRunHooks(m_previousHooks);
    ConflictManager::SetRetrySleepForTesting(nullptr);
    ConflictManager::Instance().Reset();
    ClearInstallerTablesForTesting();
  }

  // The path of a name inside the test's install folder ('/' form).
  std::string P(const std::string& name) const { return Root() + "/" + name; }
  const std::string& Root() const { return m_root; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(P(name)).parent_path());
    std::ofstream(P(name), std::ios::binary) << bytes;
  }
  void Folder(const std::string& name) const { std::filesystem::create_directories(P(name)); }
  static void WriteAt(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
  // A working path in '/' form.
  std::string Working(int32_t pass, const std::string& name) {
    std::string path = ConflictManager::Instance().GetWorkingPath(pass, P(name));
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    return path;
  }

  ConflictManager& cm = ConflictManager::Instance();
  RecordingHooks hooks;
  Quillmar::Testing::TempFolder m_temp{"quillmar-conflicts"};
  const std::string m_root = [this] {
    std::filesystem::create_directories(m_temp.Path() + "/install");
    return m_temp.Path() + "/install";
  }();
  const std::string m_journal = m_temp.Path() + "/journal/commit.journal";

 private:
  IRunHooks* m_previousHooks = nullptr;
};

}  // namespace Installer::Testing
