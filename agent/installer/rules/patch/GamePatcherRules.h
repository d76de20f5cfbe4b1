// What the three games' patch rules answer alike: the bootstrap archives of a game's own patcher
// ("<game>-patch.KVX", "<game>-final.KVX" beside the bootstrap program and the bundle's
// "standalone.KVX"), and no backup or rebuilt archives, no extra base or expansion archives, no
// alternate product name. Each game's rules derive from it and answer the rest.
//
// One object per run; installer threads, one run at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agent/installer/rules/patch/PatcherRules.h"

namespace Installer {

class GamePatcherSpecific : public PatcherSpecific {
 public:
  // `bundle` is the game's application bundle, `game` the short name its patch archives begin
  // with ("qor", "gm3", "kv2").
  GamePatcherSpecific(const char* bundle, const std::string& game) {
    SetAppBundleName(bundle);
    for (const std::string& archive :
         {std::string("{BootstrapEXE}"), std::string("{Bundle}standalone.KVX"),
          "{BootstrapPath}" + game + "-patch.KVX", "{BootstrapPath}" + game + "-final.KVX"}) {
      AddBootstrapArchive(archive);
    }
  }

  std::string BackupArchivePath(const std::string&, const std::string&, int32_t) override {
    return {};
  }
  std::string RebuiltArchiveName(const std::string&, const std::string&, int32_t) override {
    return {};
  }
  std::vector<std::string>& BaseArchiveList(const std::string&, int32_t, int32_t) override {
    return m_baseArchives;
  }
  const std::vector<std::string>* ExpansionArchiveList(int32_t) override { return nullptr; }
  std::string AlternateProductName() override { return {}; }
  int32_t ExpansionArchiveCount(int32_t) override { return 0; }

 private:
  std::vector<std::string> m_baseArchives;  // stays empty
};

}  // namespace Installer
