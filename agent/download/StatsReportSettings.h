// The values the statistics report of the torrent downloader is built with.
#pragma once

#include <cstdint>
#include <string>

namespace Shared::BitTorrent {

struct StatsReportSettings {
  std::string host;    // the storage service's host ("" never uploads)
  std::string bucket;  // its bucket
  int32_t statsInterval = 60;        // engine ticks between two transfer lines (at least 1)
  int32_t submissionInterval = 600;  // engine ticks between two uploads (at least 1)
  std::string osWord = "OSX";
  std::string applicationFolder;  // the folder that holds the Vedev's bundle, with a trailing '/'
  std::string versionText;        // "1.2.3.4"
};

}  // namespace Shared::BitTorrent
