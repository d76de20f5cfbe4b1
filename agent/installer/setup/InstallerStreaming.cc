#include "agent/installer/setup/InstallerStreaming.h"

#include "agent/installer/setup/InstallerPaths.h"
#include "agent/installer/setup/TomeServices.h"
#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/FormatString.h"
#include "agent/installer/text/Messages.h"
#include "agent/installer/text/SymbolTable.h"
#include "agent/installer/text/TextHelpers.h"
#include "core/System/File/File.h"

namespace Installer {
namespace {

constexpr uint32_t kFolderLimit = 1024;
bool g_started = false;

// Puts the file layer's working folder back when the call ends.
class WorkingFolderScope {
 public:
  explicit WorkingFolderScope(const std::string& folder) {
    char buffer[kFolderLimit + 1] = {};
    if (Quillmar::File::GetWorkingDirectory(buffer, kFolderLimit)) m_previous = buffer;
    Quillmar::File::SetWorkingDirectory(ToSlashPath(folder).c_str());
  }
  ~WorkingFolderScope() {
    if (!m_previous.empty()) Quillmar::File::SetWorkingDirectory(m_previous.c_str());
  }
  WorkingFolderScope(const WorkingFolderScope&) = delete;
  WorkingFolderScope& operator=(const WorkingFolderScope&) = delete;

 private:
  std::string m_previous;
};

}  // namespace

InstallerStatus InitializeInstallerStreaming() {
  const std::string& dataFolder = GetInstallerDataPath();
  WorkingFolderScope scope(dataFolder);
  TomeServices& services = GetTomeServices();
  InstallerStatus result;
  std::string manifest;
  const std::string local = FormatString("%sInstaller.mfil", dataFolder);
  if (Quillmar::File::IsFile(ToSlashPath(local).c_str())) {
    manifest = local;
  } else if (GetScriptSymbols().HasSymbol("LdapPatchUrl")) {
    std::string folder = GetInstallerTempData().path;
    EnsureTrailingChar(folder, '\\');
    manifest = FormatString("%sInstaller.mfil", folder);
    std::string text;
    result.Merge(services.buildManifest(&text));
    if (!result.IsFailure()) result.Merge(services.writeManifest(manifest, text));
    if (result.IsFailure()) return result;
  }
  if (manifest.empty()) return result;

  std::string storage = GetInstallerTempData().path;
  if (!GetTargetProductPath().empty() && GetInstallerState().rebaseline) {
    storage = GetTargetProductPath();
  }
  if (!services.startStreaming(manifest, storage)) {
    return InstallerStatus(
        kStatusError,
        LocalizeFormat("{UnableToInitializeStreaming} {ContactTechSupport} (InitializeStreaming)"));
  }
  g_started = true;
  return {};
}

bool InitializeInstallerStreamingOk() { return !InitializeInstallerStreaming().IsFailure(); }

bool IsInstallerStreamingStarted() { return g_started; }
void SetInstallerStreamingStarted(bool started) { g_started = started; }

}  // namespace Installer
