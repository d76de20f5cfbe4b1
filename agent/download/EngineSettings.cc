/*
 * Turns the program's Configuration into the values the libtorrent session and our own extensions
 * use. One table decides for each setting id whether its value goes into a libtorrent
 * settings_pack, into a field of EngineSettings, or nowhere; Fill walks that table and then sets a
 * few values that no row covers. SessionSettings derives the session's pack from the filled
 * EngineSettings without changing it, so it can be called again after p2pEnabled changes. The
 * listening ports take their own path through SetListenRange, which writes into the caller's pack.
 */
#include "agent/download/internal/EngineSettings.h"

#include <algorithm>
#include <string>

namespace Shared::BitTorrent {
namespace {

using ::Downloader::Configuration;
using Kind = SettingMapping::Kind;
using Pack = libtorrent::settings_pack;

// A null member pointer marks a row without a field of its own. Fill tests for null to choose
// between field and pack, so an applied row needs either a field or a real pack setting.
constexpr bool EngineSettings::*kNoFlag = nullptr;
constexpr int32_t EngineSettings::*kNoInt = nullptr;

// Row for a value that goes straight into the pack. The kind has to agree with the type of the
// libtorrent setting, because Fill picks set_bool, set_int or set_str by the kind alone.
constexpr SettingMapping Same(int32_t id, Kind kind, int setting, const char* name,
                              const char* note = "the same setting") {
  return {id, kind, setting, name, kNoFlag, kNoInt, note};
}
constexpr SettingMapping OwnFlag(int32_t id, bool EngineSettings::*field, const char* note) {
  return {id, Kind::kFlag, -1, nullptr, field, kNoInt, note};
}
constexpr SettingMapping OwnInt(int32_t id, int32_t EngineSettings::*field, const char* note) {
  return {id, Kind::kInteger, -1, nullptr, kNoFlag, field, note};
}
constexpr SettingMapping NotApplied(int32_t id, const char* note) {
  return {id, Kind::kNotApplied, -1, nullptr, kNoFlag, kNoInt, note};
}

constexpr const char* kReport =
    "a setting of the statistics report (our session plugin), not of the engine";

// Each row's id equals its position, 0 to 31. Fill asks the configuration by id, not by position,
// so nothing there notices when the two drift apart.
const std::array<SettingMapping, ::Downloader::kSettingCount> kTable = {{
    Same(0, Kind::kFlag, Pack::enable_outgoing_tcp, "enable_outgoing_tcp"),
    Same(1, Kind::kFlag, Pack::enable_outgoing_utp, "enable_outgoing_utp"),
    Same(2, Kind::kFlag, Pack::enable_incoming_tcp, "enable_incoming_tcp"),
    Same(3, Kind::kFlag, Pack::enable_incoming_utp, "enable_incoming_utp"),
    Same(4, Kind::kFlag, Pack::strict_end_game_mode, "strict_end_game_mode",
         "the same setting; the configuration always answers false"),
    Same(5, Kind::kInteger, Pack::urlseed_wait_retry, "urlseed_wait_retry"),
    Same(6, Kind::kText, Pack::user_agent, "user_agent"),
    Same(7, Kind::kInteger, Pack::connections_limit, "connections_limit"),
    Same(8, Kind::kInteger, Pack::connection_speed, "connection_speed"),
    Same(9, Kind::kInteger, Pack::max_peerlist_size, "max_peerlist_size"),
    Same(10, Kind::kInteger, Pack::max_paused_peerlist_size, "max_paused_peerlist_size"),
    Same(11, Kind::kInteger, Pack::max_pex_peers, "max_pex_peers"),
    NotApplied(12, "peer exchange is the session's ut_pex extension, not a setting; readable only"),
    OwnFlag(13, &EngineSettings::fullFileCheck,
            "the old engine's own switch; libtorrent 2.0 has none: a torrent added without resume "
            "data (or rechecked with force_recheck) has every piece checked"),
    Same(14, Kind::kInteger, Pack::download_rate_limit, "download_rate_limit"),
    OwnInt(15, &EngineSettings::localDownloadRateLimit,
           "local_download_rate_limit is deprecated in 2.0: the download limit of the local peer "
           "class (session::local_peer_class_id) stands in"),
    Same(16, Kind::kInteger, Pack::upload_rate_limit, "upload_rate_limit"),
    OwnInt(17, &EngineSettings::localUploadRateLimit,
           "local_upload_rate_limit is deprecated in 2.0: the upload limit of the local peer class "
           "(session::local_peer_class_id) stands in"),
    NotApplied(18, "read once at start-up: listen_interfaces on the first port and "
                   "max_retry_port_bind up to the last stand in for the port range (SetListenRange)"),
    NotApplied(19, "read once at start-up: see 18"),
    OwnFlag(20, &EngineSettings::p2pEnabled,
            "the old engine's own switch; libtorrent 2.0 has none: with it off the four TCP and uTP "
            "switches are off (SessionSettings), the direct HTTP servers still serve"),
    Same(21, Kind::kInteger, Pack::max_web_seed_connections, "max_web_seed_connections",
         "the old engine's web-seed extension; 2.0's limit of web seeds connected per torrent "
         "stands in"),
    OwnInt(22, &EngineSettings::testingWebSeeds,
           "the old engine's web-seed extension; libtorrent 2.0 has none: kept for our direct HTTP "
           "server extension"),
    NotApplied(23, "readable; not applied"),
    NotApplied(24, kReport),
    NotApplied(25, "readable; not applied"),
    NotApplied(26, kReport),
    NotApplied(27, kReport),
    NotApplied(28, kReport),
    NotApplied(29, kReport),
    NotApplied(30, "readable; not applied"),
    OwnInt(31, &EngineSettings::urlSeedBanDuration,
           "the old engine's web-seed extension; libtorrent 2.0 has none (urlseed_wait_retry paces "
           "the retries): kept for our direct HTTP server extension"),
}};

}  // namespace

const std::array<SettingMapping, ::Downloader::kSettingCount>& SettingsTable() {
  return kTable;
}

// Overlays values rather than resetting them: a setting the configuration does not give keeps what
// EngineSettings held before. If id 7 gives 200, connections_limit in the pack becomes 200; if id
// 15 gives 50, only localDownloadRateLimit changes and the pack stays as it was.
void ProvidedConfig<::Downloader::Configuration>::Fill(EngineSettings* settings) {
  const Configuration& configuration = *m_configuration;
  for (const SettingMapping& entry : kTable) {
    switch (entry.kind) {
      case Kind::kFlag: {
        bool value = false;
        // The break leaves the switch, not the loop, so one missing value does not stop the rows
        // after it.
        if (!configuration.GetBool(entry.id, &value)) break;
        if (entry.flagField != nullptr) {
          settings->*entry.flagField = value;
        } else {
          settings->pack.set_bool(entry.packSetting, value);
        }
        break;
      }
      case Kind::kInteger: {
        int32_t value = 0;
        if (!configuration.GetInt(entry.id, &value)) break;
        if (entry.intField != nullptr) {
          settings->*entry.intField = value;
        } else {
          settings->pack.set_int(entry.packSetting, value);
        }
        break;
      }
      case Kind::kText: {
        std::string value;
        if (configuration.GetString(entry.id, &value)) {
          settings->pack.set_str(entry.packSetting, value);
        }
        break;
      }
      case Kind::kNotApplied:
        break;
    }
  }
  settings->checkWrittenPieces = configuration.GetCheckWrittenPieces();
  settings->fileCheckDelayPerBlock = 0;
  // With prefer_tcp libtorrent does not slow TCP peers down to make room for uTP ones. No row of
  // the table names this setting, so it is the same for every configuration.
  settings->pack.set_int(Pack::mixed_mode_algorithm, Pack::prefer_tcp);
}

libtorrent::settings_pack SessionSettings(const EngineSettings& settings) {
  libtorrent::settings_pack pack = settings.pack;
  // Both ways each time: a session that had peer-to-peer switched off gets its switches back.
  for (int setting : {Pack::enable_outgoing_tcp, Pack::enable_outgoing_utp,
                      Pack::enable_incoming_tcp, Pack::enable_incoming_utp}) {
    // Read from settings.pack, which still holds the configured values, and not from the copy
    // being changed. A switch the pack lacks counts as on. With peer-to-peer on, a configured
    // false stays false; with it off, all four become false whatever was configured.
    const bool configured = !settings.pack.has_val(setting) || settings.pack.get_bool(setting);
    pack.set_bool(setting, settings.p2pEnabled && configured);
  }
  // libtorrent drops its seeds when a torrent finishes, and a torrent whose later buckets are
  // held back finishes at the end of each bucket: the seeds it needs for the next one stay.
  pack.set_bool(Pack::close_redundant_connections, false);
  return pack;
}

void SetListenRange(libtorrent::settings_pack* pack, int32_t firstPort, int32_t lastPort,
                    const char* address) {
  const std::string port = std::to_string(firstPort);
  pack->set_str(Pack::listen_interfaces, address != nullptr
                                             ? std::string(address) + ":" + port
                                             : "0.0.0.0:" + port + ",[::]:" + port);
  pack->set_int(Pack::max_retry_port_bind, std::max(lastPort - firstPort, 0));
}

}  // namespace Shared::BitTorrent
