/*
 * Adds up, per torrent, the bytes and current download rate of its connections that are not
 * BitTorrent peers. libtorrent calls new_torrent for a torrent, and the plugin returned there
 * gives each such connection its own counter. These counters add their changes to one shared
 * Totals, which Find looks up by info-hash. The map holds weak references, so an entry expires
 * once the plugins and Find's callers let go.
 */
#include "agent/download/internal/WebSeedCounter.h"

#include <libtorrent/peer_connection_handle.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <exception>

namespace Shared::BitTorrent {
namespace {

namespace lt = libtorrent;

class WebSeedConnection final : public lt::peer_plugin {
 public:
  WebSeedConnection(lt::peer_connection_handle connection, std::shared_ptr<WebSeedCounter::Totals> totals)
      : m_connection(std::move(connection)), m_totals(std::move(totals)) {}

  void tick() override { Look(false); }
  void on_disconnect(lt::error_code const&) override { Look(true); }

 private:
  // Adds differences, not totals: with 500 bytes seen, a total of 800 adds 300, and a later 200
  // adds 200.
  void Look(bool closing) {
    lt::peer_info info;
    try {
      m_connection.get_peer_info(info);
    } catch (const std::exception&) {
      return;
    }
    // A total that went down belongs to a connection that started over.
    const int64_t grown = info.total_download >= m_seen ? info.total_download - m_seen
                                                        : info.total_download;
    m_seen = info.total_download;
    m_totals->bytes += grown;
    const int64_t rate = closing ? 0 : info.payload_down_speed;
    // A rate going from 100 to 70 adds -30; closing then adds -70, which takes this connection's
    // share out of the sum.
    m_totals->rate += rate - m_rate;
    m_rate = rate;
  }

  lt::peer_connection_handle m_connection;
  std::shared_ptr<WebSeedCounter::Totals> m_totals;
  int64_t m_seen = 0;
  int64_t m_rate = 0;
};

class WebSeedTorrent final : public lt::torrent_plugin {
 public:
  explicit WebSeedTorrent(std::shared_ptr<WebSeedCounter::Totals> totals)
      : m_totals(std::move(totals)) {}

  std::shared_ptr<lt::peer_plugin> new_connection(lt::peer_connection_handle const& connection) override {
    // Null attaches no plugin, so ordinary peers stay uncounted.
    if (connection.type() == lt::connection_type::bittorrent) return nullptr;
    return std::make_shared<WebSeedConnection>(connection, m_totals);
  }

 private:
  std::shared_ptr<WebSeedCounter::Totals> m_totals;
};

}  // namespace

std::shared_ptr<const WebSeedCounter::Totals> WebSeedCounter::Find(
    const lt::sha1_hash& torrent) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_torrents.find(torrent);
  // Null for an unknown hash and for an expired entry alike.
  return it == m_torrents.end() ? nullptr : it->second.lock();
}

std::shared_ptr<lt::torrent_plugin> WebSeedCounter::new_torrent(lt::torrent_handle const& torrent,
                                                                lt::client_data_t) {
  auto totals = std::make_shared<Totals>();
  const lt::sha1_hash key = torrent.info_hashes().get_best();
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_torrents.begin(); it != m_torrents.end();) {
    it = it->second.expired() ? m_torrents.erase(it) : std::next(it);
  }
  // Replaces an entry under the same hash, so a torrent added again starts from fresh totals.
  m_torrents[key] = totals;
  return std::make_shared<WebSeedTorrent>(std::move(totals));
}

}  // namespace Shared::BitTorrent
