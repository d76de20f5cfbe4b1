// Test support of the install-script commands (their install data set is the run's
// FolderDataSet, run/testing/RunFakes.h): a small conflict manager that plans over what stands
// on disk, records each declaration, creates the declared folders when the run creates its
// objects and removes the declared objects when it commits.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <utility>

#include "agent/installer/commands/CommandConflicts.h"
#include "agent/installer/run/RunServices.h"
#include "agent/installer/run/testing/RunFakes.h"
#include "agent/installer/script/CommandFactory.h"
#include "agent/installer/state/Conditions.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "platform/ServiceSlot.h"

namespace Installer::Testing {

// Keeps its messages after the run has cleared its log.
class KeepingLog : public RecordingLog {
 public:
  void Clear() override {}
};

class PlanConflicts : public ICommandConflicts, public IConflictManager {
 public:
  struct Declared {
    std::string call;  // "AddFile", "AddFolder", "DeleteFile", "DeleteFolder"
    int32_t pass = 0;
    std::string path;  // slash form
    UninstallInfo uninstall;
    ConflictResolution rule;
    bool optional = false;
    bool grantEveryone = false;
  };

  // ---- Planning ----
  InstallerStatus AddFile(int32_t pass, const std::string& path, const UninstallInfo& uninstall,
                          const ConflictResolution& rule, bool optional) override {
    return Declare({"AddFile", pass, ToSlashPath(path), uninstall, rule, optional, false},
                   kObjectFile);
  }
  InstallerStatus AddFolder(int32_t pass, const std::string& path,
                            const UninstallInfo& uninstall, const ConflictResolution& rule,
                            bool optional, bool grantEveryone) override {
    return Declare({"AddFolder", pass, ToSlashPath(path), uninstall, rule, optional,
                    grantEveryone},
                   kObjectFolder);
  }
  InstallerStatus DeleteFile(int32_t pass, const std::string& path) override {
    return Remove({"DeleteFile", pass, ToSlashPath(path), {}, {}, false, false}, kObjectFile);
  }
  InstallerStatus DeleteFolder(int32_t pass, const std::string& path) override {
    return Remove({"DeleteFolder", pass, ToSlashPath(path), {}, {}, false, false},
                  kObjectFolder);
  }
  InstallerStatus IsFolderEmpty(int32_t pass, const std::string& path, bool* empty) override {
    const std::string folder = ToSlashPath(path) + "/";
    *empty = true;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(ToSlashPath(path), error)) {
      if (KindOf(entry.path().string()) != kObjectNothing) *empty = false;
    }
    for (const auto& [planned, kind] : plan) {
      if (planned.rfind(folder, 0) == 0 && kind != kObjectNothing) *empty = false;
    }
    return folderEmptyStatus;
  }
  int32_t GetObjectKind(int32_t pass, const std::string& path) override {
    return KindOf(ToSlashPath(path));
  }
  bool IsFileCreated(int32_t pass, const std::string& path) override {
    for (const Declared& d : declared) {
      if (d.call == "AddFile" && d.pass == pass && d.path == ToSlashPath(path)) return true;
    }
    return false;
  }
  bool IsChangedInLaterPass(int32_t pass, const std::string& path) override {
    return laterPasses.count(ToSlashPath(path)) != 0;
  }
  int32_t GetObjectKindBefore(int32_t pass, const std::string& path) override {
    return DiskKind(ToSlashPath(path));
  }
  // Files are written in place: the fake has no working names.
  std::string GetWorkingPath(int32_t pass, const std::string& path) override {
    return ToSlashPath(path);
  }
  std::string GetWorkingPathBefore(int32_t pass, const std::string& path) override {
    return ToSlashPath(path);
  }
  // `changes`, with what was declared added to it.
  RunChanges CollectChanges() override {
    RunChanges all = changes;
    for (const Declared& d : declared) {
      const std::string key = ToBackslashPath(d.path);
      if (d.call == "AddFile") all.addedFiles.emplace(key, d.uninstall);
      if (d.call == "AddFolder") all.addedFolders.emplace(key, d.uninstall);
      if (d.call == "DeleteFile") all.removedFiles.insert(key);
      if (d.call == "DeleteFolder") all.removedFolders.insert(key);
    }
    return all;
  }

