/*
 * Passes the installer's requests on to the free functions of Vedev::Admin and Vedev::Util,
 * handing each string over as a C string. The class keeps no state, so its calls depend on no
 * order among themselves. The codes of the folder, move and preallocation calls go back to the
 * caller unchanged, while the keep-alive and the link report nothing.
 */
#include "agent/app/VedevElevatedLink.h"

#include "agent/service/admin/ElevatedClient.h"
#include "agent/service/admin/PermissionWalk.h"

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

int32_t VedevElevatedLink::CreateFolder(const std::string& path) {
  return Vedev::Admin::CreateFolder(path.c_str());
}

int32_t VedevElevatedLink::DeleteFolder(const std::string& path) {
  return Vedev::Admin::DeleteFolder(path.c_str());
}

int32_t VedevElevatedLink::MovePath(const std::string& from, const std::string& to) {
  return Vedev::Admin::MovePath(from.c_str(), to.c_str());
}

int32_t VedevElevatedLink::PreallocateFile(const std::string& path, uint64_t size) {
  // Only an instance that runs already is asked: a game folder the user may write needs none.
  return Vedev::Admin::PreallocateFile(path.c_str(), size, true);
}

bool VedevElevatedLink::CheckWrittenFile(const std::string& destination, const void** data,
                                         uint64_t* size) {
  // The caller's own data and size pointers are passed through, so whatever the check stores in
  // them is what the caller goes on with.
  return Vedev::Util::CheckRunOnceInstallerFile(destination.c_str(), data, size);
}

}  // namespace Installer
