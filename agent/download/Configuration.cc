/*
 * Answers the download settings from two sources: the settings store, read afresh on each call,
 * and fields in Impl that are guarded by one mutex. The constructor puts the defaults into the
 * store and reads the port range once. GetBool, GetInt and GetString pick the source by setting id
 * and return false for an id that is not theirs. Several setters also append a line to a change
 * log, which collects until TakeChangeLog or ClearChangeLog empties it. The mutex is not
 * recursive, so a method that holds it must not call another that locks it.
 */
#include "agent/download/Configuration.h"

#include <algorithm>
#include <mutex>

#include "agent/service/settings/Settings.h"

namespace Downloader {
namespace {

// Indexed by SettingId, so each name must stand at the position of its enum value. A new setting
// needs its name at the same place in both lists: too many names do not compile, while too few
// leave null pointers at the end.
constexpr const char* kNames[kSettingCount] = {
    "EnableOutgoingTCP",
    "EnableOutgoingUTP",
    "EnableIncomingTCP",
    "EnableIncomingUTP",
    "StrictEndGameMode",
    "URLSeedWaitRetry",
    "UserAgent",
    "ConnectionsLimit",
    "ConnectionSpeed",
    "MaxPeerListSize",
    "MaxPausedPeerListSize",
    "MaxPexPeers",
    "EnablePex",
    "EnableFullFileCheck",
    "DownloadRateLimit",
    "LocalDownloadRateLimit",
    "UploadRateLimit",
    "LocalUploadRateLimit",
    "ListenPortMin",
    "ListenPortMax",
    "EnableP2P",
    "NumActiveWebSeeds",
    "NumTestingWebSeeds",
    "IntervalBetweenPerformanceAlerts",
    "ReportEnabled",
    "ReportPercentage",
    "ReportHost",
    "ReportBucket",
    "ReportStatsInterval",
    "ReportSubmissionInterval",
    "ReportDetailLevel",
    "UrlSeedBanDuration",
};

// The store defaults, in the order they are put into the store.
struct StoreDefault {
  // Unlike kNames, this table is searched by id, so its order does not have to follow the enum.
  SettingId id;
  const char* text;
};
// Values are text, as the store is read by text. Flags must be "1" to count as on, because
// StoreFlag compares with exactly that.
constexpr StoreDefault kStoreDefaults[] = {
    {kEnableOutgoingTCP, "1"},
    {kEnableIncomingTCP, "1"},
    {kEnableOutgoingUTP, "1"},
    {kEnableIncomingUTP, "1"},
    {kURLSeedWaitRetry, "5"},
    {kUrlSeedBanDuration, "1"},
    {kConnectionsLimit, "50"},  // put in, never read: the field answers
    {kConnectionSpeed, "6"},
    {kMaxPeerListSize, "300"},
    {kMaxPausedPeerListSize, "300"},
    {kMaxPexPeers, "10"},
    {kEnablePex, "1"},
    {kIntervalBetweenPerformanceAlerts, "120"},
    {kReportEnabled, "0"},
    {kReportPercentage, "0"},
    {kReportBucket, kDefaultReportBucket},
    {kReportStatsInterval, "20"},
    {kReportSubmissionInterval, "360"},
    {kReportDetailLevel, "3"},
    {kNumActiveWebSeeds, "5"},
    {kNumTestingWebSeeds, "2"},
};
// Used twice: as the initial value of the port range field and as the default when the constructor
// reads the store.
constexpr int32_t kDefaultPortMin = 6881;
constexpr int32_t kDefaultPortMax = 6999;

// The default text a read passes for `id` (the one put into the store at construction).
const char* StoreDefaultText(int32_t id) {
  for (const StoreDefault& entry : kStoreDefaults) {
    if (entry.id == id) return entry.text;
  }
  // A setting without an entry gets an empty default, which StoreFlag reads as off.
  return "";
}

const char* TrueFalse(bool value) {
  return value ? "true" : "false";
}

}  // namespace

// An id outside 0 to kSettingCount - 1 gives an empty name instead of reading past the table.
const char* SettingName(int32_t id) {
  return id >= 0 && id < kSettingCount ? kNames[id] : "";
}

// The store and the version source sit outside the mutex, and the Store methods read without
// locking it. Only the fields below the mutex need it.
struct Configuration::Impl {
  explicit Impl(Vedev::Settings& settings) : store(settings) {}

