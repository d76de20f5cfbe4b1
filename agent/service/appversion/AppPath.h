// The application version record of an installed game: the game's bundle, four of the product's
// completion flags, and the version read from the bundle, cached until the caller asks for a
// new read.
//
//   Vedev::AppPath app("/Applications/Tales of Emberfal/Tales of Emberfal.app");
//   const Version::Quad& version = app.Resolve(true, 0);   // reads the bundle's Info.plist
//   int32_t build = version.Part(3);
//
// The product record embeds one and owns it; it is a plain record without a lock, used under
// the product's own lock.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "shared/Version/Version.h"

namespace Vedev {

struct AppPath {
  // Both texts empty, the flags false, the version invalid.
  AppPath() = default;
  explicit AppPath(std::string bundlePath) : path(std::move(bundlePath)) {}

  // The bundle's version. Without `force` a valid cached version is answered without touching
  // the disk. Otherwise the bundle is read: the one at `path` when `kinds` is 0; with kind bits
  // (AppVersionFinder.h) the highest-numbered copy of those kinds beside it, else `path`
  // itself. A bundle without a readable version leaves the cached version as it was (invalid
  // when never read, so that the next call reads again).
  const Version::Quad& Resolve(bool force, int32_t kinds);

  // The application bundle; with kind bits, the bundle whose numbered copies are searched.
  std::string path;
  // Filled and used by the product.
  std::string secondText;
  bool downloadComplete = false;             // "download_complete"
  bool patchApplicationComplete = false;     // "patch_application_complete"
  bool backgroundDownloadAvailable = false;  // "background_download_available"
  bool backgroundDownloadComplete = false;   // "background_download_complete"
  // The cached version; all parts -1 until read.
  Version::Quad version;
  // Used by the product.
  bool lastFlag = false;
};

}  // namespace Vedev
