// The bytes each torrent receives from direct HTTP servers (web seeds), counted by a session
// plugin: libtorrent 2.0's torrent status does not tell them apart.
//
// Every web seed connection adds what its payload total grew by since its last look, once per
// engine tick and once more as it closes, so nothing it received is lost when it ends between two
// status refreshes. The rate is the sum of the open connections' current rates.
//
// Threads: the hooks run on libtorrent's network thread; Find and the totals may be read from any
// thread. The bytes include blocks that two connections fetched at once.
#pragma once

#include <libtorrent/extensions.hpp>
#include <libtorrent/sha1_hash.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace Shared::BitTorrent {

class WebSeedCounter final : public libtorrent::plugin {
 public:
  struct Totals {
    std::atomic<int64_t> bytes{0};
    std::atomic<int64_t> rate{0};
  };

  // The totals of a torrent libtorrent has made; null for others.
  std::shared_ptr<const Totals> Find(const libtorrent::sha1_hash& torrent) const;

  std::shared_ptr<libtorrent::torrent_plugin> new_torrent(libtorrent::torrent_handle const& torrent,
                                                          libtorrent::client_data_t) override;

 private:
  mutable std::mutex m_mutex;
  std::map<libtorrent::sha1_hash, std::weak_ptr<Totals>> m_torrents;  // guarded by m_mutex
};

}  // namespace Shared::BitTorrent
