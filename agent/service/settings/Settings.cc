#include "agent/service/settings/Settings.h"

#include <cctype>
#include <cstdio>
#include <limits>

#include "agent/service/base/Log.h"
#include "agent/service/fetch/HttpDownload.h"
#include "agent/service/settings/SettingsXml.h"
#include "agent/service/util/Util.h"
#include "core/System/Hash/MD5.h"
#include "core/System/URL/ServerURL.h"

namespace Vedev {
namespace {

// atoi's reading, held to the int32 range instead of overflowing.
int32_t LeadingInt(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  int64_t value = 0;
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
    value = value * 10 + (text[at] - '0');
    if (value > kLimit) value = kLimit;
  }
  if (negative) return static_cast<int32_t>(-value);
  return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

}  // namespace

Settings& Settings::Instance() {
  static Settings store;
  return store;
}

int32_t Settings::GetInt(const char* name, int32_t defaultValue) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_values.find(name != nullptr ? name : "");
  if (it == m_values.end()) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", defaultValue);
    it = m_values.emplace(name != nullptr ? name : "", text).first;
  }
  return LeadingInt(it->second);
}

int32_t Settings::ParseInt(const std::string& text) {
  return LeadingInt(text);
}

std::string Settings::GetString(const char* name, const char* defaultValue) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_values.find(name != nullptr ? name : "");
  if (it == m_values.end()) {
    it = m_values.emplace(name != nullptr ? name : "", defaultValue != nullptr ? defaultValue : "")
             .first;
  }
  return it->second;
}

std::optional<std::string> Settings::Find(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_values.find(name);
  if (it == m_values.end()) return std::nullopt;
  return it->second;
}

bool Settings::SetText(const std::string& xml) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_text = xml;
  return LoadLocked();
}

bool Settings::Load() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return LoadLocked();
}

bool Settings::LoadLocked() {
  std::string error;
  if (ReadSettingsXml(m_text, &m_values, &error)) return true;
  Log(kLogErrors, 0, "Settings XML could not be read (%s)\n", error.c_str());
  return false;
}

bool Settings::LoadFromUrl(const char* url, const char* mirrors,
                           const std::atomic<bool>* cancel) {
  if (url == nullptr) return false;
  HttpDownloadSettings download;
  download.retries = GetInt("url_retry", download.retries);
  download.timeoutMs = static_cast<uint32_t>(
      std::max(GetInt("url_timeout", static_cast<int32_t>(download.timeoutMs)), 0));
  download.connectionTimeoutMs = static_cast<uint32_t>(std::max(
      GetInt("url_connection_timeout", static_cast<int32_t>(download.connectionTimeoutMs)), 0));

  download.textLimit = kDocumentTextLimit;
  Quillmar::URL::ServerURL target = Quillmar::URL::ServerURL::ServerURLWithMirrors(url, mirrors);
  uint8_t md5[Quillmar::Util::kMD5DigestSize] = {};
  Util::ExtractMd5(url, md5);  // all zero without one: no check

  // Downloaded without the lock: readers must not wait for the network.
  std::string text = GetText();
  if (!SyncToString(&text, md5, target.List(), target.Path().c_str(), cancel, download)) {
    return false;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_text = std::move(text);
  return LoadLocked();
}

std::string Settings::GetText() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_text;
}

void Settings::ResetForTesting() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_text.clear();
  m_values.clear();
}

}  // namespace Vedev
