#include "agent/service/appversion/AppPath.h"

#include "agent/service/appversion/AppVersionFinder.h"
#include "shared/Components/BundleVersion.h"

namespace Vedev {

const Version::Quad& AppPath::Resolve(bool force, int32_t kinds) {
  if (!force && version.IsValid()) return version;
  std::string bundle = path;
  if (kinds != 0) {
    AppVersionFinder finder(kinds);
    finder.Search(bundle);
    if (finder.Found()) bundle = finder.GetBestPath();
  }
  Version::ReadBundleVersion(bundle, version);
  return version;
}

}  // namespace Vedev
