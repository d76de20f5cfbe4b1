#include "agent/download/internal/EngineSettings.h"

#include <gtest/gtest.h>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/settings_pack.hpp>

#include <string>

#include "agent/download/internal/PeerInfo.h"
#include "agent/service/settings/Settings.h"

namespace Shared::BitTorrent {
namespace {

using Pack = libtorrent::settings_pack;
using Kind = SettingMapping::Kind;

TEST(SettingsTable, EverySettingSaysWhereItGoesInLibtorrentTwo) {
  const auto& table = SettingsTable();
  for (int32_t id = 0; id < Downloader::kSettingCount; ++id) {
    const SettingMapping& entry = table[static_cast<size_t>(id)];
    SCOPED_TRACE(Downloader::SettingName(id));
    EXPECT_EQ(entry.id, id);
    ASSERT_NE(entry.note, nullptr);
    EXPECT_NE(std::string(entry.note), "");
    if (entry.packName == nullptr) {
      EXPECT_EQ(entry.packSetting, -1);
      // Applied without a counterpart: one of our own fields holds it.
      if (entry.kind == Kind::kFlag) {
        EXPECT_NE(entry.flagField, nullptr);
      }
      if (entry.kind == Kind::kInteger) {
        EXPECT_NE(entry.intField, nullptr);
      }
      EXPECT_NE(entry.kind, Kind::kText);
      continue;
    }
    // The name is libtorrent's own for that setting, and of the setting's kind.
    EXPECT_EQ(libtorrent::setting_by_name(entry.packName), entry.packSetting);
    EXPECT_STREQ(libtorrent::name_for_setting(entry.packSetting), entry.packName);
    const int type = entry.packSetting & Pack::type_mask;
    const int expected = entry.kind == Kind::kFlag      ? Pack::bool_type_base
                         : entry.kind == Kind::kInteger ? Pack::int_type_base
                                                        : Pack::string_type_base;
    EXPECT_EQ(type, expected);
    EXPECT_EQ(entry.flagField, nullptr);
    EXPECT_EQ(entry.intField, nullptr);
  }
}

class ProvidedConfigTest : public ::testing::Test {
 protected:
  ProvidedConfigTest()
      : m_configuration(new Downloader::Configuration(m_store, [] { return std::string("2.0.1.77"); })),
        m_config(m_configuration) {}