  // ---- The run ----
  void CreateAll(StatusVector& statuses) override {
    for (const Declared& d : declared) {
      if (d.call == "AddFolder" && std::filesystem::create_directories(d.path)) {
        created.push_back(d.path);
      }
      // An empty file for each declared one, as the manager makes them for the commands that
      // write their file under its working name.
      if (createFiles && d.call == "AddFile" && !std::filesystem::exists(d.path)) {
        std::ofstream{d.path};
        created.push_back(d.path);
      }
    }
  }
  void UncreateAll(StatusVector& statuses) override {
    ++undone;
    for (auto path = created.rbegin(); path != created.rend(); ++path) {
      std::filesystem::remove(*path);
    }
    created.clear();
  }
  bool ResolveConflicts(StatusVector& statuses) override {
    for (const Declared& d : declared) {
      if (d.call == "DeleteFile" || d.call == "DeleteFolder") std::filesystem::remove_all(d.path);
    }
    return true;
  }
  void ReportChanges() override {}
  // The run resets the manager at its start and end; `keepDeclared` keeps what it was told for
  // the test to read afterwards.
  void Reset() override {
    if (!keepDeclared) declared.clear();
    plan.clear();
    created.clear();
  }

  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    for (const Declared& d : declared) calls.push_back(d.call + " " + d.path);
    return calls;
  }

  std::vector<Declared> declared;
  std::map<std::string, int32_t> plan;  // slash path -> what the plan leaves there
  InstallerStatus addStatus;            // answered by AddFile and AddFolder
  InstallerStatus folderEmptyStatus;
  RunChanges changes;
  std::set<std::string> laterPasses;  // slash paths a later pass changes
  int undone = 0;
  bool keepDeclared = false;
  bool createFiles = false;
  std::vector<std::string> created;  // folders made by CreateAll

 private:
  int32_t KindOf(const std::string& path) const {
    if (auto found = plan.find(path); found != plan.end()) return found->second;
    return DiskKind(path);
  }
  static int32_t DiskKind(const std::string& path) {
    struct stat info{};
    if (lstat(path.c_str(), &info) != 0) return kObjectNothing;
    return S_ISDIR(info.st_mode) ? kObjectFolder : kObjectFile;
  }
  InstallerStatus Declare(Declared d, int32_t kind) {
    if (addStatus.IsFailure() || addStatus.Code() == kStatusWarning) {
      declared.push_back(d);
      return addStatus;
    }
    const int32_t present = KindOf(d.path);
    if (present != kObjectNothing && present != kind) {
      return InstallerStatus::Error("something else stands at " + d.path);
    }
    plan[d.path] = kind;
    declared.push_back(std::move(d));
    return addStatus;
  }
  InstallerStatus Remove(Declared d, int32_t kind) {
    if (KindOf(d.path) != kind) return InstallerStatus::Error("nothing to remove at " + d.path);
    plan[d.path] = kObjectNothing;
    declared.push_back(std::move(d));
    return {};
  }
};

// The command of `className` made from name/value pairs through the command registry, as the
// script parser makes it; its status goes to `created`, or must be ok when none is given.
inline std::unique_ptr<FileOperation> MakeCommand(const char* className,
                                                  std::vector<const char*> attributes,
                                                  InstallerStatus* created = nullptr) {
  attributes.push_back(nullptr);
  std::unique_ptr<FileOperation> command;
  const InstallerStatus status =
      GetCommandRegistry().Create(className, attributes.data(), &command);
  if (created != nullptr) {
    *created = status;
  } else {
    EXPECT_TRUE(status.IsOk()) << status.Message();
  }
  return command;
}

using ScopedCommandConflicts =
    Quillmar::Platform::ScopedServiceForTesting<ICommandConflicts, &SetCommandConflicts>;

}  // namespace Installer::Testing
