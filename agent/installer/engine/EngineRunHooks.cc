// The run's hooks as the conflict manager and the job pipeline meet them in the Vedev: the
// engine's message log, progress and cancel request, the run's product rules, the disc wait of
// the set-up, the run's digest list, and the elevated link for what the Vedev may not do itself.
#include <algorithm>
#include <array>
#include <vector>

#include "agent/installer/conflicts/RunHooks.h"
#include "agent/installer/engine/EngineServices.h"
#include "agent/installer/product/ListFiles.h"
#include "agent/installer/progress/InstallerProgress.h"
#include "agent/installer/run/InstallerEngine.h"
#include "agent/installer/run/RunServices.h"
#include "agent/installer/setup/InstallerData.h"
#include "agent/installer/setup/ProductRules.h"

namespace Installer {

namespace {

class EngineHooks final : public RunHooksBase {
 public:
  void AppendMessage(const std::string& text) override { GetInstallLog().Append(text); }
  bool IsCancelRequested() override { return GetInstallerEngine().IsCancelRequested(); }
  // The installed bytes are counted by the targets as they close their files.
  void AdvanceProgress(float fraction, uint64_t bytes) override {
    ProgressStack::Advance(fraction);
  }
  void SetProgressMessage(const std::string& text) override {
    InstallerProgress::SetProgressMessage(text);
  }
  int32_t ProductConflictRule(const ConflictResolution& resolution,
                              const std::string& path) override {
    return GetProductRules().ConflictRuleForPath(static_cast<int32_t>(resolution.rule), path);
  }
  bool UsesStreaming() override { return GetProductRules().UsesInstallerStreaming(); }
  std::string WaitForDisc(const std::string& volume, const std::string& checkFile,
                          const std::string& discName) override {
    return Installer::WaitForDisc(volume, checkFile, discName);
  }
  std::vector<Quillmar::Util::MD5Digest> DigestsAt(uint32_t position) override {
    const Md5ListEntry entry = GetMD5ListIndex().Lookup(position);
    std::vector<Quillmar::Util::MD5Digest> digests(entry.digests != nullptr ? entry.count : 0);
    for (size_t i = 0; i < digests.size(); ++i) {
      std::copy_n(entry.digests + 16 * i, 16, digests[i].begin());
    }
    return digests;
  }
  void CheckWrittenFile(const std::string& destination, const void** data,
                        uint64_t* size) override {
    GetElevatedLink().CheckWrittenFile(destination, data, size);
  }
  int32_t ElevatedCreateFolder(const std::string& path) override {
    return GetElevatedLink().CreateFolder(path);
  }
  int32_t ElevatedDeleteFolder(const std::string& path) override {
    return GetElevatedLink().DeleteFolder(path);
  }
  int32_t ElevatedMovePath(const std::string& from, const std::string& to) override {
    return GetElevatedLink().MovePath(from, to);
  }
};

}  // namespace

IRunHooks& EngineRunHooks() {
  static EngineHooks* const hooks = new EngineHooks();
  return *hooks;
}

}  // namespace Installer