  Vedev::Settings m_store;
  Quillmar::Jobs::RefPtr<Downloader::Configuration> m_configuration;
  ProvidedConfig<Downloader::Configuration> m_config;
};

TEST_F(ProvidedConfigTest, FillsThePackAndOurOwnSettings) {
  ASSERT_TRUE(m_store.SetText(
      "<c><setting name=\"EnableIncomingUTP\" value=\"0\"/>"
      "<setting name=\"MaxPexPeers\" value=\"25\"/>"
      "<setting name=\"NumActiveWebSeeds\" value=\"7\"/>"
      "<setting name=\"UrlSeedBanDuration\" value=\"30\"/></c>"));
  m_configuration->SetRateLimits({1000, 2000, 3000, 4000, 60});
  m_configuration->SetP2PEnabled(false);
  m_configuration->SetForceFullFileCheck(true);

  EngineSettings settings;
  settings.pack.set_bool(Pack::strict_end_game_mode, true);
  settings.pack.set_int(Pack::active_downloads, 7);  // nothing of ours: it stays
  settings.fileCheckDelayPerBlock = 5;
  m_config.Fill(&settings);

  const Pack& pack = settings.pack;
  EXPECT_TRUE(pack.get_bool(Pack::enable_outgoing_tcp));
  EXPECT_TRUE(pack.get_bool(Pack::enable_outgoing_utp));
  EXPECT_TRUE(pack.get_bool(Pack::enable_incoming_tcp));
  EXPECT_FALSE(pack.get_bool(Pack::enable_incoming_utp));
  EXPECT_FALSE(pack.get_bool(Pack::strict_end_game_mode));
  EXPECT_EQ(pack.get_int(Pack::urlseed_wait_retry), 5);
  EXPECT_EQ(pack.get_str(Pack::user_agent), "QuillmarAgent/2.0.1.77");
  EXPECT_EQ(pack.get_int(Pack::connections_limit), 60);
  EXPECT_EQ(pack.get_int(Pack::connection_speed), 6);
  EXPECT_EQ(pack.get_int(Pack::max_peerlist_size), 300);
  EXPECT_EQ(pack.get_int(Pack::max_paused_peerlist_size), 300);
  EXPECT_EQ(pack.get_int(Pack::max_pex_peers), 25);
  EXPECT_EQ(pack.get_int(Pack::download_rate_limit), 3000);
  EXPECT_EQ(pack.get_int(Pack::upload_rate_limit), 4000);
  EXPECT_EQ(pack.get_int(Pack::max_web_seed_connections), 7);
  EXPECT_EQ(pack.get_int(Pack::mixed_mode_algorithm), Pack::prefer_tcp);
  EXPECT_EQ(pack.get_int(Pack::active_downloads), 7);

  EXPECT_FALSE(settings.p2pEnabled);
  EXPECT_TRUE(settings.fullFileCheck);
  EXPECT_EQ(settings.localDownloadRateLimit, 1000);
  EXPECT_EQ(settings.localUploadRateLimit, 2000);
  EXPECT_EQ(settings.testingWebSeeds, 2);
  EXPECT_EQ(settings.urlSeedBanDuration, 30);
  EXPECT_EQ(settings.fileCheckDelayPerBlock, 0);
}

TEST_F(ProvidedConfigTest, StandInsForWhatLibtorrentTwoLacks) {
  EngineSettings settings;
  m_config.Fill(&settings);
  Pack session = SessionSettings(settings);
  EXPECT_TRUE(session.get_bool(Pack::enable_outgoing_tcp));
  EXPECT_TRUE(session.get_bool(Pack::enable_incoming_utp));

  m_configuration->SetP2PEnabled(false);
  m_config.Fill(&settings);
  session = SessionSettings(settings);
  for (int setting : {Pack::enable_outgoing_tcp, Pack::enable_outgoing_utp,
                      Pack::enable_incoming_tcp, Pack::enable_incoming_utp}) {
    EXPECT_FALSE(session.get_bool(setting)) << libtorrent::name_for_setting(setting);
  }
  EXPECT_EQ(session.get_int(Pack::max_web_seed_connections), 5);
  EXPECT_TRUE(settings.pack.get_bool(Pack::enable_outgoing_tcp));  // the settings themselves stay

  const auto [first, last] = m_configuration->GetPortRange();
  SetListenRange(&session, first, last);
  EXPECT_EQ(session.get_str(Pack::listen_interfaces), "0.0.0.0:6881,[::]:6881");
  EXPECT_EQ(session.get_int(Pack::max_retry_port_bind), 118);
  SetListenRange(&session, 7000, 6999);
  EXPECT_EQ(session.get_str(Pack::listen_interfaces), "0.0.0.0:7000,[::]:7000");
  EXPECT_EQ(session.get_int(Pack::max_retry_port_bind), 0);
}

TEST(PeerOrigin, LibtorrentsPeerRecordGivesTheOriginLetters) {
  using libtorrent::peer_info;
  struct Case {
    libtorrent::peer_source_flags_t source;
    libtorrent::connection_type_t connection;
    libtorrent::peer_flags_t flags;
    const char* letters;
  };
  const Case cases[] = {
      {peer_info::tracker, peer_info::standard_bittorrent, peer_info::local_connection, "tTL"},
      {peer_info::dht, peer_info::standard_bittorrent, peer_info::utp_socket, "duR"},
      {peer_info::pex, peer_info::standard_bittorrent,
       peer_info::utp_socket | peer_info::local_connection, "puL"},
      {peer_info::lsd, peer_info::web_seed, {}, "lDR"},
      {peer_info::resume_data, peer_info::http_seed, {}, "rDR"},
      {peer_info::incoming, peer_info::standard_bittorrent, {}, "iTR"},
      {peer_info::tracker | peer_info::pex, peer_info::standard_bittorrent, {}, "xTR"},
      {{}, {}, {}, "xR"},
  };
  for (const Case& c : cases) {
    peer_info peer;
    peer.source = c.source;
    peer.connection_type = c.connection;
    peer.flags = c.flags;
    EXPECT_EQ(FormatPeerSource("peer ", PeerOriginOf(peer)), std::string("peer ") + c.letters);
  }
}

}  // namespace
}  // namespace Shared::BitTorrent
