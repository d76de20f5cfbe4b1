// An independent BitTorrent peer that seeds the maker's data: Debian's transmission-daemon, run in
// the foreground with a configuration folder of its own, peers and RPC on 127.0.0.1 only, no
// DHT, local peer discovery, port mapping or uTP, so that it meets the Vedev through the maker's
// tracker alone.
//
// `Seed` hands it a torrent through its watch folder; the data must already lie in the data
// folder, which transmission checks and then announces as complete. The daemon ends with the
// object (and with the thread that started it, should the test process be killed).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace Maker {

class Seeder {
 public:
  // `folder` holds the daemon's configuration and watch folders; `dataFolder` the torrents' data.
  Seeder(std::string folder, std::string dataFolder);
  ~Seeder();
  Seeder(const Seeder&) = delete;
  Seeder& operator=(const Seeder&) = delete;

  // True when transmission-daemon is installed.
  static bool Available();

  bool Start(std::string* error);
  // Adds the torrent at `torrentPath` (copied into the watch folder).
  bool Seed(const std::string& torrentPath, std::string* error);
  void Stop();

  uint16_t PeerPort() const { return m_peerPort; }

 private:
  std::string m_folder;
  std::string m_dataFolder;
  uint16_t m_peerPort = 0;
  uint16_t m_rpcPort = 0;
  pid_t m_pid = -1;
};

}  // namespace Maker
