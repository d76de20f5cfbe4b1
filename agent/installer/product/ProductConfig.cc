#include "agent/installer/product/ProductConfig.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "agent/installer/product/ConfigXmlReader.h"
#include "agent/installer/text/FormatString.h"
#include "agent/service/base/Log.h"
#include "agent/service/util/Util.h"
#include "core/System/Thread/Sleep.h"
#include "core/System/Time/Time.h"
#include "shared/Prepatch/Fetchers.h"

namespace Installer {
namespace {

constexpr uint32_t kFetchTimeoutMs = 60000;
constexpr size_t kMaxLineBytes = 1023;  // a line of the streaming configuration, formatted
constexpr uint32_t kFirstPort = 6881;
constexpr uint32_t kLastPort = 6999;
constexpr size_t kPriorityKeyLimit = 63;
constexpr size_t kHashDigits = 32;

// What the installer keeps of the configuration XML: every priority file's path, with the
// MD5 that its name carries when the last "." stands far enough in; thresholds in the order read.
class DataVisitor final : public ConfigXmlVisitor {
 public:
  explicit DataVisitor(ProductConfigData& data) : m_data(data) {}

  void OnServer(const std::string& id, const std::string& url) override {
    m_data.servers.push_back({id, url});
  }
  void OnThreshold(int64_t speed, int64_t red, int64_t yellow) override {
    m_data.thresholds.push_back({red, yellow, speed});
  }
  void OnSetting(const std::string& name, const std::string& value) override {
    m_data.settings[name] = value;
  }
  void OnPriorityFile(const std::string& product, const std::string& type,
                      const std::string& url) override {
    const std::string key = ProductConfigData::PriorityFileKey(product, type);
    m_data.priorityFileUrls[key] = url;
    const size_t dot = url.rfind('.');
    if (dot != std::string::npos && dot >= kHashDigits + 1) {
      m_data.priorityFileHashes[key] = url.substr(dot - kHashDigits, kHashDigits);
    }
  }

 private:
  ProductConfigData& m_data;
};

// The fields of an answer: split at every ";", leading spaces of each field dropped.
std::vector<std::string> AnswerFields(const std::string& answer) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t end = answer.find(';', start);
    std::string field = answer.substr(start, end == std::string::npos ? end : end - start);
    field.erase(0, field.find_first_not_of(' ') == std::string::npos
                       ? field.size()
                       : field.find_first_not_of(' '));
    fields.push_back(std::move(field));
    if (end == std::string::npos) return fields;
    start = end + 1;
  }
}

bool FetchText(const std::string& url, std::string* text) {
  Sleet::TextFetcher fetcher(url, nullptr, kFetchTimeoutMs);
  fetcher.SetTarget(text);
  // No more than the reader takes.
  fetcher.SetLimit(kMaxConfigXmlBytes);
  return fetcher.Fetch();
}

}  // namespace

bool ReadProductConfigXml(const std::string& text, ProductConfigData& data) {
  DataVisitor visitor(data);
  return ReadConfigXml(text, data.productCode.ToString(), visitor).wellFormed;
}

// ---- ProductConfigData ----

std::string ProductConfigData::GetSetting(const std::string& name) const {
  auto found = settings.find(name);
  return found != settings.end() ? found->second : std::string();
}

std::pair<uint32_t, uint32_t> ProductConfigData::GetPortRange() const {
  uint32_t low = static_cast<uint32_t>(strtoul(GetSetting("PortRangeMin").c_str(), nullptr, 10));
  uint32_t high = static_cast<uint32_t>(strtoul(GetSetting("PortRangeMax").c_str(), nullptr, 10));
  if (low == 0) low = kFirstPort;
  if (high == 0) high = kLastPort;
  return {std::min(low, high), high};
}

static std::string FileNameStem(const ProductConfigData& data) {
  std::string code = data.productCode.ToString().substr(0, 4);
  for (char& c : code) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return code + "-" + data.dataNumber + "-";
}

std::string ProductConfigData::GetTorrentName() const {
  return FileNameStem(*this) + torrentHash + ".torrent";
}

std::string ProductConfigData::GetManifestName() const {
  return FileNameStem(*this) + manifestHash + ".mfil";
}

Quillmar::Util::MD5Digest ProductConfigData::GetTorrentDigest() const {
  return Vedev::Util::DigestFromHex(torrentHash);
}

std::string ProductConfigData::GetServerUrl() {
  if (serverIndex < 0) ChooseServer();
  if (serverIndex < 0 || static_cast<size_t>(serverIndex) >= servers.size()) return {};
  return servers[static_cast<size_t>(serverIndex)].url;
}

