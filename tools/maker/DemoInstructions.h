// The install instructions of the demo, for each product the Launcher knows: what the Launcher
// fetches before an install and hands to the Vedev, published the way a maker publishes them.
//
//   <www>/instructions/<version>/<key>_install_<md5>.blob   the install blob: the product's
//                                                           configuration (its program to start
//                                                           among it) and the handshake's form
//                                                           (the tome's torrent, the folder's
//                                                           name, the languages offered)
//   <www>/instructions/<version>/<key>_game_<md5>.blob      the game blob (nothing more)
//
// <key> is the product key in lower case ("qor"); <md5> the blob's MD5 in lower-case hex. The
// version service names both MD5s in its answer to the query row (<key>, "blob") and the
// instructions' server in (Vedev, "cdn") (LoopbackMaker::PublishInstructions).
//
// The install's progress total ("install_progress_info") is what the install goes through: the
// torrent file, the tome it downloads, then the game files it writes; the space it asks for
// ("required_space") is the game files' bytes. Making is single-threaded and touches only `www`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/maker/DemoData.h"

namespace Maker {

// The products the Launcher knows: their key on the version service and their product code
// (whose layout their data set has, DemoLayout).
struct LauncherProduct {
  const char* key;
  const char* product;
};
inline constexpr LauncherProduct kLauncherProducts[] = {
    {"Qor", "qor"}, {"Gm3", "gm3"}, {"K2", "kv2"}};

struct PublishedInstructions {
  std::string key;          // "Qor"
  std::string installMd5;   // of the install blob, lower-case hex
  std::string gameMd5;      // of the game blob
  std::string installBlob;  // its text
  int64_t progressTotal = 0;
};

// The install blob of the demo data set `made` (in its product's layout), whose install downloads
// `torrentUrl` (a torrent file of `torrentBytes`).
std::string DemoInstallBlob(const DemoDataSet& made, const std::string& torrentUrl,
                            uint64_t torrentBytes);
// What the install of `made` goes through, as its progress total (see above).
int64_t DemoInstallTotal(const DemoDataSet& made, uint64_t torrentBytes);

// Writes both blobs of product `key` for `made` (a data set in that product's layout) under <www>/instructions/<version>/; false with `error`
// set when one cannot be written.
bool WriteDemoInstructions(const DemoDataSet& made, const std::string& key,
                           const std::string& torrentUrl, uint64_t torrentBytes,
                           PublishedInstructions* published, std::string* error);

}  // namespace Maker
