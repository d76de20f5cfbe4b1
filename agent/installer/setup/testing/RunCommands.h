// Test support of end-to-end install runs: the few script commands such a run needs, registered
// once per process. `create_folder` makes the folder of its expanded "path" when it executes;
// the markers the parser puts around every script do nothing.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "agent/installer/script/CommandFactory.h"
#include "agent/installer/text/SymbolTable.h"

namespace Installer::Testing {

class CreateFolderCommand final : public FileOperation {
 public:
  explicit CreateFolderCommand(std::string path)
      : FileOperation("CreateFolder"), m_path(std::move(path)) {}
  InstallerStatus CalculateDiskSpace() override {
    SetWeight(1.0f);
    return {};
  }
  uint32_t Flags() const override { return 0; }
  InstallerStatus Execute() override {
    const std::string path = GetScriptSymbols().Expand(m_path);
    if (mkdir(path.c_str(), 0755) != 0) return InstallerStatus::Error("cannot create " + path);
    return {};
  }

 private:
  std::string m_path;
};

class MarkerCommand final : public FileOperation {
 public:
  explicit MarkerCommand(std::string name) : FileOperation(name) {}
  uint32_t Flags() const override { return 0; }
};

template <const char* kName>
InstallerStatus CreateMarker(const char**, std::unique_ptr<FileOperation>* command) {
  *command = std::make_unique<MarkerCommand>(kName);
  return {};
}

inline constexpr char kBeginInstall[] = "BeginInstall";
inline constexpr char kOpenPass[] = "OpenPass";
inline constexpr char kFinishInstall[] = "FinishInstall";

// Registers the commands (once); true.
inline bool RegisterRunCommands() {
  static const bool registered = [] {
    RegisterCommand(kBeginInstall, &CreateMarker<kBeginInstall>);
    RegisterCommand(kOpenPass, &CreateMarker<kOpenPass>);
    RegisterCommand(kFinishInstall, &CreateMarker<kFinishInstall>);
    return RegisterCommand("CreateFolder",
                           [](const char** attributes, std::unique_ptr<FileOperation>* command) {
                             std::string path;
                             for (; attributes[0] != nullptr; attributes += 2) {
                               if (std::string(attributes[0]) == "path") path = attributes[1];
                             }
                             *command = std::make_unique<CreateFolderCommand>(path);
                             return InstallerStatus();
                           });
  }();
  return registered;
}

}  // namespace Installer::Testing
