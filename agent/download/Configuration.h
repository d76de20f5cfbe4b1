// The download engine's one settings object.
//
// It answers three kinds of question:
// - the numbered engine settings (SettingId, 0 to 31, each with a fixed name), which the settings
//   adapter (EngineSettings.h) copies into the torrent engine's settings whenever the torrent
//   downloader applies its configuration;
// - the values an operation sets before it starts a download: data path, file tags, the two
//   priority thresholds, rate limits, the peer-to-peer and full-file-check switches, the storage
//   option and the priority bucket at which to stop;
// - the engine's start-up values: the listen port range and the statistics report settings.
//
// Most numbered settings live, as name and text, in the Vedev's settings store
// (Vedev::Settings): the object puts its defaults into the store when it is built (a value
// already there stays) and reads the store again on every typed read, so a store reloaded later
// takes effect the next time the settings are applied. Flags in the store are true only for the
// exact text "1"; integers are read from the leading digits (Vedev::Settings::GetInt). The values
// an operation sets are fields of the object, and the typed reads answer those fields for the ids
// that correspond to them. The port range is read once, at construction.
//
// Each logged change adds one line to the change log, which TakeChangeLog hands out:
//   "Change stop_at_bin - previous: -1 new: 3"
//   "Change rate_limits - previous:  | local_upload: 0, ... |  new:  | ... | "
//
// Ownership: reference counted; the download engine holds it for its whole life and hands the
// same object to the settings adapter and every downloader object. Threads: any; one mutex guards
// every field (the settings store has its own lock).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/System/Lock/RefCounted.h"

namespace Vedev {
class Settings;
}  // namespace Vedev

namespace Downloader {

// The numbered settings.
enum SettingId : int32_t {
  kEnableOutgoingTCP = 0,
  kEnableOutgoingUTP = 1,
  kEnableIncomingTCP = 2,
  kEnableIncomingUTP = 3,
  kStrictEndGameMode = 4,
  kURLSeedWaitRetry = 5,
  kUserAgent = 6,
  kConnectionsLimit = 7,
  kConnectionSpeed = 8,
  kMaxPeerListSize = 9,
  kMaxPausedPeerListSize = 10,
  kMaxPexPeers = 11,
  kEnablePex = 12,
  kEnableFullFileCheck = 13,
  kDownloadRateLimit = 14,
  kLocalDownloadRateLimit = 15,
  kUploadRateLimit = 16,
  kLocalUploadRateLimit = 17,
  kListenPortMin = 18,
  kListenPortMax = 19,
  kEnableP2P = 20,
  kNumActiveWebSeeds = 21,
  kNumTestingWebSeeds = 22,
  kIntervalBetweenPerformanceAlerts = 23,
  kReportEnabled = 24,
  kReportPercentage = 25,
  kReportHost = 26,
  kReportBucket = 27,
  kReportStatsInterval = 28,
  kReportSubmissionInterval = 29,
  kReportDetailLevel = 30,
  kUrlSeedBanDuration = 31,
};
inline constexpr int32_t kSettingCount = 32;

// The store name of a setting ("EnableOutgoingTCP" for 0, ...); ids outside 0 to 31 give "".
const char* SettingName(int32_t id);

// The statistics bucket used when the store names none (a setting of the deployment).
inline constexpr const char* kDefaultReportBucket = "quillmar-download-stats";
// The marker tag of a background download of the next version's data.
inline constexpr const char* kNextTag = "NEXT";
// "No threshold".
inline constexpr int32_t kNoThreshold = 2147483647;

// The five rate limits, in bytes per second (0: no limit), and the connections limit.
struct RateLimits {
  int32_t localDownload = 0;
  int32_t localUpload = 0;
  int32_t download = 0;
  int32_t upload = 0;
  int32_t connections = 100;
  bool operator==(const RateLimits&) const = default;
};

class Configuration : public Quillmar::Lock::RefCounted {
 public:
  // The Vedev's own version as four numbers joined by "." ("1.2.3.4"), read for every user
  // agent.
  using VersionSource = std::function<std::string()>;

  // Puts the defaults into `store` and reads the port range. `store` must outlive the object.
  Configuration(Vedev::Settings& store, VersionSource version);
  ~Configuration() override;

  // Typed reads of the numbered settings. Each answers whether the id has a value of that kind;
  // on false `out` is untouched.
  //   GetBool: 0, 1, 2, 3, 12, 24 (store), 4 (always false), 13 and 20 (fields).
  //   GetInt: 5, 8-11, 21-23, 25, 28-31 (store), 7 and 14-17 (fields).
  //   GetString: 6 (the user agent), 26 and 27 (store; `text` is the default when absent).
  bool GetBool(int32_t id, bool* out) const;
  bool GetInt(int32_t id, int32_t* out) const;
  bool GetString(int32_t id, std::string* text) const;

  // Start of the engine and of a download.
  std::pair<int32_t, int32_t> GetPortRange() const;
  std::string GetReportHost() const;
  std::string GetReportBucket() const;
  int32_t GetReportStatsInterval() const;
  int32_t GetReportSubmissionInterval() const;
  // "ReportEnabled" is "1" and "ReportHost" is not empty.
  bool IsReportEnabled() const;
  // Nothing while no path is set.
  std::optional<std::string> GetDataPath() const;
  RateLimits GetRateLimits() const;
  std::vector<std::string> GetTags() const;
  bool HasNextTag() const;
  int32_t GetFirstThreshold() const;
  int32_t GetSecondThreshold() const;
  bool IsP2PEnabled() const;
  int32_t GetStopAtBin() const;
  uint8_t GetAddTorrentOption() const;
  // The pieces that the files on disk hold are hashed before they count (SetCheckWrittenPieces).
  bool GetCheckWrittenPieces() const;

  // Changes. The data path and the storage option are not logged.
  void SetDataPath(const std::string& path);
  void SetAddTorrentOption(uint8_t option);
  void SetForceFullFileCheck(bool force);
  // For the torrents added from now on: what their files' records say was written is hashed
  // piece by piece when the torrent is added, and only the pieces that pass count as had (a piece
  // that does not pass is fetched again); the blocks of pieces not wholly written are kept. For
  // data a crash may have left with blocks whose piece was never checked. The add then reads and
  // hashes every whole piece on the disk (about a second for a few hundred MiB). Not logged.
  void SetCheckWrittenPieces(bool check);
  void SetP2PEnabled(bool enabled);
  void SetStopAtBin(int32_t bin);
  // All five, the connections limit included.
  void SetRateLimits(const RateLimits& limits);
  // Filled up to two entries with kNoThreshold; more are kept (the reads use two).
  void SetThresholds(const std::vector<int32_t>& thresholds);
  void AddTags(const std::vector<std::string>& tags);
  void SetTags(const std::vector<std::string>& tags);
  void ClearChangeLog();
  // Swaps the change log with `lines`: the collected lines go out, `lines`' contents come in.
  void TakeChangeLog(std::vector<std::string>* lines);

  // " | local_upload: %d, local_download: %d, remote_upload: %d, remote_download: %d | "
  static std::string FormatRateLimits(const RateLimits& limits);
  // " | " then "%d " per entry, then "| ".
  static std::string FormatThresholds(const std::vector<int32_t>& thresholds);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace Downloader
