/*
 * Forwards the installer run's two requests to the elevated client's functions and keeps no state
 * between calls. The C strings passed on point into the caller's strings, which must therefore
 * stay unchanged until the call returns.
 */
#include "agent/installer/vedev/VedevElevatedLink.h"

#include "agent/service/admin/ElevatedClient.h"

namespace Installer {

void VedevElevatedLink::SendKeepAlive() {
  Vedev::Admin::SendKeepAlive();
}

void VedevElevatedLink::CreateLink(const std::string& target, const std::string& link,
                                   const std::string& workingFolder,
                                   const std::string& description,
                                   const std::string& applicationId) {
  // No arguments; the installer does not act on the answer.
  Vedev::Admin::CreateLink(target.c_str(), link.c_str(), nullptr, workingFolder.c_str(),
                           description.c_str(), applicationId.c_str());
}

}  // namespace Installer
