// Torrents of the demo's data, made with libtorrent's own torrent maker (an independent writer of
// the format), with the keys the Vedev reads beside the standard ones.
#pragma once

#include <string>
#include <vector>

namespace Maker {

struct TorrentKeys {
  std::vector<std::string> directDownload;  // "direct download": the servers that hold the files
  std::string label;                        // "download label"
  std::string launchTarget;                 // "launch target"
  std::string macLaunchTarget;              // "mac launch target"
  std::string tracker;                      // "announce"; empty: none
  // Put on every file of the info section (so they change the info hash): the storage kind the
  // Vedev keeps the file as ("type", e.g. "streaming" for a streamed game's partial data file)
  // and the file version its partial data file carries ("streamVersion"). Empty, 0: none.
  std::string fileType;
  int streamVersion = 0;
};

// Makes the torrent of `path` into `torrentPath`: a file gives a single-file torrent named as the
// file, a folder a multi-file torrent named as the folder (also when it holds one file). v1 only.
// False with `error` set when a file cannot be read or the torrent not written.
bool MakeTorrent(const std::string& path, const std::string& torrentPath, const TorrentKeys& keys,
                 std::string* error);

// The torrent's info hash in 40 lower-case hexadecimal digits; empty when it cannot be read.
std::string TorrentInfoHash(const std::string& torrentPath);

}  // namespace Maker
