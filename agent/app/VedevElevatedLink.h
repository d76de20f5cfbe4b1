// The installer run's link to the elevated Vedev instance: the keep-alive sent while a long
// install is waited for, the desktop shortcut made after a successful install, the folder
// creations, deletions and moves that the conflict manager could not do itself, the space of a
// streamed archive's partial file (the elevated instance reserves it inside the product folders
// only), and the Vedev's
// check of each file the jobs write. Install it at start-up with SetElevatedLink
// (run/RunServices.h).
#pragma once

#include <string>

#include "agent/installer/run/RunServices.h"

namespace Installer {

class VedevElevatedLink final : public IElevatedLink {
 public:
  void SendKeepAlive() override;
  void CreateLink(const std::string& target, const std::string& link,
                  const std::string& workingFolder, const std::string& description,
                  const std::string& applicationId) override;
  int32_t CreateFolder(const std::string& path) override;
  int32_t DeleteFolder(const std::string& path) override;
  int32_t MovePath(const std::string& from, const std::string& to) override;
  int32_t PreallocateFile(const std::string& path, uint64_t size) override;
  bool CheckWrittenFile(const std::string& destination, const void** data,
                        uint64_t* size) override;
};

}  // namespace Installer