  // Only the exact text "1" is on. A stored "true" or "yes" reads as off.
  bool StoreFlag(int32_t id) const {
    return store.GetString(SettingName(id), StoreDefaultText(id)) == "1";
  }
  // Parses the default from the same table that filled the store, so text and number can't drift
  // apart.
  int32_t StoreInt(int32_t id) const {
    const char* text = StoreDefaultText(id);
    return store.GetInt(SettingName(id), Vedev::Settings::ParseInt(text));
  }
  // The caller must already hold the mutex; locking it here would deadlock the setters that call
  // this.
  void AddLine(std::string line) { changeLog.push_back(std::move(line)); }

  // A reference, so the store must outlive the configuration.
  Vedev::Settings& store;
  // May be empty; GetString tests it before the call.
  VersionSource version;

  mutable std::mutex mutex;
  // Guarded by `mutex`:
  bool updateP2PEnabled = true;
  bool forceFullFileCheck = false;
  bool checkWrittenPieces = false;
  std::string dataPath;
  // Starts with two entries and SetThresholds fills up to two, so there are at least two at any
  // time.
  std::vector<int32_t> thresholds{kNoThreshold, kNoThreshold};
  RateLimits rateLimits;
  std::pair<int32_t, int32_t> portRange{kDefaultPortMin, kDefaultPortMax};
  std::vector<std::string> tags;
  int32_t stopAtBin = -1;
  uint8_t storageOption = 0;
  std::vector<std::string> changeLog;
};

Configuration::Configuration(Vedev::Settings& store, VersionSource version)
    : m_impl(std::make_unique<Impl>(store)) {
  m_impl->version = std::move(version);
  // The returned text is dropped on purpose: the read is made because it puts the default into the
  // store. No lock is needed, as no other thread can know the object yet.
  for (const StoreDefault& entry : kStoreDefaults) store.GetString(SettingName(entry.id), entry.text);
  // Read only here, so a port changed in the store later is not seen by this object.
  m_impl->portRange = {store.GetInt(SettingName(kListenPortMin), kDefaultPortMin),
                       store.GetInt(SettingName(kListenPortMax), kDefaultPortMax)};
}

Configuration::~Configuration() = default;

// On false the output is left untouched, so a caller must test the result before using it. The
// same holds for GetInt and GetString.
bool Configuration::GetBool(int32_t id, bool* out) const {
  switch (id) {
    case kEnableOutgoingTCP:
    case kEnableOutgoingUTP:
    case kEnableIncomingTCP:
    case kEnableIncomingUTP:
    case kEnablePex:
    case kReportEnabled:
      *out = m_impl->StoreFlag(id);
      return true;
    // Fixed: neither the store nor a setter can change this answer.
    case kStrictEndGameMode:
      *out = false;
      return true;
    // Answered from the field that SetForceFullFileCheck writes, not from the store.
    case kEnableFullFileCheck: {
      std::lock_guard<std::mutex> lock(m_impl->mutex);
      *out = m_impl->forceFullFileCheck;
      return true;
    }
    case kEnableP2P: {
      std::lock_guard<std::mutex> lock(m_impl->mutex);
      *out = m_impl->updateP2PEnabled;
      return true;
    }
    default:
      return false;
  }
}

bool Configuration::GetInt(int32_t id, int32_t* out) const {
  switch (id) {
    case kURLSeedWaitRetry:
    case kConnectionSpeed:
    case kMaxPeerListSize:
    case kMaxPausedPeerListSize:
    case kMaxPexPeers:
    case kNumActiveWebSeeds:
    case kNumTestingWebSeeds:
    case kIntervalBetweenPerformanceAlerts:
    case kReportPercentage:
    case kReportStatsInterval:
    case kReportSubmissionInterval:
    case kReportDetailLevel:
    case kUrlSeedBanDuration:
      *out = m_impl->StoreInt(id);
      return true;
    // These five come from the rate limit fields even if the store holds a value under the same
    // name.
    case kConnectionsLimit:
    case kDownloadRateLimit:
    case kLocalDownloadRateLimit:
    case kUploadRateLimit:
    case kLocalUploadRateLimit: {
      // GetRateLimits locks the mutex itself, so it must not be held here. The value is picked
      // from one copy taken under that lock.
      const RateLimits limits = GetRateLimits();
      *out = id == kConnectionsLimit        ? limits.connections
             : id == kDownloadRateLimit     ? limits.download
             : id == kLocalDownloadRateLimit ? limits.localDownload
             : id == kUploadRateLimit       ? limits.upload
                                            : limits.localUpload;
      return true;
    }
    // The two listen ports land here as well; they are answered by GetPortRange only.
    default:
      return false;
  }
}

// For the report host and bucket the parameter works both ways: the text it comes in with is
// passed to the store as the default. The caller must therefore set it to a meaningful fallback,
// or to empty, before calling.
bool Configuration::GetString(int32_t id, std::string* text) const {
  switch (id) {
    // The version is asked for on each read. With "2.1" the text is "QuillmarAgent/2.1"; without a
    // version source it ends at the slash.
    case kUserAgent:
      *text = "QuillmarAgent/" + (m_impl->version ? m_impl->version() : std::string());
      return true;
    case kReportHost:
    case kReportBucket:
      *text = m_impl->store.GetString(SettingName(id), text->c_str());
      return true;
    default:
      return false;
  }
}

std::pair<int32_t, int32_t> Configuration::GetPortRange() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->portRange;
}

