#include "agent/products/ProductConfig.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "agent/service/util/Util.h"
#include "core/System/Hash/MD5.h"
#include "core/System/String/Hex.h"
#include "core/System/String/String.h"
#include "core/System/String/StringHash.h"
#include "core/System/URL/ServerList.h"

namespace Vedev {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// "%s-%d-%s<extension>" into a 1024-byte buffer.
std::string MakeFileName(const std::string& productCode, int32_t build,
                         const Quillmar::Util::MD5Digest& md5, const char* extension) {
  char name[1024];
  Quillmar::String::Format1024(name, "%s-%d-%s%s", Lower(productCode).c_str(), build,
                               Quillmar::Util::DigestToHex(md5).c_str(), extension);
  return name;
}

}  // namespace

bool ProductConfig::GetSetting(const std::string& name, std::string& value) const {
  auto found = settings.find(name);
  if (found == settings.end()) {
    return false;
  }
  value = found->second;
  return true;
}

std::string ProductConfig::GetBaseline(const char* platformWord) const {
  char name[1024];
  Quillmar::String::Format1024(name, "baseline-%s", platformWord);
  std::string value;
  return GetSetting(name, value) ? value : std::string();
}

std::string ProductConfig::FirstServerUrl() const {
  return servers.empty() ? std::string() : servers.front().url;
}

std::string ProductConfig::MakeTorrentName(const std::string& productCode) const {
  return MakeFileName(productCode, build, torrentHash, ".torrent");
}

std::string ProductConfig::MakeManifestName(const std::string& productCode) const {
  return MakeFileName(productCode, build, mfilHash, ".mfil");
}

ProductConfig::PriorityFile ProductConfig::GetPriorityFile(const std::string& first,
                                                           const std::string& second) const {
  const std::string key = first + second;
  auto found = priorityFiles.find(Quillmar::Util::HashStringNoCase64(key.c_str()));
  return found != priorityFiles.end() ? found->second : PriorityFile();
}

void ProductConfig::AddThreshold(const Threshold& threshold) {
  auto at = std::find_if(thresholds.begin(), thresholds.end(),
                         [&](const Threshold& entry) { return entry.speed < threshold.speed; });
  thresholds.insert(at, threshold);
}

ProductConfig::Threshold ProductConfig::FindThreshold(int64_t speed, bool firstOnly) {
  if (thresholds.empty()) thresholds.push_back(Threshold());
  if (firstOnly) return thresholds.front();
  for (const Threshold& entry : thresholds) {
    if (entry.speed < speed) return entry;
  }
  return thresholds.back();
}

bool ProductConfig::GetThresholdPair(int64_t speed, bool firstOnly, std::vector<int32_t>& pair) {
  const Threshold found = FindThreshold(speed, firstOnly);
  if (pair.size() >= 2 && pair[0] == found.red && pair[1] == found.yellow) return false;
  pair = {found.red, found.yellow};
  return true;
}

std::string ProductConfig::GetBaselineUrl(const char* platformWord) const {
  const std::string baseline = GetBaseline(platformWord);
  if (baseline.empty()) return std::string();
  char url[1024];
  Quillmar::String::Format1024(url, "%s%s", FirstServerUrl().c_str(), baseline.c_str());
  return url;
}

void ProductConfig::TakeFrom(ProductConfig& other) {
  std::swap(serverList, other.serverList);
  build = other.build;
  configUrl = other.configUrl;
  torrentHash = other.torrentHash;
  mfilHash = other.mfilHash;
  if (configXmlHash != other.configXmlHash) {
    configXmlHash = other.configXmlHash;
    std::swap(configXml, other.configXml);
    std::swap(settings, other.settings);
    std::swap(priorityFiles, other.priorityFiles);
    std::swap(servers, other.servers);
    std::swap(thresholds, other.thresholds);
  }
  if (gameDataHash != other.gameDataHash) {
    gameDataHash = other.gameDataHash;
    std::swap(gameData, other.gameData);
  }
}

void ProductConfig::CheckStoredTexts() {
  if (Quillmar::Util::MD5OfText(gameData) != gameDataHash) {
    gameData.clear();
    gameDataHash = Quillmar::Util::MD5Digest{};
  }
  Quillmar::Util::MD5Digest fromName{};
  if (Util::ExtractMd5(configUrl, fromName.data())) {
    configXmlHash = fromName;
    if (Quillmar::Util::MD5OfText(configXml) != configXmlHash) {
      configXml.clear();
      configXmlHash = Quillmar::Util::MD5Digest{};
    }
  }
  if (Quillmar::Util::IsZeroDigest(configXmlHash)) {
    configUrl.clear();
  }
}

}  // namespace Vedev
