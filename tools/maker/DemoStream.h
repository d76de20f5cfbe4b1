// The streamed variant of the demo, as its maker publishes a game that is played while its data
// still comes in: beside a made version's data set, under `www`,
//
//   demo/<version>/stream/Data/...                     the game's data folder, served as it lies
//                                                      (hard links to the game folder's files)
//   demo/<version>/stream/qor-<build>-<T>.torrent      the data torrent: a multi-file torrent of
//                                                      that folder, the direct server as web seed
//   demo/<version>/stream/qor-<build>-<M>.mfil         the partial streaming manifest: a server
//                                                      path and a file entry for each data file
//   demo/<version>/stream/qor-config-<X>.xml           the product's configuration XML, naming
//                                                      the folder as the product's one server
//   demo/<version>/stream/Installer Tome.kvx           the install data set of the variant: the
//                                                      demo's, whose script first writes the
//                                                      streaming manifest
//   demo/<version>/stream/partial/Installer Tome.kvx   the same, whose script installs only the
//                                                      files outside the data folder: the data
//                                                      comes by the torrent, or streamed
//
// T, M and X are the upper-case hexadecimal MD5s of the torrent, the partial manifest and the
// configuration XML, as the version service's product record gives them ("<configuration
// URL>;<T>;<M>;<build>"); the build is the version's number. The product installs as a "patch on
// demand" product whose streaming manifest and torrent lie in its folder under kStreamManifest
// and kStreamTorrent.
//
// Single-threaded; touches only the version's `stream` folder.
#pragma once

#include <string>

#include "tools/maker/DemoData.h"

namespace Maker {

inline constexpr const char* kStreamManifest = "Tales of Emberfal.mfil";
inline constexpr const char* kStreamTorrent = "Tales of Emberfal.torrent";
// The game folder's data folder: the data torrent's root.
inline constexpr const char* kStreamedFolder = "Data";

struct StreamedDemo {
  std::string folder;          // <root>/www/demo/<version>/stream
  std::string urlPath;         // "/demo/<version>/stream/"
  std::string tomePath;        // the variant's install data set
  std::string partialTomePath; // the one that leaves the data folder to the download
  std::string torrentPath;     // the data torrent on the disk
  std::string manifestText;    // the partial manifest
  std::string productAnswer;   // the version service's product record
};

// Publishes the streamed variant of `made`; `webSeed` is where `www` is served, `versionUrl` the
// version service the variant's install asks. False with `error` set when a step failed.
bool PublishStreamedDemo(const DemoDataSet& made, const std::string& webSeed,
                         const std::string& versionUrl, StreamedDemo* published,
                         std::string* error);

}  // namespace Maker
