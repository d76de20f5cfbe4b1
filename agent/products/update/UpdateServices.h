// The products' services that this folder provides (ProductServices.h): the simple versioner,
// the downloads of texts and files, the configuration XML reader, the game data selection, the
// install instructions (built from a posted document, fetched from the version service), the
// update events, the simple updater and the repair; and the Vedev's own update for /agent.
//
// The start-up calls InstallUpdateServices on the services it then hands to SetProductServices,
// and sets AgentRootServices::makeSelfUpdater to MakeSelfUpdater. Start-up thread only.
#pragma once

#include <string>

#include "agent/products/ProductServices.h"
#include "agent/service/base/Scoped.h"

namespace Vedev {

class IAsyncHandler;

void InstallUpdateServices(ProductServices& services);
Scoped<IAsyncHandler> MakeSelfUpdater(const std::string& patchUrl, const std::string& bundlePath,
                                      const std::string& channel);

}  // namespace Vedev
