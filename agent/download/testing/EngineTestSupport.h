// A download engine for tests: its own settings store, the torrent downloader on 127.0.0.1
// without the default features and with a short tick, and a folder for torrent files and data.
#pragma once

#include <atomic>
#include <string>

#include "agent/download/DownloadEngine.h"
#include "agent/download/testing/TorrentTestSupport.h"
#include "agent/service/settings/Settings.h"

namespace Vedev::Testing {

class EngineFixture {
 public:
  EngineFixture() {
    // TCP only, as the test seeds speak it (a uTP attempt first would wait for its time-out).
    m_store.SetText(R"(<c><setting name="EnableOutgoingUTP" value="0"/>)"
                    R"(<setting name="EnableIncomingUTP" value="0"/></c>)");
    DownloadEngineSetup setup;
    setup.store = &m_store;
    setup.version = [] { return std::string("1.2.3.4"); };
    setup.adjust = [this](Shared::BitTorrent::DownloaderParams* params) {
      const Shared::BitTorrent::DownloaderParams loopback =
          Shared::BitTorrent::Testing::LoopbackParams();
      params->firstPort = loopback.firstPort;
      params->lastPort = loopback.lastPort;
      params->listenAddress = loopback.listenAddress;
      params->startDefaultFeatures = false;
      params->tickIntervalMs = loopback.tickIntervalMs;
      ++m_made;
    };
    m_engine = DownloadEngine::Create(std::move(setup));
  }
  ~EngineFixture() { m_engine = Scoped<DownloadEngine>(); }

  Scoped<DownloadEngine> Engine() const { return m_engine; }
  // A download's own configuration over the same store.
  Scoped<::Downloader::Configuration> NewConfiguration() {
    return Scoped<::Downloader::Configuration>(
        new ::Downloader::Configuration(m_store, [] { return std::string("1.2.3.4"); }));
  }
  std::string WriteTorrent(const std::string& name,
                           const Shared::BitTorrent::Testing::BuiltTorrent& torrent) {
    const std::string path = m_torrents.Path(name);
    Shared::BitTorrent::Testing::WriteWhole(path, torrent.bytes);
    return path;
  }
  std::string Data() const { return m_data.Path(); }
  std::string Data(const std::string& name) const { return m_data.Path(name); }
  int DownloadersMade() const { return m_made.load(); }
  Settings& Store() { return m_store; }

 private:
  Settings m_store;
  Shared::BitTorrent::Testing::TempFolder m_torrents;
  Shared::BitTorrent::Testing::TempFolder m_data;
  std::atomic<int> m_made{0};
  Scoped<DownloadEngine> m_engine;
};

}  // namespace Vedev::Testing