std::string Configuration::GetReportHost() const {
  return m_impl->store.GetString(SettingName(kReportHost), "");
}

std::string Configuration::GetReportBucket() const {
  return m_impl->store.GetString(SettingName(kReportBucket), kDefaultReportBucket);
}

int32_t Configuration::GetReportStatsInterval() const {
  return m_impl->StoreInt(kReportStatsInterval);
}

int32_t Configuration::GetReportSubmissionInterval() const {
  return m_impl->StoreInt(kReportSubmissionInterval);
}

// Needs both the flag and a host. Switching the flag on while no host is stored leaves reporting
// off.
bool Configuration::IsReportEnabled() const {
  return m_impl->StoreFlag(kReportEnabled) && !GetReportHost().empty();
}

std::optional<std::string> Configuration::GetDataPath() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  // An empty path stands for "not set", so SetDataPath with an empty string takes the path back.
  if (m_impl->dataPath.empty()) return std::nullopt;
  return m_impl->dataPath;
}

RateLimits Configuration::GetRateLimits() const {
  // Copied under the lock, so the limits returned belong together even while another thread sets
  // new ones.
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->rateLimits;
}

std::vector<std::string> Configuration::GetTags() const {
  // Returns a copy, so the caller can walk the tags without the lock; later additions don't show
  // in it.
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->tags;
}

bool Configuration::HasNextTag() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return std::find(m_impl->tags.begin(), m_impl->tags.end(), kNextTag) != m_impl->tags.end();
}

int32_t Configuration::GetFirstThreshold() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->thresholds.empty() ? kNoThreshold : m_impl->thresholds[0];
}

int32_t Configuration::GetSecondThreshold() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->thresholds.size() < 2 ? kNoThreshold : m_impl->thresholds[1];
}

bool Configuration::IsP2PEnabled() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->updateP2PEnabled;
}

int32_t Configuration::GetStopAtBin() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->stopAtBin;
}

uint8_t Configuration::GetAddTorrentOption() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->storageOption;
}

void Configuration::SetDataPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->dataPath = path;
}

void Configuration::SetAddTorrentOption(uint8_t option) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->storageOption = option;
}

