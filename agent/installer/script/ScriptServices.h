// What the script parser asks of the parts of a run that load the install data set and keep the
// install log: whether the product rules select the open datasets, the installer data folder,
// the message log, and the patch list reader of patch archives.
//
// The install data set loader installs its implementation for a run; without one, every dataset
// is selected (the base product rules), the data folder is "", messages are dropped and a patch
// archive has no patch list. Installed before the parse, kept alive while installed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agent/installer/state/InstallerState.h"
#include "agent/installer/text/InstallerStatus.h"

namespace Installer {

class IScriptServices {
 public:
  virtual ~IScriptServices() = default;
  // The product rules' answer for the stack of open dataset names, outermost first.
  virtual bool IsDatasetSelected(const std::vector<std::string>& names) = 0;
  // The folder that holds the install data archives (backslash form, trailing backslash).
  virtual std::string InstallerDataPath() = 0;
  // Adds a line to the run's message log.
  virtual void AppendMessage(const std::string& text) = 0;
  // Reads the patch list of an open patch archive into the table.
  virtual InstallerStatus ReadPatchList(uint64_t archive, PatchListTable& table) = 0;
};

IScriptServices& GetScriptServices();
// Installs `services` (null: the defaults above) and answers the previous one.
IScriptServices* SetScriptServices(IScriptServices* services);

}  // namespace Installer
