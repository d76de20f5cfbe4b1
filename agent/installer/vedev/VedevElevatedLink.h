// The installer run's link to the elevated Vedev instance: the keep-alive sent while a long
// install is waited for, and the desktop shortcut made after a successful install. Install it at
// start-up with SetElevatedLink (run/RunServices.h).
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
};

}  // namespace Installer