void Configuration::SetForceFullFileCheck(bool force) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  // The line is built before the assignment, since it needs the old value. It is written even when
  // old and new are equal, and this holds for the other logging setters too.
  m_impl->AddLine(std::string("Change force_full_file_check - previous: ") +
                  TrueFalse(m_impl->forceFullFileCheck) + " new: " + TrueFalse(force));
  m_impl->forceFullFileCheck = force;
}

void Configuration::SetCheckWrittenPieces(bool check) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  // Unlike the forced check, this change leaves no line in the log.
  m_impl->checkWrittenPieces = check;
}

bool Configuration::GetCheckWrittenPieces() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->checkWrittenPieces;
}

void Configuration::SetP2PEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->AddLine(std::string("Change update_p2p_enabled - previous: ") +
                  TrueFalse(m_impl->updateP2PEnabled) + " new: " + TrueFalse(enabled));
  m_impl->updateP2PEnabled = enabled;
}

void Configuration::SetStopAtBin(int32_t bin) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  // A first call with 4 logs "Change stop_at_bin - previous: -1 new: 4".
  m_impl->AddLine("Change stop_at_bin - previous: " + std::to_string(m_impl->stopAtBin) +
                  " new: " + std::to_string(bin));
  m_impl->stopAtBin = bin;
}

void Configuration::SetRateLimits(const RateLimits& limits) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->AddLine("Change rate_limits - previous: " + FormatRateLimits(m_impl->rateLimits) +
                  " new: " + FormatRateLimits(limits));
  m_impl->rateLimits = limits;
}

// A short list is filled up with kNoThreshold, so {30} becomes {30, kNoThreshold}. A longer one is
// kept and logged whole, though the getters return only the first two. The old text is taken
// before the list is replaced, and the new one after filling up.
void Configuration::SetThresholds(const std::vector<int32_t>& thresholds) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  const std::string previous = FormatThresholds(m_impl->thresholds);
  m_impl->thresholds = thresholds;
  while (m_impl->thresholds.size() < 2) m_impl->thresholds.push_back(kNoThreshold);
  m_impl->AddLine("Change thresholds - previous: " + previous +
                  " new: " + FormatThresholds(m_impl->thresholds));
}

// Appends without looking for duplicates, so a caller that wants a tag once must check first.
// Adding "NEXT" logs "Add tags: NEXT, ", with the separator after the last tag too.
void Configuration::AddTags(const std::vector<std::string>& tags) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  std::string line = "Add tags: ";
  for (const std::string& tag : tags) {
    m_impl->tags.push_back(tag);
    line += tag + ", ";
  }
  m_impl->AddLine(std::move(line));
}

void Configuration::SetTags(const std::vector<std::string>& tags) {
  {
    // The inner block releases the mutex before AddTags, which locks it again; holding on to it
    // would deadlock. Replacing the tags thus leaves two log lines, one for the clearing and one
    // for the new tags.
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->AddLine("clearing old tags");
    m_impl->tags.clear();
  }
  AddTags(tags);
}

void Configuration::ClearChangeLog() {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->changeLog.clear();
}

void Configuration::TakeChangeLog(std::vector<std::string>* lines) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  // Swaps instead of copying, so what the caller's vector held becomes the log. Pass an empty
  // vector to leave the log empty.
  m_impl->changeLog.swap(*lines);
}

// The plain upload and download fields are printed as remote_upload and remote_download, to set
// them apart from the local pair. The connections limit is not part of the text, so a change of it
// alone logs two equal halves.
std::string Configuration::FormatRateLimits(const RateLimits& limits) {
  return " | local_upload: " + std::to_string(limits.localUpload) +
         ", local_download: " + std::to_string(limits.localDownload) +
         ", remote_upload: " + std::to_string(limits.upload) +
         ", remote_download: " + std::to_string(limits.download) + " | ";
}

// {10, 20} gives " | 10 20 | " and an empty list gives " | | ".
std::string Configuration::FormatThresholds(const std::vector<int32_t>& thresholds) {
  std::string text = " | ";
  for (int32_t threshold : thresholds) text += std::to_string(threshold) + " ";
  return text + "| ";
}

}  // namespace Downloader
