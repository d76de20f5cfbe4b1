// The installer engine as the products' update components run it (agent/products/update/
// InstallerRun.h): the installer's one run (agent/installer/run), its progress record and the
// bytes its file targets wrote.
#pragma once

#include <memory>

#include "agent/products/update/InstallerRun.h"

namespace Vedev {

std::shared_ptr<InstallerEngine> MakeInstallerEngineLink();

}  // namespace Vedev
