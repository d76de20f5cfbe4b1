// The settings adapter: how the downloader configuration's numbered settings reach the torrent
// engine (libtorrent 2.0).
//
// Each numbered setting of ::Downloader::Configuration maps to a libtorrent 2.0 settings_pack
// setting where one exists. The settings the engine of old had and libtorrent 2.0 has not (some
// were never libtorrent's, some are deprecated or gone) are kept as fields of EngineSettings
// beside the pack, for our own extensions of the engine and for the stand-ins that SettingsTable
// names. The table is the one place that says which is which.
//
// Only the download engine's own files include this header (it includes libtorrent's).
#pragma once

#include <libtorrent/settings_pack.hpp>

#include <array>
#include <cstdint>

#include "agent/download/Configuration.h"
#include "core/System/Lock/RefCounted.h"

namespace Shared::BitTorrent {

// The torrent engine's settings: libtorrent's pack and what libtorrent 2.0 has no setting for.
struct EngineSettings {
  libtorrent::settings_pack pack;
  // Setting 20: peer-to-peer transfer allowed; without it only the direct HTTP servers serve.
  bool p2pEnabled = true;
  // Setting 13: check every piece of the files on disk when a torrent is added.
  bool fullFileCheck = false;
  // No setting of the table: hash what the files' records hold when a torrent is added
  // (Downloader::Configuration::SetCheckWrittenPieces).
  bool checkWrittenPieces = false;
  // Setting 31: how long a failing direct HTTP server stays banned.
  int32_t urlSeedBanDuration = 1;
  // Setting 22: direct HTTP servers on trial.
  int32_t testingWebSeeds = 2;
  // Settings 15 and 17: rate limits of the local peer class.
  int32_t localDownloadRateLimit = 0;
  int32_t localUploadRateLimit = 0;
  // The old engine's pause between the blocks of a file check (always set to 0).
  int32_t fileCheckDelayPerBlock = 0;
};

// Fills a set of torrent-engine settings. The downloader calls it at construction and whenever it
// applies its configuration.
class Config {
 public:
  virtual ~Config() = default;
  // Sets every setting this configuration has a value for; the others keep their values.
  virtual void Fill(EngineSettings* settings) = 0;
};

template <class Source>
class ProvidedConfig;

// The adapter over the download engine's one configuration. Holds a reference to it. Called on
// the downloader's worker thread; the configuration guards itself.
template <>
class ProvidedConfig<::Downloader::Configuration> final : public Config {
 public:
  explicit ProvidedConfig(Quillmar::Jobs::RefPtr<::Downloader::Configuration> configuration)
      : m_configuration(std::move(configuration)) {}
  // Reads flags 0-4, 13 and 20, integers 5, 7-11, 14-17, 21, 22 and 31 and text 6 (a read that
  // answers false keeps the value), and sets the file-check delay to 0 and the mixed TCP/uTP mode
  // to prefer TCP.
  void Fill(EngineSettings* settings) override;

 private:
  Quillmar::Jobs::RefPtr<::Downloader::Configuration> m_configuration;
};

// Where a numbered setting goes.
struct SettingMapping {
  enum class Kind { kFlag, kInteger, kText, kNotApplied };
  int32_t id;
  Kind kind;
  // The libtorrent 2.0 setting (a settings_pack enum value) and its name; -1 and null when 2.0
  // has none, or when the setting is not an engine setting at all.
  int packSetting;
  const char* packName;
  // The field of EngineSettings that holds it instead (null when the pack does).
  bool EngineSettings::*flagField;
  int32_t EngineSettings::*intField;
  // Where the setting came from in the old engine and what stands in for it now.
  const char* note;
};
const std::array<SettingMapping, ::Downloader::kSettingCount>& SettingsTable();

// The pack a session is given: the settings with the stand-ins applied. Without peer-to-peer
// the engine opens and accepts no peer connections (the four TCP and uTP switches are off); the
// direct HTTP servers are no peer connections and still serve.
libtorrent::settings_pack SessionSettings(const EngineSettings& settings);

// The stand-in for the listen port range (settings 18 and 19), which libtorrent 2.0 no longer
// takes: listen on the first port of every interface (of `address` alone when given) and, when
// it is taken, try the following ports up to the last one.
void SetListenRange(libtorrent::settings_pack* pack, int32_t firstPort, int32_t lastPort,
                    const char* address = nullptr);

}  // namespace Shared::BitTorrent