bool ProductConfigData::ChooseServer() {
  if (servers.size() < 2) {
    serverIndex = servers.empty() ? -1 : 0;
    return false;
  }
  const int32_t count = static_cast<int32_t>(servers.size());
  if (serverIndex >= 1) {
    serverIndex = (serverIndex + 1) % count;
  } else {
    if (!seeded) {
      random.seed(Quillmar::Time::GetMilliseconds());
      seeded = true;
    }
    serverIndex = static_cast<int32_t>(random() % static_cast<uint32_t>(count));
  }
  return true;
}

std::string ProductConfigData::PriorityFileKey(const std::string& product,
                                               const std::string& type) {
  std::string key = (product + type).substr(0, kPriorityKeyLimit);
  for (char& c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return key;
}

std::string ProductConfigData::GetPriorityFileUrl(const std::string& product,
                                                  const std::string& type) {
  auto found = priorityFileUrls.find(PriorityFileKey(product, type));
  if (found == priorityFileUrls.end()) return {};
  return GetServerUrl() + found->second;
}

std::string ProductConfigData::GetPriorityFileHash(const std::string& product,
                                                   const std::string& type) const {
  auto found = priorityFileHashes.find(PriorityFileKey(product, type));
  return found != priorityFileHashes.end() ? found->second : std::string();
}

int64_t ProductConfigData::UpdatePeak(int64_t sample) {
  // peak * 90 / 100 without the product overflowing: peak = 100 q + r.
  peak = std::max(peak / 100 * 90 + peak % 100 * 90 / 100, sample);
  return peak;
}

// ---- ProductConfig ----

ProductConfig::ProductConfig(int32_t productKind, Version::ProgramCode productCode,
                             Options options)
    : m_productKind(productKind), m_options(std::move(options)), m_data(productCode) {
  if (!m_options.fetch) m_options.fetch = FetchText;
  if (!m_options.sleep) m_options.sleep = [](uint32_t ms) { Quillmar::Thread::Sleep(ms); };
  if (!m_options.report.log) {
    m_options.report.log = [](const std::string& line) {
      Vedev::Log(Vedev::kLogGeneral, 0, "%s", line.c_str());
    };
  }
}

bool ProductConfig::CollectRecords(const std::vector<Version::VersionRecord>& queries,
                                   const std::string& url) {
  m_records.clear();
  Version::VersionAnswerMap answers;
  if (!Version::PostVersionRecords(m_productKind, url, queries, &answers, m_options.report)) {
    return false;
  }
  for (const auto& [record, answer] : answers) {
    std::vector<std::string>& fields = m_records[record];
    for (std::string& field : AnswerFields(answer)) fields.push_back(std::move(field));
  }
  return true;
}

bool ProductConfig::Download(const std::string& url, std::string* text) {
  for (uint32_t attempt = 1; attempt <= m_options.attempts; ++attempt) {
    if (m_options.fetch(url, text)) return true;
    text->clear();
    if (attempt < m_options.attempts) m_options.sleep(m_options.pauseMs);
  }
  return false;
}

bool ProductConfig::Parse(const Version::ProgramCode& program,
                          const Version::ProgramCode& component, const std::string& variant) {
  if (m_loaded) return true;
  auto found = m_records.find(Version::VersionRecord(program, component, variant, ""));
  if (found == m_records.end() || found->second.size() != 4) return false;
  const std::vector<std::string>& fields = found->second;
  m_data.configUrl = fields[0];
  m_data.torrentHash = fields[1];
  m_data.manifestHash = fields[2];
  m_data.dataNumber = fields[3];
  std::string text;
  Download(m_data.configUrl, &text);
  // A configuration that could not be fetched or read is no configuration: the caller learns it
  // here, and a later call tries again.
  m_loaded = ReadProductConfigXml(text, m_data);
  return m_loaded;
}

bool ProductConfig::WriteStreamingConfig(const Version::ProgramCode& program,
                                         const Version::ProgramCode& component,
                                         const std::string& variant, std::string* out) {
  if (!Parse(program, component, variant)) return false;
  std::string text = "version=2\r\n";
  for (const ProductServer& server : m_data.servers) {
    text += FormatString("server=%s\r\n\tlocation=%s\r\n", server.id, server.url)
                .substr(0, kMaxLineBytes);
  }
  text += "manifest_partial=" + m_data.GetManifestName();
  *out = std::move(text);
  return true;
}

bool ProductConfig::FindRecord(const Version::ProgramCode& program,
                               const Version::ProgramCode& component,
                               std::list<std::string>* fields) const {
  for (const auto& [record, list] : m_records) {
    if (record.program == program && record.component == component) {
      if (fields != nullptr) fields->insert(fields->begin(), list.begin(), list.end());
      return true;
    }
  }
  return false;
}

}  // namespace Installer
