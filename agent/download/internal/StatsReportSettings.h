// The values the statistics report of the torrent downloader is built with.
#pragma once

#include <cstdint>
#include <string>

namespace Shared::BitTorrent {

struct StatsReportSettings {
  std::string host;    // the storage service's host, with ":port" when not 80
  std::string bucket;  // its bucket
  int32_t statsInterval = 60;        // engine ticks between two transfer lines (at least 1)
  int32_t submissionInterval = 600;  // engine ticks between two uploads (at least 1)
  std::string osWord = "OSX";
  std::string applicationFolder;  // the folder that holds the Vedev's bundle, with a trailing '/'
  std::string versionText;        // "1.2.3.4"

  // The storage account's key id and secret, and the public key (DER, SubjectPublicKeyInfo) the
  // report is encrypted with. Settings of the deployment, with no built-in value: without a
  // public key no report is uploaded.
  std::string accessKeyId;
  std::string secretAccessKey;
  std::string publicKey;
  uint32_t uploadTimeoutMs = 30000;
};

}  // namespace Shared::BitTorrent
